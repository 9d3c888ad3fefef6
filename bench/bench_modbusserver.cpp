// The value-export server under the load of a large plant.
//
// BM_VectorUpdate: taking one value vector of 1000 sensors into the tables
// (engineering value as Float, 2000 input registers), the work each vector
// costs the server's thread.
//
// BM_AnswerBlockRead: the server's own work for one 125-register read,
// without the socket.
//
// BM_ServeClients: 10 concurrent clients (one load generator, one request in
// flight each) reading 125-register blocks while the 1000 sensors are fed at
// 100 Hz. Argument 0 is ModBusServer in its own thread; argument 1 a
// python3-pymodbus server (bench_modbusserver.py) serving the same registers
// fed alike, so both run in one session on the same machine. Every vector
// carries its sequence number as every sensor's value; the counters report
// registers/s, the p99 latency, responses that mixed two vectors, reads
// that saw the sequence go back, and (ModBusServer only) reads answered
// with values once the feed had stopped for longer than the valid timeout.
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
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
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

void loadClient(quint16 port, int index, const std::atomic<bool> &loading, ClientTally &tally)
{
    BlockReader reader(port);
    std::vector<quint16> registers;
    float lastSequence = 0;
    // Even starts so that floats do not straddle blocks; spread over the map.
    int block = index;
    while (loading) {
        const int start = 2 * (block++ * 31 % (sensorCount - blockRegisters / 2));
        int exception = 0;
        const Clock::time_point sent = Clock::now();
        if (!reader.read(start, registers, exception)) {
            ++tally.failures;
            return;
        }
        tally.latenciesUs.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
        if (exception != 0)
            continue;
        tally.registers += blockRegisters;
        const std::vector<float> values = sequences(registers);
        if (std::any_of(values.begin(), values.end(),
                        [&](float value) { return value != values.front(); }))
            ++tally.mixed;
        if (values.front() < lastSequence)
            ++tally.backwards;
        lastSequence = values.front();
    }
}

// Runs the load for loadSeconds while the feed goes on.
std::vector<ClientTally> runLoad(quint16 port)
{
    std::atomic<bool> loading{true};
    std::vector<ClientTally> tallies(clientCount);
    std::vector<std::thread> clients;
    for (int i = 0; i < clientCount; ++i)
        clients.emplace_back(loadClient, port, i, std::cref(loading), std::ref(tallies[i]));
    std::this_thread::sleep_for(std::chrono::seconds(loadSeconds));
    loading = false;
    for (std::thread &client : clients)
        client.join();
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

void serveOurs(benchmark::State &state)
{
    QThread serverThread;
    auto *server = new ModBusServer(validTimeoutMs, false, 1);
    server->moveToThread(&serverThread);
    serverThread.start(QThread::TimeCriticalPriority);
    const quint16 port = freeTcpPort();
    QMetaObject::invokeMethod(
            server,
            [server, port] {
                server->init();
                server->setVarsRepresentation(lowWordFirst());
                server->setSupervisers(exportMap());
                server->connectToDevice(QStringLiteral("127.0.0.1"), QString::number(port), 1);
            },
            Qt::BlockingQueuedConnection);

    // The feed: vectors made in a thread of their own and queued into the
    // server, as the acquisition's reach it.
    QThread feedThread;
    auto *feedTimer = new QTimer;
    feedTimer->setTimerType(Qt::PreciseTimer);
    feedTimer->setInterval(1000 / feedRateHz);
    feedTimer->moveToThread(&feedThread);
    QObject::connect(&feedThread, &QThread::finished, feedTimer, &QObject::deleteLater);
    int sequence = 0; // used in the feed thread only
    QObject::connect(feedTimer, &QTimer::timeout, feedTimer, [server, &sequence] {
        QMetaObject::invokeMethod(server, [server, defs = valueVector(++sequence)] {
            server->setSensorDataRated(defs);
        });
    });
    feedThread.start();
    QMetaObject::invokeMethod(feedTimer, qOverload<>(&QTimer::start));

    std::vector<ClientTally> tallies;
    for (auto _ : state)
        tallies = runLoad(port);

    QMetaObject::invokeMethod(feedTimer, &QTimer::stop, Qt::BlockingQueuedConnection);
    feedThread.quit();
    feedThread.wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(validTimeoutMs + 100));
    const int fresh = freshAfterFeed(port);

    QMetaObject::invokeMethod(
            server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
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
    for (auto _ : state)
        tallies = runLoad(port);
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
    using ModBusServer::ModBusServer;
    using ModBusServer::processRequest;
};

void BM_AnswerBlockRead(benchmark::State &state)
{
    RequestProbe server(validTimeoutMs, true, 1);
    server.setVarsRepresentation(lowWordFirst());
    server.setSupervisers(exportMap());
    server.setSensorDataInternal(valueVector(1));
    const QModbusRequest request(QModbusPdu::ReadInputRegisters, quint16(0),
                                 quint16(blockRegisters));
    for (auto _ : state)
        benchmark::DoNotOptimize(server.processRequest(request));
    state.SetItemsProcessed(state.iterations() * blockRegisters);
}
BENCHMARK(BM_AnswerBlockRead);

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
