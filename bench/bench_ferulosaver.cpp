// The scheduled export's pushData, called by the acquisition's thread for
// every vector of results: 1000 sensors (at 100 Hz, 10 ms apart). Inside a
// keeping window it keeps a copy of every record under the module's lock;
// the reference is a plain QHash<int, SensorDef> fill of the same records.
// Outside a window it only takes the lock and tests the window.
//
// Writing one block of those 1000 sensors into a day file that already
// holds 23 blocks: the plain append (open, one write, close) against the
// day file's append, which first reads back the file's tail to learn what
// it holds. A run's first append to the file also writes every byte the
// file holds again before its sync (argument pair x/1 below is a later
// append of the same run, x/0 a run's first); so does the check a restart
// makes when the block is already there. The day file's forms run with the
// sync of each block to the disk (first argument 1, as the program runs) and
// without it (0), side by side; the sync's cost is the disk's, so the figure
// holds for the disk of the temporary folder.
#include "configfixture.h"
#include "modules/ferulosaver/ferulodayfile.h"
#include "modules/ferulosaver/ferulosaver.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int sensorCount = 1000;

SensorDefVector records()
{
    SensorDefVector vector;
    const QDateTime time = QDateTime::currentDateTime();
    for (int i = 0; i < sensorCount; ++i) {
        SensorDef sensor;
        sensor.sensorId = i + 1;
        sensor.name = QStringLiteral("T%1").arg(i + 1);
        sensor.serialNum = QStringLiteral("SN%1").arg(100000 + i);
        sensor.units = QStringLiteral("°C");
        sensor.value = 20.0 + i * 0.001;
        sensor.wavelength = 1530.0 + i * 0.01;
        sensor.measureTime = time;
        sensor.peakWavelength = sensor.wavelength;
        sensor.peakPower = -20.0;
        vector.append(sensor);
    }
    return vector;
}

// A working module whose version has one export time `offsetSec` from now
// (on the system clock). The database is made once, with one version per
// offset asked for, and stays open as the default connection.
std::unique_ptr<FeruloSaver> saverWithEntryIn(int offsetSec)
{
    static const QString path = QStringLiteral("bench_ferulosaver.sqlite");
    static ConfigFixture db(path);
    static const bool opened = ConfigFixture::openDefaultConnection(path);
    Q_UNUSED(opened);
    const int version = db.addVersion();
    db.exec(QStringLiteral("INSERT INTO feruloschedule (scheduletime, fk_version) VALUES (?, ?)"),
            {QTime::currentTime().addSecs(offsetSec).toString(QStringLiteral("HH:mm:ss")),
             version});
    auto saver = std::make_unique<FeruloSaver>();
    saver->setVersion(version);
    saver->setWorking(true);
    return saver;
}

void BM_HashFill(benchmark::State &state)
{
    const SensorDefVector data = records();
    QHash<int, SensorDef> kept;
    for (auto _ : state) {
        for (const SensorDef &sensor : data)
            kept.insert(sensor.sensorId, sensor);
        benchmark::DoNotOptimize(kept);
    }
    state.SetItemsProcessed(state.iterations() * sensorCount);
}
BENCHMARK(BM_HashFill)->Unit(benchmark::kMicrosecond);

void BM_PushInsideWindow(benchmark::State &state)
{
    const SensorDefVector data = records();
    // Due in two minutes: inside the default 300 s keeping window.
    auto saver = saverWithEntryIn(120);
    for (auto _ : state)
        saver->pushData(data);
    state.SetItemsProcessed(state.iterations() * sensorCount);
}
BENCHMARK(BM_PushInsideWindow)->Unit(benchmark::kMicrosecond);

void BM_PushOutsideWindow(benchmark::State &state)
{
    const SensorDefVector data = records();
    auto saver = saverWithEntryIn(-3600);
    for (auto _ : state)
        saver->pushData(data);
}
BENCHMARK(BM_PushOutsideWindow)->Unit(benchmark::kMicrosecond);

constexpr int earlierBlocks = 23;

QVector<FeruloDayFile::Line> dayBlock(const QByteArray &stamp)
{
    QVector<FeruloDayFile::Line> block;
    for (int i = 0; i < sensorCount; ++i) {
        FeruloDayFile::Line line;
        line.name = "T" + QByteArray::number(i + 1);
        line.text = line.name + '\t' + stamp + '\t' + QByteArray::number(20.0 + i * 0.001, 'f', 3)
                + "\t00" + FeruloDayFile::lineEnd;
        block.append(line);
    }
    return block;
}

QByteArray blockBytes(const QVector<FeruloDayFile::Line> &block)
{
    QByteArray bytes;
    for (const FeruloDayFile::Line &line : block)
        bytes += line.text;
    return bytes;
}

QByteArray stampAt(int hour)
{
    return QStringLiteral("03.03.2026 %1.00.00").arg(hour, 2, 10, QLatin1Char('0')).toUtf8();
}

// A day file holding the blocks of 00:00 to 22:00; returns its size.
qint64 fillDayFile(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    for (int hour = 0; hour < earlierBlocks; ++hour)
        file.write(blockBytes(dayBlock(stampAt(hour))));
    return file.size();
}

void truncateTo(const QString &path, qint64 size)
{
    QFile file(path);
    file.open(QIODevice::ReadWrite);
    file.resize(size);
}

// The earlier write path: open in append mode, one write, check, close.
void BM_BlockAppendPlain(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("2026.03.03.txt"));
    const qint64 size = fillDayFile(path);
    const QByteArray bytes = blockBytes(dayBlock(stampAt(23)));
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
        const qint64 formerSize = file.size();
        const bool complete = file.write(bytes) == bytes.size() && file.flush()
                && file.size() == formerSize + bytes.size();
        benchmark::DoNotOptimize(complete);
        file.close();
        state.PauseTiming();
        truncateTo(path, size);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * sensorCount);
}
BENCHMARK(BM_BlockAppendPlain)->Unit(benchmark::kMicrosecond);

// The day file's own sync, or none for argument 0.
FeruloDayFile::Sync syncOf(const benchmark::State &state)
{
    if (state.range(0) != 0)
        return {};
    return [](QFileDevice &) { return QString(); };
}

void BM_BlockAppendChecked(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("2026.03.03.txt"));
    const qint64 size = fillDayFile(path);
    const QByteArray stamp = stampAt(23);
    const QVector<FeruloDayFile::Line> block = dayBlock(stamp);
    const FeruloDayFile::Sync sync = syncOf(state);
    for (auto _ : state) {
        FeruloDayFile file(path);
        file.setSync(sync);
        // A later append of a run knows the file synced up to its end.
        if (state.range(1) != 0)
            file.setUnsyncedFrom(-1);
        if (file.appendBlock(stamp, block) != FeruloDayFile::Outcome::Appended)
            state.SkipWithError("block not appended");
        state.PauseTiming();
        truncateTo(path, size);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * sensorCount);
}
BENCHMARK(BM_BlockAppendChecked)
        ->Args({0, 0})
        ->Args({0, 1})
        ->Args({1, 0})
        ->Args({1, 1})
        ->Unit(benchmark::kMicrosecond);

// A restart within the block's minute: the whole block is read back and,
// as at every run's first append, the file's bytes are written again in
// place before the sync; no record is added.
void BM_BlockRestartHeld(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("2026.03.03.txt"));
    fillDayFile(path);
    const QByteArray stamp = stampAt(earlierBlocks - 1);
    const QVector<FeruloDayFile::Line> block = dayBlock(stamp);
    const FeruloDayFile::Sync sync = syncOf(state);
    for (auto _ : state) {
        FeruloDayFile file(path);
        file.setSync(sync);
        if (file.appendBlock(stamp, block) != FeruloDayFile::Outcome::AlreadyHeld)
            state.SkipWithError("block not found");
    }
    state.SetItemsProcessed(state.iterations() * sensorCount);
}
BENCHMARK(BM_BlockRestartHeld)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ConfigFixture::closeDefaultConnection();
    QFile::remove(QStringLiteral("bench_ferulosaver.sqlite"));
    return 0;
}
