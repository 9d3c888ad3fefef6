// The binary 5 Hz reader. Decoding: one measurement of four active channels
// (56 scale, 1 time-marks and 4 x 28 spectrum datagrams) handed to
// onNewData, in datagrams and sweeps per second, beside the struct decoder
// bench_tarskreader.py on the same bytes, which this program runs; and the
// completing datagram alone, which assembles the 4 x 14336 sweep.
//
// Soak: the emulator (tests/peers/tarskemu.py) streams at 5 Hz to a reader
// with 16 channel ids and a 16-entry active list; VARNEX_TARSK_SOAK sets the
// number of measurements (default 18000, one hour). Its counters compare
// measurements with sweeps and datagrams sent with datagrams accepted (and
// those the system dropped), and give the resident memory after the first
// minute and at the end.
#include "acquisition/tarsk/tarskdatareader.h"
#include "app/heaptuning.h"
#include "tests/peers/tarskemulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <qcustomplot.h>

namespace {

// Number of spectrum channels in each synthetic measurement. measurement() builds 28 spectrum
// datagrams for each of them, and the active lists {0, 1, 2, 3} given to the readers below must
// agree with it.
constexpr int activeCount = 4;
// BM_PythonDecoder requires the script's third output field to equal this value, or the program
// aborts.
constexpr int pythonRepeat = 20; // measurements per Python run

// Builds the prefix bytes from hex, then ten zero bytes, then the payload. With a three-byte
// prefix, bytes 9 and 10 fall inside the zero padding, so the channel and the packet number
// overwrite padding and the payload starts at byte 13. Both are cut to 8 bits by char().
QByteArray packet(const char *prefixHex, int channel, int number, const QByteArray &payload)
{
    QByteArray bytes = QByteArray::fromHex(prefixHex) + QByteArray(10, '\0') + payload;
    bytes[9] = char(channel);
    bytes[10] = char(number);
    return bytes;
}

// The datagrams of one measurement over a rising scale, drop count 10.
QList<QByteArray> measurement()
{
    QList<QByteArray> out;
    // The first two words are 14336 and the drop count 10. The loop fills the vector up to 56 x
    // 256 = 14336 words, so 14334 rising values follow, starting at 1510000 and stepping by 5.
    QVector<quint32> scale{14336, 10};
    for (int i = 0; scale.size() < 56 * 256; ++i)
        scale.append(quint32(1510000 + 5 * i));
    for (int p = 0; p < 56; ++p) {
        QByteArray payload(1024, Qt::Uninitialized);
        // Each 1024-byte payload holds 256 little-endian 32-bit words, so the 56 packets carry the
        // scale exactly.
        for (int v = 0; v < 256; ++v)
            qToLittleEndian<quint32>(scale[256 * p + v], payload.data() + 4 * v);
        out.append(packet("83FF02", 0, p, payload));
    }
    QByteArray marks(1024, '\0');
    marks[8] = 5; // locked
    // The time marks are a single datagram on channel 0 with packet number 0.
    out.append(packet("86FF02", 0, 0, marks));
    for (int c = 0; c < activeCount; ++c) {
        for (int p = 0; p < 28; ++p) {
            QByteArray payload(1024, Qt::Uninitialized);
            // Each channel has 28 packets of 512 16-bit samples, which is 14336 samples and so the
            // scale's length. Sample 14000 of channel 3 is packet 27, n = 176, with the value 3000
            // + 14000 % 4000 = 5000.
            for (int n = 0; n < 512; ++n)
                qToLittleEndian<quint16>(quint16(c * 1000 + (p * 512 + n) % 4000),
                                         payload.data() + 2 * n);
            out.append(packet("FAFF02", c, p, payload));
        }
    }
    // The list holds 56 + 1 + 4 x 28 = 169 datagrams, and the last one is channel 3, packet 27.
    return out;
}

// Channel ids run from 1 to ids. The benchmarks hand the datagrams straight to onNewData instead
// of sending them over the network.
std::unique_ptr<TarskDataReader> makeReader(int ids, const QVector<int> &active)
{
    QVector<int> channelIds;
    for (int k = 0; k < ids; ++k)
        channelIds.append(k + 1);
    return std::make_unique<TarskDataReader>(QHostAddress(QHostAddress::LocalHost), 1, 2,
                                             DeviceEmu5Hz, channelIds, active, false);
}

void BM_TarskMeasurement(benchmark::State &state)
{
    // One iteration feeds the whole 169-datagram measurement. The sweeps counter must end equal to
    // the iteration count, so a measurement that emits no sweep, or more than one, marks the run
    // as failed.
    auto reader = makeReader(activeCount, {0, 1, 2, 3});
    qint64 sweeps = 0;
    QObject::connect(reader.get(), &DataReader::getRawSensors,
                     [&](const ChannelsVector &) { ++sweeps; });
    const QList<QByteArray> datagrams = measurement();
    for (auto _ : state) {
        for (const QByteArray &datagram : datagrams)
            reader->onNewData(datagram);
    }
    if (sweeps != state.iterations())
        state.SkipWithError("not one sweep per measurement");
    state.counters["datagrams/s"] = benchmark::Counter(
            double(state.iterations() * datagrams.size()), benchmark::Counter::kIsRate);
    state.counters["sweeps/s"] = benchmark::Counter(double(sweeps), benchmark::Counter::kIsRate);
}

// Only the completing datagram: the 4 x 14336 sweep is assembled and emitted.
void BM_TarskSweepAssembly(benchmark::State &state)
{
    // The first 168 datagrams are fed with timing paused, so only the completing datagram is
    // measured.
    auto reader = makeReader(activeCount, {0, 1, 2, 3});
    double checksum = 0.0;
    QObject::connect(reader.get(), &DataReader::getRawSensors, [&](const ChannelsVector &c) {
        // Reading the last channel's point 14000 makes the assembled sweep's data used. That point
        // needs at least 14001 points, and the sweep has 14336.
        checksum += c.last().points->at(14000)->value;
    });
    const QList<QByteArray> datagrams = measurement();
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i + 1 < datagrams.size(); ++i)
            reader->onNewData(datagrams[i]);
        state.ResumeTiming();
        reader->onNewData(datagrams.last());
    }
    benchmark::DoNotOptimize(checksum);
}

void BM_PythonDecoder(benchmark::State &state)
{
    // Each datagram is written after its 4-byte little-endian length, which the script must read
    // back in the same order. The file is deleted when the benchmark returns.
    QTemporaryFile file;
    if (!file.open())
        qFatal("no temporary file");
    for (const QByteArray &datagram : measurement()) {
        char size[4];
        qToLittleEndian<quint32>(quint32(datagram.size()), size);
        file.write(size, 4);
        file.write(datagram);
    }
    // Flushed so that the separate Python process sees every byte while the file is still open
    // here.
    file.flush();
    const QString script = QStringLiteral(VARNEX_BENCH_DIR "/bench_tarskreader.py");
    qint64 datagrams = 0;
    qint64 sweeps = 0;
    for (auto _ : state) {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {script, file.fileName(), QString::number(activeCount),
                      QString::number(pythonRepeat)});
        // A five-minute limit. A failure aborts the whole program instead of skipping only this
        // benchmark.
        if (!python.waitForFinished(300000) || python.exitCode() != 0)
            qFatal("python decoder failed: %s", python.readAllStandardError().constData());
        // The script's output is expected as three space-separated fields: seconds, datagrams and
        // sweeps.
        const QList<QByteArray> out = python.readAllStandardOutput().trimmed().split(' ');
        if (out.size() != 3 || out[2].toInt() != pythonRepeat)
            qFatal("unexpected python output");
        // Manual time takes the script's own reported seconds, so process start-up is not counted.
        state.SetIterationTime(out[0].toDouble());
        datagrams += out[1].toLongLong();
        sweeps += out[2].toLongLong();
    }
    state.counters["datagrams/s"]
            = benchmark::Counter(double(datagrams), benchmark::Counter::kIsRate);
    state.counters["sweeps/s"] = benchmark::Counter(double(sweeps), benchmark::Counter::kIsRate);
}

// Parses a line such as "VmRSS:   51234 kB". mid(6) and trimmed() leave "51234 kB", and the first
// word gives 51234. It returns -1 when the file cannot be read or the line is missing.
qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

void BM_TarskSoak(benchmark::State &state)
{
    // The default of 18000 is 5 Hz x 3600 s. A value that is not a number reads as 0, which ends
    // the loop at the first one-second poll.
    const int measurements = qEnvironmentVariableIsSet("VARNEX_TARSK_SOAK")
            ? qEnvironmentVariableIntValue("VARNEX_TARSK_SOAK")
            : 18000;
    constexpr int channels = 16;
    QVector<int> active;
    for (int k = 0; k < channels; ++k)
        active.append(k % 4);

    for (auto _ : state) {
        // The same free port is given to both the emulator and the reader.
        const quint16 aux = TarskEmulator::freeUdpPort();
        TarskEmulator device(aux);
        // Skips the run if the emulator does not start or refuses either control command.
        if (!device.start() || !device.control("pace 1")
            || !device.control("count " + QByteArray::number(measurements))) {
            state.SkipWithError("the emulator does not start");
            return;
        }
        QVector<int> ids;
        for (int k = 0; k < channels; ++k)
            ids.append(k + 1);
        TarskDataReader reader(device.address(), device.port(), aux, DeviceEmu5Hz, ids, active,
                               false);
        qint64 sweeps = 0;
        QObject::connect(&reader, &DataReader::getRawSensors,
                         [&](const ChannelsVector &) { ++sweeps; });
        qint64 rssAfterMinute = -1;
        qint64 rssMax = 0;
        QElapsedTimer clock;
        clock.start();
        reader.restart();
        QElapsedTimer poll;
        poll.start();
        qint64 sent = 0;
        for (;;) {
            // Nothing else runs this thread's event loop, so the reader receives its datagrams
            // only while it is pumped here, in slices of up to 50 ms.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            if (poll.elapsed() < 1000)
                continue;
            poll.restart();
            rssMax = qMax(rssMax, residentKb());
            // Taken at the first poll past 60 s. It stays -1 in a run shorter than a minute.
            if (rssAfterMinute < 0 && clock.elapsed() >= 60000)
                rssAfterMinute = residentKb();
            sent = device.measurementsSent();
            // Stops once every measurement is sent, or at the time limit of measurements / 5 s
            // plus 120 s (3720 s for 18000). The 1000LL keeps the millisecond product in 64 bits.
            if (sent >= measurements || clock.elapsed() > (measurements / 5 + 120) * 1000LL)
                break;
        }
        // Two more seconds of events let the datagrams still in flight reach the reader before its
        // counters are read.
        const QDeadlineTimer drain(2000);
        while (!drain.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // The recorded time includes the two-second drain.
        state.SetIterationTime(clock.elapsed() / 1000.0);
        state.counters["measurements"] = double(sent);
        state.counters["sweeps"] = double(sweeps);
        state.counters["datagrams_sent"] = double(device.datagramsSent());
        state.counters["datagrams_accepted"] = double(reader.acceptedPackets());
        state.counters["datagrams_dropped_by_system"] = double(reader.systemDroppedDatagrams());
        state.counters["rss_1min_kB"] = double(rssAfterMinute);
        state.counters["rss_end_kB"] = double(residentKb());
        state.counters["rss_max_kB"] = double(rssMax);
    }
}

} // namespace

// Wall-clock, as the Python side measures.
BENCHMARK(BM_TarskMeasurement)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TarskSweepAssembly)->UseRealTime()->Unit(benchmark::kMillisecond);
// Three Python runs, each timed by the script itself.
BENCHMARK(BM_PythonDecoder)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
// The soak runs once and reports in seconds.
BENCHMARK(BM_TarskSoak)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    // Created before any benchmark, because the readers are QObjects and the soak pumps this
    // application's events.
    QCoreApplication app(argc, argv);
    tuneHeapForSpectra(); // as the program does
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
