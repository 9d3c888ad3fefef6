// The value-over-time chart at its design load: 200 sensors at 1 Hz in a
// 24 h window (17 M points), filled through the chart's own input slot and
// tick with synthetic acquisition times. BM_ChartTick times one tick with
// its redraw (points, window cut, extents, labels, replot); the yardstick
// BM_PlainTick feeds a plain QCustomPlot the same points with addData,
// removeBefore, rescaleAxes and replot. The *Hours runs go on ticking for
// six more simulated hours without redraws and report the resident memory
// at each hour: once the window is full it should stay flat.
#include "views/amplitudetime.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QFile>
#include <QRadioButton>
#include <QSpinBox>

#include <benchmark/benchmark.h>

#include <cmath>
#include <unistd.h>

namespace {

// A widget of the chart's form, by its object name.
template<class Widget>
Widget *part(const QWidget &chart, const char *name)
{
    auto *widget = chart.findChild<Widget *>(QLatin1String(name));
    Q_ASSERT(widget);
    return widget;
}

constexpr int sensorCount = 200;
constexpr int windowSeconds = 24 * 3600;
constexpr qint64 t0Ms = 1600000000000; // acquisition time of the first vector

double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * sysconf(_SC_PAGESIZE) / (1024.0 * 1024.0);
}

double value(int sensor, qint64 second)
{
    return sensor + 10 * std::sin(second * 0.001 + sensor) + 0.5 * std::sin(second * 0.37);
}

struct ChartLoad
{
    AmplitudeTime chart{false, {}, {}};
    QCustomPlot *plot = nullptr;
    SensorDefVector vector;
    qint64 second = 0;

    ChartLoad()
    {
        chart.resize(1280, 720);
        chart.show();
        plot = chart.findChild<QCustomPlot *>();
        part<QRadioButton>(chart, "radioButton_h")->click();
        part<QSpinBox>(chart, "spinBoxDur")->setValue(24);
        vector.resize(sensorCount);
        for (int i = 0; i < sensorCount; ++i) {
            SensorDef &def = vector[i];
            def.name = QStringLiteral("T%1").arg(i);
            def.useSwitch = i % 2;
            def.switchName = QStringLiteral("S1");
            def.switchChannelNumber = i % 8;
            def.intChannelNumber = i % 4;
            def.units = QStringLiteral("mm");
        }
        for (int s = 0; s < windowSeconds; ++s)
            tick();
    }

    void tick()
    {
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(t0Ms + second * 1000);
        for (int i = 0; i < sensorCount; ++i) {
            vector[i].value = value(i, second);
            vector[i].measureTime = time;
        }
        chart.sensorDefsReceived(vector);
        chart.processSensorDefs();
        ++second;
    }
};

struct PlainLoad
{
    QCustomPlot plot;
    qint64 second = 0;

    PlainLoad()
    {
        plot.resize(1280, 720);
        plot.show();
        for (int i = 0; i < sensorCount; ++i)
            plot.addGraph();
        for (int s = 0; s < windowSeconds; ++s)
            tick();
    }

    void tick()
    {
        const double key = t0Ms / 1000.0 + second;
        for (int i = 0; i < sensorCount; ++i) {
            QCPGraph *graph = plot.graph(i);
            graph->addData(key, value(i, second));
            graph->data()->removeBefore(key - windowSeconds);
        }
        ++second;
    }
};

// Built on first use and never destroyed: widgets must not outlive the
// application object at exit.
ChartLoad &chartLoad()
{
    static auto *load = new ChartLoad;
    return *load;
}

PlainLoad &plainLoad()
{
    static auto *load = new PlainLoad;
    return *load;
}

void BM_ChartTick(benchmark::State &state)
{
    ChartLoad &load = chartLoad();
    for (auto _ : state) {
        load.tick();
        load.plot->replot(QCustomPlot::rpImmediateRefresh);
    }
    state.counters["points"] = double(load.chart.records().at(0).graphData->size()) * sensorCount;
}

void BM_PlainTick(benchmark::State &state)
{
    PlainLoad &load = plainLoad();
    for (auto _ : state) {
        load.tick();
        load.plot.rescaleAxes();
        load.plot.replot(QCustomPlot::rpImmediateRefresh);
    }
    state.counters["points"] = double(load.plot.graph(0)->dataCount()) * sensorCount;
}

// Resident memory (MB) after each further simulated hour, relative to the
// full 24 h window.
template<class Load>
void runHours(benchmark::State &state, Load &load)
{
    for (auto _ : state) {
        const double full = residentMegabytes();
        for (int hour = 1; hour <= 6; ++hour) {
            for (int s = 0; s < 3600; ++s)
                load.tick();
            state.counters["growth_MB_h" + std::to_string(24 + hour)] = residentMegabytes() - full;
        }
    }
}

void BM_ChartHours(benchmark::State &state)
{
    runHours(state, chartLoad());
}

void BM_PlainHours(benchmark::State &state)
{
    runHours(state, plainLoad());
}

BENCHMARK(BM_ChartTick)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_PlainTick)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ChartHours)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_PlainHours)->Unit(benchmark::kSecond)->Iterations(1);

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
