// The FFT tab's GUI-thread work: one update tick of 100 sensors whose curves
// hold 24 h of spectrum maxima (transforms, histories, the plot's update
// without the queued redraw), the transforms alone, and the numpy reference
// on the same series (bench_ffttick.py, run by this program), side by
// side; the redraw of such a day-old plot beside a plain QCustomPlot's. Then
// the periodic exports of 10 sensors at N = 65536.
#include "configfixture.h"
#include "views/fft.h"
#include "views/fftgraph.h"

#include <benchmark/benchmark.h>
#include <qcustomplot.h>

#include <QApplication>
#include <QComboBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QToolButton>

#include <chrono>
#include <cmath>
#include <map>

namespace {

constexpr int sensorCount = 100;
constexpr int historySeconds = 24 * 3600;
constexpr int exportSensors = 10;
constexpr int exportPoints = 65536;

// The same series as the numpy script: sin(0.01 j (s + 1)) + 0.001 s.
double value(int sensor, int j)
{
    return std::sin(0.01 * j * (sensor + 1)) + 0.001 * sensor;
}

// Sensors of a configuration, so that the graph tree lists and checks them
// and the exports include them.
QVector<int> sensorIds;

void makeConfiguration(ConfigFixture &db)
{
    const int version = db.addVersion();
    const int device = db.addDevice(version, QStringLiteral("Static"), 4);
    const QVector<int> channels = db.intChannelIds(device);
    ConfigFixture::Sensor sensor;
    for (int s = 0; s < sensorCount; ++s) {
        sensor.name = QStringLiteral("S%1").arg(s);
        sensor.intChannelId = channels[s % channels.size()];
        sensorIds << db.addSensor(version, sensor);
    }
}

void feed(Fft &tab, int sensors, int n)
{
    SensorDefVector batch(sensors);
    for (int j = 0; j < n; ++j) {
        for (int s = 0; s < sensors; ++s) {
            batch[s].sensorId = sensorIds[s];
            batch[s].value = value(s, j);
            batch[s].wavelength = 1550.0 + value(s, j) / 100;
        }
        tab.addValues(batch);
    }
}

std::unique_ptr<Fft> runningTab()
{
    auto tab = std::make_unique<Fft>();
    tab->findChild<QToolButton *>(QStringLiteral("toolButton_startstop"))->click();
    return tab;
}

void BM_Tick(benchmark::State &state)
{
    const int n = int(state.range(0));
    auto tab = runningTab();
    feed(*tab, sensorCount, 1);
    for (const auto &record : tab->records()) {
        record->fftData->maxima = QVector<double>(historySeconds, 0.5);
        record->fftData->values.clear();
    }
    // Two ticks draw the histories whole and let the containers grow once;
    // the ticks measured then append one maximum per curve, as a running
    // tab does (a container grows again only when it doubles).
    for (int warmUp = 0; warmUp < 2; ++warmUp) {
        feed(*tab, sensorCount, n);
        tab->update();
    }
    for (auto _ : state) {
        state.PauseTiming();
        feed(*tab, sensorCount, n);
        state.ResumeTiming();
        tab->update(); // the plot updates through updateGraphs
    }
    state.counters["points/curve"] = double(tab->records()[0]->fftData->maxima.size());
}

// A day (and four) of the running tab from its start, compressed: 100 sensors, one
// sample each per tick, every tick updating the plot of the histories. The
// worst tick and the ticks over 50 ms are what the operator would notice;
// the histories' growth happens inside this day.
void BM_DayOfTicks(benchmark::State &state)
{
    const int ticks = int(state.range(0));
    for (auto _ : state) {
        auto tab = runningTab();
        double worstMs = 0;
        int slowTicks = 0;
        for (int t = 0; t < ticks; ++t) {
            feed(*tab, sensorCount, 1);
            const auto start = std::chrono::steady_clock::now();
            tab->update();
            const double ms = std::chrono::duration<double, std::milli>(
                                      std::chrono::steady_clock::now() - start)
                                      .count();
            worstMs = std::max(worstMs, ms);
            slowTicks += ms > 50 ? 1 : 0;
        }
        state.counters["worst_tick_ms"] = worstMs;
        state.counters["ticks_over_50ms"] = slowTicks;
        state.counters["points/curve"] = double(tab->records()[0]->fftData->maxima.size());
    }
}

// A day of histories (100 curves of 86,400 maxima, every curve shown) redrawn
// on a shown 1600 x 900 tab: the FFT plot's own replot, and the yardstick, a
// plain QCustomPlot of the same size drawing the same histories with its
// own curves (QCPGraph's adaptive sampling).
std::unique_ptr<Fft> dayOldTab()
{
    auto tab = runningTab();
    tab->resize(1600, 900);
    tab->show();
    feed(*tab, sensorCount, 1);
    for (std::size_t s = 0; s < tab->records().size(); ++s) {
        QVector<double> &maxima = tab->records()[s]->fftData->maxima;
        maxima.resize(historySeconds);
        for (int j = 0; j < historySeconds; ++j)
            maxima[j] = value(int(s), j);
        tab->records()[s]->fftData->values.clear();
    }
    // A tick of new samples appends a maximum to each and draws them.
    feed(*tab, sensorCount, 1000);
    tab->update();
    QCustomPlot *plot = tab->plot()->plot();
    for (int i = 0; i < plot->graphCount(); ++i)
        plot->graph(i)->setVisible(true);
    plot->rescaleAxes();
    return tab;
}

void BM_DayRedraw(benchmark::State &state)
{
    auto tab = dayOldTab();
    QCustomPlot *plot = tab->plot()->plot();
    plot->replot(QCustomPlot::rpImmediateRefresh);
    for (auto _ : state)
        plot->replot(QCustomPlot::rpImmediateRefresh);
    state.counters["curves"] = plot->graphCount();
    state.counters["points/curve"] = plot->graphCount() ? plot->graph(0)->dataCount() : 0;
}

void BM_PlainDayRedraw(benchmark::State &state)
{
    QCustomPlot plot;
    plot.resize(1600, 900);
    plot.show();
    QVector<double> keys(historySeconds);
    for (int j = 0; j < historySeconds; ++j)
        keys[j] = j;
    for (int s = 0; s < sensorCount; ++s) {
        QVector<double> values(historySeconds);
        for (int j = 0; j < historySeconds; ++j)
            values[j] = value(s, j);
        plot.addGraph()->setData(keys, values, true);
    }
    plot.rescaleAxes();
    plot.replot(QCustomPlot::rpImmediateRefresh);
    for (auto _ : state)
        plot.replot(QCustomPlot::rpImmediateRefresh);
    state.counters["curves"] = plot.graphCount();
}

// What numpy is compared with: the spectra and maxima of one tick.
void BM_TransformsOnly(benchmark::State &state)
{
    const int n = int(state.range(0));
    auto tab = runningTab();
    feed(*tab, sensorCount, 1);
    tab->plot()->clear(); // the records stay; nothing is drawn
    for (auto _ : state) {
        state.PauseTiming();
        feed(*tab, sensorCount, n);
        state.ResumeTiming();
        tab->update();
    }
}

// numpy's seconds per tick for each n, from one run of the script.
std::map<int, double> numpyTimes()
{
    static std::map<int, double> times;
    if (!times.empty())
        return times;
    QProcess script;
    script.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(BENCH_SOURCE_DIR "/bench_ffttick.py"), "997", "1000", "10007"});
    script.waitForFinished(-1);
    for (const QByteArray &line : script.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 2)
            times[fields[0].toInt()] = fields[1].toDouble();
    }
    return times;
}

void BM_NumpyRfft(benchmark::State &state)
{
    const auto times = numpyTimes();
    const auto it = times.find(int(state.range(0)));
    if (it == times.end()) {
        state.SkipWithError("python3-numpy is missing");
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(it->second);
}

// One period of an export of 10 sensors with N samples buffered each: the
// GUI thread's part, or (whole) until the file is written.
template<void (Fft::*exportTo)(QString), bool whole>
void BM_Export(benchmark::State &state)
{
    QTemporaryDir dir;
    auto tab = runningTab();
    tab->setDataCount(exportPoints);
    tab->setFrequency(1000);
    feed(*tab, exportSensors, exportPoints);
    for (auto _ : state) {
        ((*tab).*exportTo)(dir.filePath(QStringLiteral("export.csv")));
        if (!whole)
            state.PauseTiming();
        tab->waitForExports();
        if (!whole)
            state.ResumeTiming();
    }
}

BENCHMARK(BM_Tick)->Arg(997)->Arg(1000)->Arg(10007)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DayOfTicks)
        ->Arg(historySeconds)
        ->Arg(4 * historySeconds)
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
BENCHMARK(BM_DayRedraw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainDayRedraw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TransformsOnly)->Arg(997)->Arg(1000)->Arg(10007)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumpyRfft)
        ->Arg(997)
        ->Arg(1000)
        ->Arg(10007)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Export, &Fft::exportToCsv, false)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Export, &Fft::exportToCsv, true)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Export, &Fft::exportParamsToCsv, false)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString dbPath = dir.filePath(QStringLiteral("fft.sqlite"));
    {
        ConfigFixture db(dbPath);
        makeConfiguration(db);
        if (!db.error().isEmpty())
            qFatal("configuration: %s", qPrintable(db.error()));
    }
    ConfigFixture::openDefaultConnection(dbPath);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    ConfigFixture::closeDefaultConnection();
    return 0;
}
