// End to end: a loopback interrogator streams 4-channel spectrum frames into
// a whole acquisition (StaticDeviceBuilder: reader, inverter, finders,
// formulas, averaging) with 64 sensors (algorithm 3, linear formulas,
// averaging 1). Measured: sustained frames/s, and the latency from a frame's
// arrival as a decoded spectrum (rawDataReceived, in the GUI thread) to its
// valuesReceived. Saturated: the device sends as fast as the socket takes;
// paced: 200 frames/s.
#include "acquisition/interrogator.h"
#include "acquisition/staticdevicebuilder.h"
#include "app/metatypes.h"
#include "config/dbconfigprovider.h"
#include "configfixture.h"
#include "device/spectrumframeextractor.h"

#include "app/heaptuning.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <thread>

namespace {

constexpr int channelCount = 4;
// 4 channels of 16 sensors give the 64 sensors each run checks for.
constexpr int sensorsPerChannel = 16;
constexpr int points = SpectrumFrameExtractor::valuesPerChannel;

using Clock = std::chrono::steady_clock;

// Sensor centres lie 5 nm apart from 1510 nm, and each channel is shifted by 0.1 nm: channel 2,
// sensor 3 is at 1525.2 nm. The same function places both the spectrum peaks and the configured
// windows.
double centreNm(int channel, int sensor)
{
    return 1510.0 + sensor * 5.0 + channel * 0.1;
}

QByteArray makeFrame()
{
    // Frame layout: the extractor's marker for this channel count, one zero byte, then `points`
    // big-endian doubles per channel holding 10·log10 of the power.
    QByteArray frame = SpectrumFrameExtractor::markerFor(channelCount);
    frame.append('\0');
    // k = 4 ln 2 makes exp(-k u²) fall to half at u = ±0.5, so each peak's full width at half
    // maximum is 0.2 nm.
    const double k = 4.0 * std::log(2.0);
    for (int c = 0; c < channelCount; ++c) {
        for (int i = 0; i < points; ++i) {
            // Sample i lies at 1500 + 0.005·i nm.
            const double x = 1500.0 + i * 0.005;
            // The 1e-5 floor keeps log10 finite between peaks. Peaks more than 10 units of u (2
            // nm) away are skipped.
            double linear = 1e-5;
            for (int s = 0; s < sensorsPerChannel; ++s) {
                const double u = (x - centreNm(c, s)) / 0.2;
                if (std::abs(u) < 10)
                    linear += 1e-2 * std::exp(-k * u * u);
            }
            const double power = 10.0 * std::log10(linear);
            // The bits of the double are copied into an integer and byte-swapped, so the wire
            // holds the big-endian IEEE 754 form.
            quint64 bits;
            std::memcpy(&bits, &power, sizeof bits);
            char be[8];
            qToBigEndian<quint64>(bits, be);
            frame.append(be, 8);
        }
    }
    return frame;
}

int listenLoopback(quint16 *port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::listen(fd, 4);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    *port = ntohs(address.sin_port);
    return fd;
}

bool readable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}

// The device: acknowledges every command line on its command port, and
// streams `frames` frames to the first client of its data port, one every
// `intervalUs` (0: as fast as the socket takes them).
class LoopbackDevice
{
public:
    LoopbackDevice(const QByteArray &frame, int frames, int intervalUs)
        : frame(frame)
        , frames(frames)
        , intervalUs(intervalUs)
    {
        commandFd = listenLoopback(&commandPort);
        dataFd = listenLoopback(&dataPort);
        commands = std::thread([this] { answerCommands(); });
        data = std::thread([this] { stream(); });
    }
    ~LoopbackDevice()
    {
        done = true;
        commands.join();
        data.join();
        ::close(commandFd);
        ::close(dataFd);
    }

    quint16 commandPort = 0;
    quint16 dataPort = 0;

private:
    void answerCommands()
    {
        while (!done) {
            // A 50 ms poll lets the thread notice `done` and lets the destructor's join return.
            if (!readable(commandFd, 50))
                continue;
            const int client = ::accept(commandFd, nullptr, nullptr);
            QByteArray line;
            char buffer[256];
            // Reads until CRLF arrives or 2 s pass without data. The text is never checked; every
            // connection gets one ACK and is then closed.
            while (!line.contains("\r\n") && readable(client, 2000)) {
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                line.append(buffer, int(got));
            }
            ::send(client, ":ACK\r\n", 6, MSG_NOSIGNAL);
            ::close(client);
        }
    }

    void stream()
    {
        // Polls for the data client, so destruction before any connection still ends the thread.
        while (!done && !readable(dataFd, 50)) { }
        if (done)
            return;
        const int client = ::accept(dataFd, nullptr, nullptr);
        // Paced mode sleeps until absolute deadlines, so the time spent sending does not stretch
        // the period: 5000 µs gives 200 frames/s.
        auto next = Clock::now();
        for (int f = 0; f < frames && !done; ++f) {
            if (intervalUs > 0) {
                std::this_thread::sleep_until(next);
                next += std::chrono::microseconds(intervalUs);
            }
            // send may take only part of the frame, so sending resumes from `offset` until the
            // whole frame is out or send fails.
            for (int offset = 0; offset < frame.size() && !done;) {
                const ssize_t sent = ::send(client, frame.constData() + offset,
                                            size_t(frame.size() - offset), MSG_NOSIGNAL);
                if (sent <= 0)
                    break;
                offset += int(sent);
            }
        }
        // After the last frame the connection stays open until the destructor sets `done`.
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::close(client);
    }

    QByteArray frame;
    int frames;
    int intervalUs;
    int commandFd = -1;
    int dataFd = -1;
    // Set by the destructor and read by both device threads, hence atomic.
    std::atomic<bool> done{false};
    std::thread commands;
    std::thread data;
};

// The configuration database of the measured set-up, made once.
struct Setup
{
    QTemporaryDir dir;
    QString file;
    ConfigFixture *db = nullptr;
    int makeVersion(quint16 commandPort, quint16 dataPort)
    {
        const int version = db->addVersion();
        const int device = db->addDevice(version, "Static", channelCount, "127.0.0.1", commandPort,
                                         dataPort);
        const QVector<int> channels = db->intChannelIds(device);
        // With k 1000 and b 5, a peak at 1550.1 nm gives 1000·0.1 + 5 = 105.
        const int formula = db->addFormula("linear", {"k", "b"}, {}, "result = k*(WL - 1550) + b;");
        db->begin();
        for (int c = 0; c < channelCount; ++c) {
            for (int s = 0; s < sensorsPerChannel; ++s) {
                ConfigFixture::Sensor sensor;
                sensor.name = QString("S%1.%2").arg(c).arg(s);
                sensor.intChannelId = channels.at(c);
                // A ±1 nm window holds exactly one peak, since neighbouring centres lie 5 nm
                // apart.
                sensor.bottom = centreNm(c, s) - 1.0;
                sensor.top = centreNm(c, s) + 1.0;
                sensor.finderAlgId = 3;
                sensor.formulaId = formula;
                sensor.averagePeriod = 1;
                const int id = db->addSensor(version, sensor);
                db->setCoefficient(id, "k", 1000.0);
                db->setCoefficient(id, "b", 5.0);
            }
        }
        db->commit();
        return version;
    }
};

Setup *setup = nullptr;

void run(benchmark::State &state, int frames, int intervalUs)
{
    // Built on the first call and reused by both benchmarks.
    static const QByteArray frame = makeFrame();
    std::vector<double> latenciesMs;
    double seconds = 0.0;
    for (auto _ : state) {
        // Each iteration has a fresh device on new ports and a new configuration version that
        // points at them.
        LoopbackDevice device(frame, frames, intervalUs);
        DbConfigProvider provider(setup->makeVersion(device.commandPort, device.dataPort));
        if (!provider.isValid() || provider.getConfigSensors().size() != 64) {
            state.SkipWithError("configuration not loaded");
            return;
        }
        auto *interrogator = new Interrogator;
        {
            // The builder lives only for the createDevice call.
            StaticDeviceBuilder builder(&provider);
            interrogator->createDevice(&builder, true);
        }
        // Arrival times form a queue; each valuesReceived is paired with the oldest unmatched
        // arrival, so results must come in frame order for the latencies to hold.
        std::deque<Clock::time_point> arrivals;
        int results = 0;
        int found = 0;
        Clock::time_point first;
        QEventLoop loop;
        QObject::connect(interrogator, &Interrogator::rawDataReceived,
                         [&] { arrivals.push_back(Clock::now()); });
        QObject::connect(
                interrogator, &Interrogator::valuesReceived, [&](const SensorDefVector &values) {
                    const auto now = Clock::now();
                    // The first result's frame arrival starts the throughput clock.
                    if (results == 0)
                        first = arrivals.front();
                    latenciesMs.push_back(
                            std::chrono::duration<double, std::milli>(now - arrivals.front())
                                    .count());
                    arrivals.pop_front();
                    // Only the last result's count of valid sensors is kept, and it is compared
                    // with 64 after the run.
                    found = int(std::count_if(values.begin(), values.end(),
                                              [](const SensorDef &s) { return s.valid; }));
                    if (++results == frames) {
                        seconds = std::chrono::duration<double>(now - first).count();
                        loop.quit();
                    }
                });
        // A two-minute cap ends the loop even if results are lost; the count check after stopping
        // then skips the run.
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        interrogator->start();
        loop.exec();
        // Connected only after the first loop, so the second exec() waits for stopped() before the
        // interrogator is deleted.
        QObject::connect(interrogator, &Interrogator::stopped, &loop, &QEventLoop::quit);
        interrogator->stop();
        loop.exec();
        delete interrogator;
        if (results != frames || found != 64) {
            state.SkipWithError("results lost or sensors not found");
            return;
        }
    }
    std::sort(latenciesMs.begin(), latenciesMs.end());
    double sum = 0.0;
    for (double l : latenciesMs)
        sum += l;
    // The time is measured from the first frame's arrival to the last result, which spans frames -
    // 1 intervals.
    state.counters["frames/s"] = double(frames - 1) / seconds;
    state.counters["latency_mean_ms"] = sum / double(latenciesMs.size());
    // Percentiles are read by index into the sorted latencies: with 300 values, p50 is element 150
    // and p99 is element 297.
    state.counters["latency_p50_ms"] = latenciesMs[latenciesMs.size() / 2];
    state.counters["latency_p99_ms"] = latenciesMs[latenciesMs.size() * 99 / 100];
    state.counters["latency_max_ms"] = latenciesMs.back();
}

void BM_EndToEndSaturated(benchmark::State &state)
{
    // 300 frames sent back to back.
    run(state, 300, 0);
}

void BM_EndToEndPaced200Hz(benchmark::State &state)
{
    // 400 frames at 5000 µs intervals: 200 frames/s for 2 s.
    run(state, 400, 5000);
}

// One iteration, timed on the wall clock, since the work runs in other threads and in the event
// loop.
BENCHMARK(BM_EndToEndSaturated)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EndToEndPaced200Hz)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    tuneHeapForSpectra(); // as the program does
    QCoreApplication app(argc, argv);
    registerMetaTypes();
    // Turns off info, debug and warning output, so only the benchmark report is printed.
    QLoggingCategory::setFilterRules(
            QStringLiteral("*.info=false\n*.debug=false\n*.warning=false"));
    Setup data;
    data.file = data.dir.filePath("bench.sqlite");
    ConfigFixture db(data.file);
    data.db = &db;
    // The default connection stays open for all the benchmarks and is closed after them.
    ConfigFixture::openDefaultConnection(data.file);
    // The global pointer lets run() add versions to this one database.
    setup = &data;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ConfigFixture::closeDefaultConnection();
    return 0;
}
