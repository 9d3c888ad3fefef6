// The value-export server under the load of a large plant.
//
// BM_VectorUpdate: taking one value vector of 1000 sensors into the tables
// (engineering value as Float, 2000 input registers), the work each vector
// costs the server's thread.
//
// BM_AnswerBlockRead: the server's own work for one 125-register read,
// without the socket: argument 0 through processRequest(), argument 1 as
// the socket path answers it, from the wire image of the tables.
//
// BM_ServeClients: 10 concurrent clients (one load-generator thread driving
// all connections, one request in flight each) reading 125-register blocks
// while the 1000 sensors are fed at 100 Hz. Argument 0 is ModBusServer in
// its own thread; argument 1 a python3-pymodbus server
// (bench_modbusserver.py) serving the same registers fed alike, so both run
// in one session on the same machine. Every vector carries its sequence
// number as every sensor's value; the counters report registers/s, the p99
// latency, responses that mixed two vectors, reads that saw the sequence go
// back, and (ModBusServer only) reads answered with values once the feed
// had stopped for longer than the valid timeout, and the CPU time the
// server used per answered request (ModBusServer: its thread, feed included;
// pymodbus: its whole process, feed included).
//
// BM_ServeBesideStalledClient: four clients reading 125-register blocks as
// above, beside (argument 1) or without (argument 0) a fifth client that
// pipelines up to 8 MB of the same reads and never reads a reply. The
// counters report the four readers' registers/s, p99 and worst latency, how
// much the stalled client got sent, whether the server dropped it, and how
// much the process's resident memory grew while it was connected.
#include "services/modbusserver.h"

#include "modbusclientprocess.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

constexpr int sensorCount = 1000;
constexpr int feedRateHz = 100;
constexpr int clientCount = 10;
constexpr int blockRegisters = 125;
constexpr int validTimeoutMs = 300;
constexpr int loadSeconds = 3;

using Clock = std::chrono::steady_clock;

QVector<SensorSuperviser> exportMap()
{
    QVector<SensorSuperviser> map;
    for (int i = 0; i < sensorCount; ++i) {
        SensorSuperviser entry;
        entry.fk_sensor = i + 1;
        entry.dataKind = ModbusDataEngineeringValue;
        entry.table = ModbusTableInputRegisters;
        entry.offset = 2 * i;
        map.append(entry);
    }
    return map;
}

SensorDefVector valueVector(int sequence)
{
    SensorDefVector defs(sensorCount);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < sensorCount; ++i) {
        defs[i].sensorId = i + 1;
        defs[i].value = sequence;
        defs[i].measureTime = now;
    }
    return defs;
}

// Both flags false: low word first, as the pymodbus server writes them.
VarsRepresentation lowWordFirst()
{
    VarsRepresentation repr;
    repr.forwardByteOrder = false;
    repr.forwardWordOrder = false;
    return repr;
}

// What one client saw.
struct ClientTally
{
    qint64 registers = 0;
    std::vector<double> latenciesUs;
    int mixed = 0;
    int backwards = 0;
    int failures = 0;
};

// One Modbus TCP connection with blocking reads of input registers.
class BlockReader
{
public:
    explicit BlockReader(quint16 port)
    {
        socketFd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int noDelay = 1;
        ::setsockopt(socketFd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        // A starved reader gives up rather than hang the benchmark.
        const timeval receiveTimeout{30, 0};
        ::setsockopt(socketFd, SOL_SOCKET, SO_RCVTIMEO, &receiveTimeout, sizeof receiveTimeout);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected
                = ::connect(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    ~BlockReader() { ::close(socketFd); }

    // The registers read, or the exception code in `exception`; false when
    // the connection failed.
    bool read(int start, std::vector<quint16> &registers, int &exception)
    {
        const quint8 request[12] = {quint8(++transaction >> 8),
                                    quint8(transaction),
                                    0,
                                    0,
                                    0,
                                    6,
                                    1,
                                    4,
                                    quint8(start >> 8),
                                    quint8(start),
                                    0,
                                    blockRegisters};
        if (!connected || ::send(socketFd, request, sizeof request, 0) != sizeof request)
            return false;
        quint8 header[9];
        if (!receive(header, sizeof header))
            return false;
        exception = 0;
        if (header[7] & 0x80) {
            exception = header[8];
            return true;
        }
        quint8 body[2 * blockRegisters];
        if (header[8] != sizeof body || !receive(body, sizeof body))
            return false;
        registers.resize(blockRegisters);
        for (int i = 0; i < blockRegisters; ++i)
            registers[i] = quint16(body[2 * i] << 8 | body[2 * i + 1]);
        return true;
    }

private:
    bool receive(quint8 *data, size_t size)
    {
        while (size > 0) {
            const ssize_t got = ::recv(socketFd, data, size, 0);
            if (got <= 0)
                return false;
            data += got;
            size -= size_t(got);
        }
        return true;
    }

    int socketFd;
    bool connected = false;
    quint16 transaction = 0;
};

// The sequence numbers of the whole floats of a block that starts at an
// even register.
std::vector<float> sequences(const std::vector<quint16> &registers)
{
    std::vector<float> values;
    for (size_t i = 0; i + 1 < registers.size(); i += 2) {
        const quint32 bits = quint32(registers[i + 1]) << 16 | registers[i];
        float value;
        std::memcpy(&value, &bits, sizeof value);
        values.push_back(value);
    }
    return values;
}

// One client of the load: a connection with one read in flight.
struct LoadConnection
{
    int socketFd = -1;
    quint16 transaction = 0;
    int block = 0;
    Clock::time_point sent;
    quint8 reply[512];
    size_t received = 0;
    float lastSequence = 0;
};

int connectLoopback(quint16 port)
{
    const int socketFd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int noDelay = 1;
    ::setsockopt(socketFd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(socketFd);
        return -1;
    }
    return socketFd;
}

bool sendRead(LoadConnection &connection)
{
    // Even starts so that floats do not straddle blocks; spread over the map.
    const int start = 2 * (connection.block++ * 31 % (sensorCount - blockRegisters / 2));
    ++connection.transaction;
    const quint8 request[12] = {quint8(connection.transaction >> 8),
                                quint8(connection.transaction),
                                0,
                                0,
                                0,
                                6,
                                1,
                                4,
                                quint8(start >> 8),
                                quint8(start),
                                0,
                                blockRegisters};
    connection.received = 0;
    connection.sent = Clock::now();
    return ::send(connection.socketFd, request, sizeof request, MSG_NOSIGNAL) == sizeof request;
}

// Takes what the connection has received; true once a whole reply is in,
// which it then checks and counts.
bool takeReply(LoadConnection &connection, ClientTally &tally)
{
    const ssize_t got = ::recv(connection.socketFd, connection.reply + connection.received,
                               sizeof connection.reply - connection.received, MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
        throw std::runtime_error("connection lost");
    if (got < 0)
        return false;
    connection.received += size_t(got);
    if (connection.received < 9)
        return false;
    const bool exception = connection.reply[7] & 0x80;
    const size_t replyBytes = exception ? 9 : 9 + size_t(connection.reply[8]);
    if (connection.received < replyBytes)
        return false;
    if (connection.received > replyBytes
        || quint16(connection.reply[0] << 8 | connection.reply[1]) != connection.transaction)
        throw std::runtime_error("reply out of step");
    tally.latenciesUs.push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - connection.sent).count());
    if (exception)
        return true;
    if (connection.reply[8] != 2 * blockRegisters)
        throw std::runtime_error("short reply");
    std::vector<quint16> registers(blockRegisters);
    for (int i = 0; i < blockRegisters; ++i)
        registers[i] = quint16(connection.reply[9 + 2 * i] << 8 | connection.reply[10 + 2 * i]);
    tally.registers += blockRegisters;
    const std::vector<float> values = sequences(registers);
    if (std::any_of(values.begin(), values.end(),
                    [&](float value) { return value != values.front(); }))
        ++tally.mixed;
    if (values.front() < connection.lastSequence)
        ++tally.backwards;
    connection.lastSequence = values.front();
    return true;
}

// Runs the load of `readers` clients for loadSeconds while the feed goes on.
//
// The load generator is a test tool and must cost less than either server,
// or the figures would measure it: one thread drives all connections, wakes
// on poll() for whichever have data, takes a reply with one recv() and sends
// the next read with one send(). Each connection keeps one read in flight,
// as a polling SCADA client does.
std::vector<ClientTally> runLoad(quint16 port, int readers = clientCount)
{
    std::vector<ClientTally> tallies(readers);
    std::vector<LoadConnection> connections(readers);
    std::vector<pollfd> watched(readers);
    for (int i = 0; i < readers; ++i) {
        connections[i].socketFd = connectLoopback(port);
        connections[i].block = i;
        watched[i] = pollfd{connections[i].socketFd, POLLIN, 0};
    }
    const Clock::time_point end = Clock::now() + std::chrono::seconds(loadSeconds);
    try {
        for (LoadConnection &connection : connections) {
            if (connection.socketFd < 0 || !sendRead(connection))
                throw std::runtime_error("cannot connect");
        }
        while (Clock::now() < end) {
            // A starved client gives up rather than hang the benchmark.
            const int ready = ::poll(watched.data(), watched.size(), 30000);
            if (ready <= 0)
                throw std::runtime_error("no reply within 30 s");
            for (int i = 0; i < readers; ++i) {
                if (watched[i].revents == 0)
                    continue;
                if (takeReply(connections[i], tallies[i]) && !sendRead(connections[i]))
                    throw std::runtime_error("send failed");
            }
        }
    } catch (const std::runtime_error &) {
        ++tallies.front().failures;
    }
    for (LoadConnection &connection : connections)
        ::close(connection.socketFd);
    return tallies;
}

// Reads past the valid timeout after the feed stopped that were answered
// with values.
int freshAfterFeed(quint16 port)
{
    int fresh = 0;
    BlockReader reader(port);
    std::vector<quint16> registers;
    for (int i = 0; i < 100; ++i) {
        int exception = 0;
        if (reader.read(0, registers, exception) && exception == 0)
            ++fresh;
    }
    return fresh;
}

// The CPU time the serving thread or process used during the load, in
// microseconds per answered request.
void reportServerCpu(benchmark::State &state, const std::vector<ClientTally> &tallies, double cpuUs)
{
    size_t requests = 0;
    for (const ClientTally &tally : tallies)
        requests += tally.latenciesUs.size();
    state.counters["server_cpu_us_per_request"] = requests == 0 ? 0 : cpuUs / double(requests);
}

double threadCpuUs()
{
    timespec time{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return double(time.tv_sec) * 1e6 + double(time.tv_nsec) / 1e3;
}

// User and system time of process `pid` from /proc, in microseconds.
double processCpuUs(qint64 pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields 14 and 15 (utime, stime) follow the command name in parentheses.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index >= 14)
            ticks += std::stod(field);
    }
    return ticks * 1e6 / double(::sysconf(_SC_CLK_TCK));
}

void report(benchmark::State &state, const std::vector<ClientTally> &tallies, int fresh)
{
    qint64 registers = 0;
    int mixed = 0, backwards = 0, failures = 0;
    std::vector<double> latencies;
    for (const ClientTally &tally : tallies) {
        registers += tally.registers;
        mixed += tally.mixed;
        backwards += tally.backwards;
        failures += tally.failures;
        latencies.insert(latencies.end(), tally.latenciesUs.begin(), tally.latenciesUs.end());
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["registers_per_s"] = double(registers) / loadSeconds;
    state.counters["p99_us"] = latencies.empty() ? 0 : latencies[latencies.size() * 99 / 100];
    state.counters["mixed"] = mixed;
    state.counters["backwards"] = backwards;
    state.counters["failures"] = failures;
    state.counters["stale_as_fresh"] = fresh;
}

// ModBusServer as the program runs it: in its own thread at time-critical
// priority, fed at feedRateHz from another thread through queued calls.
class FedServer
{
public:
    FedServer()
        : server(new ModBusServer(validTimeoutMs, false, 1))
        , port(freeTcpPort())
    {
        server->moveToThread(&serverThread);
        serverThread.start(QThread::TimeCriticalPriority);
        QMetaObject::invokeMethod(
                server,
                [this] {
                    server->init();
                    server->setVarsRepresentation(lowWordFirst());
                    server->setSupervisers(exportMap());
                    server->connectToDevice(QStringLiteral("127.0.0.1"), QString::number(port), 1);
                },
                Qt::BlockingQueuedConnection);

        // The feed: vectors made in a thread of their own and queued into
        // the server, as the acquisition's reach it.
        feedTimer->setTimerType(Qt::PreciseTimer);
        feedTimer->setInterval(1000 / feedRateHz);
        feedTimer->moveToThread(&feedThread);
        QObject::connect(&feedThread, &QThread::finished, feedTimer, &QObject::deleteLater);
        QObject::connect(feedTimer, &QTimer::timeout, feedTimer, [this] {
            QMetaObject::invokeMethod(server, [server = server, defs = valueVector(++sequence)] {
                server->setSensorDataRated(defs);
            });
        });
        feedThread.start();
        QMetaObject::invokeMethod(feedTimer, qOverload<>(&QTimer::start));
    }

    ~FedServer()
    {
        stopFeed();
        QMetaObject::invokeMethod(
                server, [this] { delete server; }, Qt::BlockingQueuedConnection);
        serverThread.quit();
        serverThread.wait();
    }

    void stopFeed()
    {
        if (!feedThread.isRunning())
            return;
        QMetaObject::invokeMethod(feedTimer, &QTimer::stop, Qt::BlockingQueuedConnection);
        feedThread.quit();
        feedThread.wait();
    }

    QThread serverThread;
    QThread feedThread;
    ModBusServer *server;
    QTimer *feedTimer = new QTimer; // deleted by the feed thread's end
    int sequence = 0; // used in the feed thread only
    quint16 port;
};

void serveOurs(benchmark::State &state)
{
    FedServer fed;
    const auto serverCpuUs = [&fed] {
        double cpuUs = 0;
        QMetaObject::invokeMethod(
                fed.server, [&cpuUs] { cpuUs = threadCpuUs(); }, Qt::BlockingQueuedConnection);
        return cpuUs;
    };
    std::vector<ClientTally> tallies;
    double cpuUs = 0;
    for (auto _ : state) {
        const double before = serverCpuUs();
        tallies = runLoad(fed.port);
        cpuUs = serverCpuUs() - before;
    }
    reportServerCpu(state, tallies, cpuUs);

    fed.stopFeed();
    std::this_thread::sleep_for(std::chrono::milliseconds(validTimeoutMs + 100));
    const int fresh = freshAfterFeed(fed.port);
    report(state, tallies, fresh);
}

void servePymodbus(benchmark::State &state)
{
    const quint16 port = freeTcpPort();
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(VARNEX_PYMODBUS_SERVER), QString::number(port),
                  QString::number(sensorCount), QString::number(feedRateHz)});
    if (!python.waitForReadyRead(10000)) {
        state.SkipWithError("the pymodbus server did not start");
        return;
    }
    std::vector<ClientTally> tallies;
    double cpuUs = 0;
    for (auto _ : state) {
        const double before = processCpuUs(python.processId());
        tallies = runLoad(port);
        cpuUs = processCpuUs(python.processId()) - before;
    }
    reportServerCpu(state, tallies, cpuUs);
    python.kill();
    python.waitForFinished();
    report(state, tallies, 0);
}

void BM_ServeClients(benchmark::State &state)
{
    if (state.range(0) == 0)
        serveOurs(state);
    else
        servePymodbus(state);
}
BENCHMARK(BM_ServeClients)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The process's resident memory in kB.
long residentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

constexpr int stalledReaders = 4;
// As much as the client that showed the fault sent.
constexpr qint64 stalledRequestBytes = 8 * 1024 * 1024;

// A client that pipelines 125-register reads and never reads a reply: it
// sends while the server takes its requests, up to stalledRequestBytes.
struct StalledClient
{
    explicit StalledClient(quint16 port)
    {
        socketFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    }
    ~StalledClient() { ::close(socketFd); }

    void run(const std::atomic<bool> &loading)
    {
        quint8 request[12] = {0, 0, 0, 0, 0, 6, 1, 4, 0, 0, 0, blockRegisters};
        size_t offset = 0; // into the request being sent
        while (loading && sentBytes < stalledRequestBytes) {
            const ssize_t sent = ::send(socketFd, request + offset, sizeof request - offset,
                                        MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent > 0) {
                sentBytes += sent;
                offset += size_t(sent);
                if (offset == sizeof request) {
                    offset = 0;
                    ++request[1];
                }
            } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } else {
                dropped = true;
                return;
            }
        }
    }

    // Whether the server has closed the connection.
    bool closedByServer()
    {
        if (dropped)
            return true;
        pollfd probe{socketFd, POLLRDHUP, 0};
        return ::poll(&probe, 1, 0) == 1 && (probe.revents & (POLLRDHUP | POLLERR | POLLHUP)) != 0;
    }

    int socketFd;
    qint64 sentBytes = 0;
    bool dropped = false;
};

void BM_ServeBesideStalledClient(benchmark::State &state)
{
    const bool withStalled = state.range(0) != 0;
    FedServer fed;
    const long residentBeforeKb = residentKb();
    std::vector<ClientTally> tallies;
    std::unique_ptr<StalledClient> stalled;
    for (auto _ : state) {
        std::atomic<bool> loading{true};
        std::thread stalledThread;
        if (withStalled) {
            stalled = std::make_unique<StalledClient>(fed.port);
            stalledThread = std::thread([&] { stalled->run(loading); });
        }
        tallies = runLoad(fed.port, stalledReaders);
        loading = false;
        if (stalledThread.joinable())
            stalledThread.join();
    }
    const long residentAfterKb = residentKb();

    qint64 registers = 0;
    std::vector<double> latencies;
    int failures = 0;
    for (const ClientTally &tally : tallies) {
        registers += tally.registers;
        failures += tally.failures;
        latencies.insert(latencies.end(), tally.latenciesUs.begin(), tally.latenciesUs.end());
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["registers_per_s"] = double(registers) / loadSeconds;
    state.counters["p99_us"] = latencies.empty() ? 0 : latencies[latencies.size() * 99 / 100];
    state.counters["max_us"] = latencies.empty() ? 0 : latencies.back();
    state.counters["failures"] = failures;
    state.counters["rss_growth_MB"] = double(residentAfterKb - residentBeforeKb) / 1024;
    state.counters["stalled_sent_MB"] = stalled ? double(stalled->sentBytes) / (1024 * 1024) : 0;
    state.counters["stalled_dropped"] = stalled && stalled->closedByServer() ? 1 : 0;
}
BENCHMARK(BM_ServeBesideStalledClient)
        ->Arg(0)
        ->Arg(1)
        ->Iterations(1)
        ->Unit(benchmark::kSecond)
        ->UseRealTime();

void BM_VectorUpdate(benchmark::State &state)
{
    ModBusServer server(validTimeoutMs, true, 1);
    server.setVarsRepresentation(lowWordFirst());
    server.setSupervisers(exportMap());
    int sequence = 0;
    SensorDefVector defs = valueVector(0);
    for (auto _ : state) {
        for (SensorDef &def : defs)
            def.value = ++sequence;
        server.setSensorDataInternal(defs);
    }
    state.SetItemsProcessed(state.iterations() * sensorCount);
}
BENCHMARK(BM_VectorUpdate)->Unit(benchmark::kMicrosecond);

// Answers requests without a socket.
class RequestProbe : public ModBusServer
{
public:
    using ModBusServer::answerDirectly;
    using ModBusServer::ModBusServer;
    using ModBusServer::processRequest;
};

void BM_AnswerBlockRead(benchmark::State &state)
{
    RequestProbe server(validTimeoutMs, true, 1);
    server.setVarsRepresentation(lowWordFirst());
    server.setSupervisers(exportMap());
    server.setSensorDataInternal(valueVector(1));
    if (state.range(0) == 0) {
        const QModbusRequest request(QModbusPdu::ReadInputRegisters, quint16(0),
                                     quint16(blockRegisters));
        for (auto _ : state)
            benchmark::DoNotOptimize(server.processRequest(request));
    } else {
        const char request[5] = {QModbusPdu::ReadInputRegisters, 0, 0, 0, blockRegisters};
        char reply[ModBusServer::maxReplyPduBytes];
        for (auto _ : state) {
            benchmark::DoNotOptimize(server.answerDirectly(request, sizeof request, reply));
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * blockRegisters);
}
BENCHMARK(BM_AnswerBlockRead)->Arg(0)->Arg(1);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The server's per-vector information line would measure the terminal.
    QLoggingCategory::setFilterRules(QStringLiteral("ModBusServer.info=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
