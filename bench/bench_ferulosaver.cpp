// The scheduled export's pushData, called by the acquisition's thread for
// every vector of results: 1000 sensors (at 100 Hz, 10 ms apart). Inside a
// keeping window it keeps a copy of every record under the module's lock;
// the reference is a plain QHash<int, SensorDef> fill of the same records.
// Outside a window it only takes the lock and tests the window.
#include "configfixture.h"
#include "modules/ferulosaver/ferulosaver.h"

#include <QCoreApplication>
#include <QFile>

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
