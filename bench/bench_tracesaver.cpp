// The trace recorder through its real worker thread: 8 channels x 20001
// points, BIN and CSV, paced at 10 Hz for 60 s and then flat out (a push
// every millisecond for 10 s, far above what the disk takes), with the
// files written, the drops and the pushData latency (p99); then the
// worker's write of one file by itself. Beside it the same bytes written by
// plain fopen/fwrite/fclose and by dd, one file each, the BIN file made
// from the points by hand in C, and the bare read of the points that any
// conversion must make, all in wall time.
//
// The recorder's runs and its write come twice: as the recorder commits a
// file now (the partial file renamed over an older one of the name) and,
// through the writer's rename seam, as it did before (the older file
// unlinked first, which left the name empty until the rename). The names
// repeat every 32 files, so every rename after the first 32 replaces a
// file: the case where the two differ.
#include "modules/tracesaver/tracesaver.h"
#include "views/tracefiles.h"

#include <benchmark/benchmark.h>
#include <qcustomplot.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int channelCount = 8;
constexpr int pointCount = 20001;
// File names cycle through this many times, so the disk holds at most
// this many files of a run.
constexpr int distinctNames = 32;
const QDateTime baseTime(QDate(2024, 1, 2), QTime(3, 4, 5));

// The commit as the recorder made it before: the older file of the name
// unlinked, then the rename, which no longer replaces anything. Installed
// for the benchmark's scope when `unlinkFirst` is set.
class CommitPath
{
public:
    explicit CommitPath(bool unlinkFirst)
    {
        if (unlinkFirst) {
            SpectrumFiles::setBeforeRenameHook([](const QString &, const QString &path) {
                return ::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT;
            });
        }
    }
    ~CommitPath() { SpectrumFiles::setBeforeRenameHook({}); }
    CommitPath(const CommitPath &) = delete;
    CommitPath &operator=(const CommitPath &) = delete;

    static const char *label(bool unlinkFirst)
    {
        return unlinkFirst ? " unlink, rename (before)" : " rename over (after)";
    }
};

ChannelsVector makeAcquisition()
{
    ChannelsVector channels;
    for (int c = 0; c < channelCount; ++c) {
        ChannelSensors channel;
        channel.points = QSharedPointer<QCPGraphDataContainer>::create();
        QVector<QCPGraphData> points(pointCount);
        for (int i = 0; i < pointCount; ++i)
            points[i] = QCPGraphData(1500.0 + 0.005 * i, -60.0 + 0.01 * ((i * 7 + c) % 5000));
        channel.points->set(points, true);
        channels.append(channel);
    }
    return channels;
}

const ChannelsVector &acquisition()
{
    static const ChannelsVector channels = makeAcquisition();
    return channels;
}

QStringList channelNames()
{
    QStringList names;
    for (int c = 0; c < channelCount; ++c)
        names.append(QStringLiteral("CH%1").arg(c + 1));
    return names;
}

// The bytes of one file as the recorder writes it.
QByteArray fileBytes(bool bin)
{
    if (bin)
        return SpectrumFiles::binSpectraBytes(acquisition());
    SpectrumFiles::CsvOptions options;
    options.keyPrecision = TraceSaver::numberPrecision;
    return SpectrumFiles::csvBytes(
            acquisition(), QStringList(QStringLiteral("Wavelength")) + channelNames(), options);
}

// Pushes an acquisition every `periodUs` for `seconds` into a recorder on
// its own thread, then aborts and waits until everything queued is written.
void runRecorder(benchmark::State &state, int periodUs, int seconds)
{
    const bool bin = state.range(0) != 0;
    const bool unlinkFirst = state.range(2) != 0;
    const CommitPath commitPath(unlinkFirst);
    QTemporaryDir dir;
    TraceSaverKeys::setValue(TraceSaverKeys::directory, dir.path());
    TraceSaverKeys::setValue(TraceSaverKeys::binFormat, bin);
    TraceSaverKeys::setValue(TraceSaverKeys::skipRate, 1);
    const qint64 fileSize = fileBytes(bin).size();

    for (auto _ : state) {
        TraceSaver saver;
        saver.restoreSettings();
        saver.setChannelsNames(channelNames());
        QThread worker;
        saver.moveToThread(&worker);
        QObject::connect(&worker, &QThread::started, &saver, &TraceSaver::mainLoop);
        QObject::connect(&saver, &TraceSaver::finished, &worker, &QThread::quit,
                         Qt::DirectConnection);
        int failures = 0; // counted in the worker thread, read after it ended
        QObject::connect(
                &saver, &VarnModule::userLogMessage, &saver,
                [&failures](const QString &, USR_LOG_LEVEL level) {
                    if (level == USR_LOG_ERROR)
                        ++failures;
                },
                Qt::DirectConnection);
        worker.start();
        saver.setWorking(true);

        ChannelsVector channels = acquisition();
        std::vector<double> latenciesUs;
        const Clock::time_point start = Clock::now();
        const Clock::time_point end = start + std::chrono::seconds(seconds);
        Clock::time_point next = start;
        int pushed = 0;
        while (next < end) {
            std::this_thread::sleep_until(next);
            for (ChannelSensors &channel : channels)
                channel.time = baseTime.addMSecs(pushed % distinctNames);
            const Clock::time_point before = Clock::now();
            saver.pushData(channels);
            latenciesUs.push_back(
                    std::chrono::duration<double, std::micro>(Clock::now() - before).count());
            ++pushed;
            next += std::chrono::microseconds(periodUs);
        }
        saver.abort();
        worker.wait();
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(elapsed);

        std::sort(latenciesUs.begin(), latenciesUs.end());
        const int written = pushed - saver.droppedCount() - failures;
        state.counters["pushed"] = pushed;
        state.counters["files"] = written;
        state.counters["drops"] = saver.droppedCount();
        state.counters["failures"] = failures;
        state.counters["files/s"] = written / elapsed;
        state.counters["MB/s"] = double(written) * fileSize / elapsed / 1e6;
        state.counters["push_p50_us"] = latenciesUs.at(latenciesUs.size() / 2);
        state.counters["push_p99_us"] = latenciesUs.at(latenciesUs.size() * 99 / 100);
        state.counters["push_max_us"] = latenciesUs.back();
    }
    state.SetLabel(std::string(bin ? "bin" : "csv") + CommitPath::label(unlinkFirst));
}

void BM_TraceSaverPaced10Hz(benchmark::State &state)
{
    runRecorder(state, 100000, int(state.range(1)));
}

void BM_TraceSaverFlatOut(benchmark::State &state)
{
    runRecorder(state, 1000, int(state.range(1)));
}

// The worker's own write of one acquisition, taken out of the queue: the
// bytes put together from the points, written beside the target and renamed
// onto it, so this is the recorder's throughput without the pacing above.
void BM_TraceSaverWrite(benchmark::State &state)
{
    const bool bin = state.range(0) != 0;
    const bool unlinkFirst = state.range(1) != 0;
    // A recording names every file afresh; a replay that starts over
    // writes its names again.
    const bool freshNames = state.range(2) != 0;
    const CommitPath commitPath(unlinkFirst);
    QTemporaryDir dir;
    TraceSaver saver;
    TraceQuantum item;
    item.channels = acquisition();
    item.settings.channelsNames = channelNames();
    item.format = bin ? TraceQuantum::Format::SpectrumBin : TraceQuantum::Format::SpectrumCsv;
    int index = 0;
    int failures = 0;
    for (auto _ : state) {
        item.fileName = dir.filePath(QStringLiteral("f%1").arg(index++ % distinctNames));
        if (freshNames) {
            state.PauseTiming();
            QFile::remove(item.fileName);
            state.ResumeTiming();
        }
        const bool written = bin ? saver.writeTraceQuantumBin(item) : saver.writeTraceQuantum(item);
        failures += written ? 0 : 1;
    }
    state.SetBytesProcessed(state.iterations() * fileBytes(bin).size());
    state.counters["files/s"]
            = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["failures"] = failures;
    state.SetLabel(std::string(bin ? "bin" : "csv") + CommitPath::label(unlinkFirst)
                   + (freshNames ? ", fresh names" : ", names repeat"));
}

// Only the BIN bytes put together from the points, without the file.
void BM_TraceSaverBinBytes(benchmark::State &state)
{
    const ChannelsVector &channels = acquisition();
    for (auto _ : state)
        benchmark::DoNotOptimize(SpectrumFiles::binSpectraBytes(channels));
    state.SetBytesProcessed(state.iterations() * fileBytes(true).size());
}

// The floor under any conversion: every point of the acquisition read once,
// as the conversion must (16 bytes of points per 4 bytes of file), and
// nothing written. The points outgrow the core's own cache, so this is how
// fast memory delivers them.
void BM_ReadPoints(benchmark::State &state)
{
    const ChannelsVector &channels = acquisition();
    constexpr size_t lanes = 8;
    const size_t words = 2 * size_t(pointCount) / lanes * lanes;
    for (auto _ : state) {
        // The bit patterns or-ed in independent lanes: no floating-point
        // order to keep and no chain through one register, so the loads
        // run as fast as memory delivers.
        quint64 lane[lanes] = {};
        for (const ChannelSensors &channel : channels) {
            const char *bytes = reinterpret_cast<const char *>(&*channel.points->constBegin());
            for (size_t i = 0; i < words; i += lanes) {
                for (size_t k = 0; k < lanes; ++k) {
                    quint64 word;
                    std::memcpy(&word, bytes + 8 * (i + k), sizeof word);
                    lane[k] |= word;
                }
            }
        }
        quint64 all = 0;
        for (quint64 bits : lane)
            all |= bits;
        benchmark::DoNotOptimize(all);
    }
    state.SetBytesProcessed(state.iterations() * channelCount * pointCount
                            * int64_t(sizeof(QCPGraphData)));
}

// The same bytes, one file per iteration, by the C library. A file of the
// name is removed first: rewriting a file in place makes ext4 push it to
// the disk at close, which would slow the peer down.
void BM_PlainFwrite(benchmark::State &state)
{
    const bool bin = state.range(0) != 0;
    const QByteArray bytes = fileBytes(bin);
    QTemporaryDir dir;
    int index = 0;
    for (auto _ : state) {
        const QByteArray path = QFile::encodeName(
                dir.filePath(QStringLiteral("f%1").arg(index++ % distinctNames)));
        std::remove(path.constData());
        std::FILE *file = std::fopen(path.constData(), "wb");
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file);
        std::fclose(file);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["files/s"]
            = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(bin ? "bin" : "csv");
}

// The BIN file by hand in C, the fastest plain form of the same work we
// know: the floats converted from the points into one buffer kept across
// files (the wavelengths and the first channel's powers in one pass, so
// each point is read once), written by one fwrite into a sibling file,
// which then is renamed over the target, as the recorder does. Both read 16 bytes of points per 4
// bytes written, which fwrite of ready bytes does not.
void BM_PlainConvertFwrite(benchmark::State &state)
{
    const ChannelsVector &channels = acquisition();
    QTemporaryDir dir;
    int index = 0;
    std::vector<char> bytes(1 + 4 * size_t(pointCount) * (channelCount + 1));
    auto put = [](char *to, float value) { std::memcpy(to, &value, sizeof value); };
    for (auto _ : state) {
        const QByteArray path = QFile::encodeName(
                dir.filePath(QStringLiteral("f%1").arg(index++ % distinctNames)));
        const QByteArray partial = path + ".part";
        bytes[0] = char(channelCount);
        char *const keys = bytes.data() + 1;
        char *const firstPowers = keys + 4 * pointCount;
        const QCPGraphData *first = &*channels.constFirst().points->constBegin();
        for (int i = 0; i < pointCount; ++i) {
            put(keys + 4 * i, float(first[i].key));
            put(firstPowers + 4 * i, float(first[i].value));
        }
        for (int c = 1; c < channelCount; ++c) {
            char *const powers = keys + 4 * size_t(pointCount) * (c + 1);
            const QCPGraphData *data = &*channels.at(c).points->constBegin();
            for (int i = 0; i < pointCount; ++i)
                put(powers + 4 * i, float(data[i].value));
        }
        std::FILE *file = std::fopen(partial.constData(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        std::rename(partial.constData(), path.constData());
    }
    if (QByteArray(bytes.data(), int(bytes.size())) != fileBytes(true))
        state.SkipWithError("the bytes differ from the recorder's");
    state.SetBytesProcessed(state.iterations() * fileBytes(true).size());
    state.counters["files/s"]
            = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel("bin");
}

// The same bytes copied by dd from a file, one process per file.
void BM_Dd(benchmark::State &state)
{
    const bool bin = state.range(0) != 0;
    const QByteArray bytes = fileBytes(bin);
    QTemporaryDir dir;
    QFile source(dir.filePath(QStringLiteral("source")));
    source.open(QIODevice::WriteOnly);
    source.write(bytes);
    source.close();
    int index = 0;
    for (auto _ : state) {
        const QString target = dir.filePath(QStringLiteral("f%1").arg(index++ % distinctNames));
        QProcess dd;
        dd.start(QStringLiteral("dd"),
                 {QStringLiteral("if=") + source.fileName(), QStringLiteral("of=") + target,
                  QStringLiteral("bs=4M"), QStringLiteral("status=none")});
        dd.waitForFinished();
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["files/s"]
            = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(bin ? "bin" : "csv");
}

} // namespace

// Arguments: format (0 CSV, 1 BIN), seconds, commit (0 as now, 1 as before).
BENCHMARK(BM_TraceSaverPaced10Hz)
        ->Args({1, 60, 0})
        ->Args({1, 60, 1})
        ->Args({0, 60, 0})
        ->Args({0, 60, 1})
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
BENCHMARK(BM_TraceSaverFlatOut)
        ->Args({1, 10, 0})
        ->Args({1, 10, 1})
        ->Args({0, 10, 0})
        ->Args({0, 10, 1})
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
// Arguments: format (0 CSV, 1 BIN), commit (0 as now, 1 as before), fresh
// names (0 names repeat, 1 no file of the name).
BENCHMARK(BM_TraceSaverWrite)
        ->Args({1, 0, 0})
        ->Args({1, 1, 0})
        ->Args({1, 0, 1})
        ->Args({1, 1, 1})
        ->Args({0, 0, 0})
        ->Args({0, 1, 0})
        ->Args({0, 0, 1})
        ->Args({0, 1, 1})
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TraceSaverBinBytes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPoints)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFwrite)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainConvertFwrite)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dd)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // AppSettings keeps its file beside the program.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
