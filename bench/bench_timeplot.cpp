// The value-over-time plot at its design load: 200 curves of 86 400 points
// (a day at 1 Hz, 17 M points) in a 1280 x 720 plot. One iteration is one
// chart tick: every curve gains a point at its end and drops its oldest
// (the moving window), then the plot refits and redraws offscreen.
// Spectrum refits with reload() (a refit with the extents recomputed) and
// replots; the yardstick is a plain QCustomPlot holding the same curves on
// the same point containers, with rescaleAxes() and the same 5 % value
// margin before its replot. Both runs check that they end on the same axis
// ranges. bytes_per_point is the resident memory the points took, measured
// while filling.
#include "views/timeplot.h"

#include <QApplication>
#include <QFile>

#include <benchmark/benchmark.h>

#include <cmath>
#include <unistd.h>

namespace {

constexpr int curveCount = 200;
constexpr int pointsPerCurve = 86400;
constexpr double t0 = 1.6e9; // seconds since the epoch

double residentBytes()
{
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * sysconf(_SC_PAGESIZE);
}

struct Plots
{
    Spectrum spectrum;
    QCustomPlot plain;
    QCustomPlot *spectrumPlot = nullptr;
    double bytesPerPoint = 0;
    double nextKey = t0 + pointsPerCurve;

    Plots()
    {
        spectrum.resize(1280, 720);
        plain.resize(1280, 720);
        spectrum.setLegendVisible(false);
        spectrum.show();
        plain.show();
        spectrumPlot = spectrum.findChild<QCustomPlot *>();

        const double before = residentBytes();
        for (int c = 0; c < curveCount; ++c) {
            QCPGraph *curve = spectrum.add(false);
            QVector<QCPGraphData> points(pointsPerCurve);
            for (int i = 0; i < pointsPerCurve; ++i)
                points[i] = QCPGraphData(t0 + i, value(c, i));
            curve->data()->add(points, true);
            plain.addGraph()->setData(curve->data());
        }
        spectrum.reload();
        bytesPerPoint = (residentBytes() - before) / (double(curveCount) * pointsPerCurve);
    }

    static double value(int curve, int i)
    {
        return curve + 10 * std::sin(i * 0.001 + curve) + 0.5 * std::sin(i * 0.37);
    }

    // One tick of the chart's moving window on the shared containers.
    void tick()
    {
        const int i = int(nextKey - t0);
        for (int c = 0; c < curveCount; ++c) {
            QCPGraph *curve = spectrumPlot->graph(c);
            curve->data()->add(QCPGraphData(nextKey, value(c, i)));
            curve->data()->removeBefore(nextKey - pointsPerCurve + 1);
        }
        nextKey += 1;
    }
};

bool sameRanges(QCustomPlot &a, QCustomPlot &b)
{
    const auto close = [](const QCPRange &r, const QCPRange &s) {
        return qFuzzyCompare(r.lower, s.lower) && qFuzzyCompare(r.upper, s.upper);
    };
    return close(a.xAxis->range(), b.xAxis->range()) && close(a.yAxis->range(), b.yAxis->range());
}

void refitPlain(QCustomPlot &plot)
{
    plot.rescaleAxes();
    plot.yAxis->scaleRange(1.1); // the 5 % margin on each side
}

void spectrumRefitRedraw(benchmark::State &state, Plots &p)
{
    for (auto _ : state) {
        state.PauseTiming();
        p.tick();
        state.ResumeTiming();
        p.spectrum.reload();
        p.spectrumPlot->replot(QCustomPlot::rpImmediateRefresh);
    }
    refitPlain(p.plain);
    if (!sameRanges(*p.spectrumPlot, p.plain))
        state.SkipWithError("axis ranges differ from the plain plot's");
    state.counters["bytes_per_point"] = p.bytesPerPoint;
}

void plainRefitRedraw(benchmark::State &state, Plots &p)
{
    for (auto _ : state) {
        state.PauseTiming();
        p.tick();
        state.ResumeTiming();
        refitPlain(p.plain);
        p.plain.replot(QCustomPlot::rpImmediateRefresh);
    }
    p.spectrum.reload();
    if (!sameRanges(*p.spectrumPlot, p.plain))
        state.SkipWithError("axis ranges differ from Spectrum's");
    state.counters["bytes_per_point"] = p.bytesPerPoint;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The plots are widgets: they must go before the application does.
    Plots p;
    benchmark::RegisterBenchmark("BM_SpectrumRefitRedraw",
                                 [&p](benchmark::State &state) { spectrumRefitRedraw(state, p); })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(3.0);
    benchmark::RegisterBenchmark("BM_PlainQCustomPlotRefitRedraw",
                                 [&p](benchmark::State &state) { plainRefitRedraw(state, p); })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(3.0);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
