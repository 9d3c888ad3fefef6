// The current-values tab under an acquisition's load: 5000 sensors on 40
// interrogator channels (10 of them behind 8-channel switches), a new vector
// at 10 Hz, the tab shown and refilling on its 200 ms tick. Each run reports
// the GUI thread's CPU time over the wall time (busy_pct) and the refills
// done. BM_InPlaceRefill runs the tab itself, which rewrites the cells while
// the rows stay the same; BM_RecreatingRefill runs the refill that deletes
// and recreates every row (tests/views/literalcurrentdata.h) on the same
// feed. Run under xvfb-run with QT_QPA_PLATFORM=xcb to paint for real;
// VARNEX_BENCH_SECONDS shortens the 30 s runs.
#include "tests/views/literalcurrentdata.h"
#include "views/sensorscurrentdata.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <time.h>

namespace {

constexpr int sensorCount = 5000;
constexpr int channelCount = 40;
constexpr int switchChannelCount = 8;
constexpr int feedIntervalMs = 100; // 10 Hz
constexpr int vectorCount = 10; // distinct vectors fed in turn

// Channels 1, 5, 9, ... carry a switch: the same rows modulo 8, so that the
// recreating refill, which files channels modulo 8, finds its switch rows.
bool switched(int channel)
{
    return channel % 8 == 1 || channel % 8 == 5;
}

ChannelsDefinition scheme()
{
    ChannelsDefinition channels;
    for (int c = 0; c < channelCount; ++c) {
        IntChannelDef def;
        def.id = 100 + c;
        def.number = c;
        if (switched(c)) {
            def.switchId = 1000 + c;
            def.switchName = QStringLiteral("S%1").arg(c);
            for (int j = 0; j < switchChannelCount; ++j) {
                ChannelDef channel;
                channel.number = j;
                def.switchChannels.append(channel);
            }
        }
        channels.append(def);
    }
    return channels;
}

QVector<SensorDefVector> vectors()
{
    QVector<SensorDefVector> result;
    for (int v = 0; v < vectorCount; ++v) {
        SensorDefVector vector(sensorCount);
        for (int i = 0; i < sensorCount; ++i) {
            SensorDef &def = vector[i];
            def.sensorId = i + 1;
            def.name = QStringLiteral("Sensor %1").arg(i + 1);
            def.intChannelNumber = i % channelCount;
            def.useSwitch = switched(def.intChannelNumber);
            def.switchChannelNumber = def.useSwitch ? (i / channelCount) % switchChannelCount : -1;
            def.units = QStringLiteral("°C");
            def.wavelength = (i + v) % 97 == 0 ? def.errorValue : 1530.0 + (i % 40) + v * 0.001;
            def.value = (i + v) % 89 == 0 ? qQNaN() : 20.0 + i * 0.01 + v * 0.1;
            def.power = -10.0 - v * 0.01;
            def.measureTime = QDateTime::fromMSecsSinceEpoch(1600000000000 + v * feedIntervalMs);
            if (i % 2) {
                def.leftHalfWavelength = 1549.9;
                def.rightHalfWavelength = 1550.1 + v * 0.001;
            }
            if (i % 3) {
                def.peakPower = -3.0;
                def.leftLobePower = -20.0;
                def.rightLobePower = -21.0 + v * 0.01;
            }
        }
        result.append(vector);
    }
    return result;
}

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

int runSeconds()
{
    const int seconds = qEnvironmentVariableIntValue("VARNEX_BENCH_SECONDS");
    return seconds > 0 ? seconds : 30;
}

// Feeds `view` at 10 Hz for the run's length with the event loop running,
// as the acquisition thread would; reports the GUI thread's busy share.
template<class View>
void feed(benchmark::State &state, View &view, int &refills)
{
    const QVector<SensorDefVector> inputs = vectors();
    view.resize(1280, 900);
    view.show();
    view.sensorDefsReceived(inputs.first());
    QApplication::processEvents();
    for (auto _ : state) {
        int next = 0;
        QTimer feeder;
        feeder.setInterval(feedIntervalMs);
        QObject::connect(&feeder, &QTimer::timeout,
                         [&] { view.sensorDefsReceived(inputs.at(next++ % inputs.size())); });
        QEventLoop loop;
        QTimer::singleShot(runSeconds() * 1000, &loop, &QEventLoop::quit);
        QObject::connect(view.getDrawTimer(), &QTimer::timeout, &loop, [&refills] { ++refills; });
        QElapsedTimer wall;
        const double cpu0 = threadCpuSeconds();
        wall.start();
        feeder.start();
        loop.exec();
        const double cpu = threadCpuSeconds() - cpu0;
        state.counters["busy_pct"] = 100.0 * cpu / (wall.nsecsElapsed() * 1e-9);
        state.counters["refills"] = refills;
    }
}

void BM_InPlaceRefill(benchmark::State &state)
{
    SensorsCurrentData tab;
    tab.setChannelModel(scheme());
    tab.setRefillEnabled(true);
    int refills = 0;
    feed(state, tab, refills);
}

void BM_RecreatingRefill(benchmark::State &state)
{
    LiteralCurrentData tab;
    tab.setChannelModel(scheme());
    tab.refillEnabled = true;
    int refills = 0;
    feed(state, tab, refills);
}

BENCHMARK(BM_InPlaceRefill)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_RecreatingRefill)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
