// The live curve view at its design load: a 1600 x 900 offscreen
// PowerWavelength fed 8 channels of 20001 points and 320 sensors, every
// channel checked and both groups of sensor items shown; and the same view
// with its curves alone (no sensor records). One run redraws
// the view 10 times a second (twice its own tick) for VARNEX_BENCH_SECONDS
// (default 60) of wall time, in dB and in linear mode, with a fresh channel
// and sensor vector before each redraw as a live acquisition delivers them.
// The yardstick is a plain QCustomPlot of the same size with 8 curves on
// the same shared containers, refitted and replotted alike; with sensors it
// also shows the same nine items per sensor as library items (rectangle,
// lines, ellipse, text) with the same pens, brushes, texts and font, made
// once and moved every redraw, the band and the lines along the axes drawn
// without smoothing as the view draws them.
// Reported:
// busy_pct, the GUI thread's CPU time over wall time, and ms_per_redraw,
// its CPU time per redraw. The channel tree names the channels from a
// configuration database of one 8-channel interrogator, as in the program.
#include "tests/config/configfixture.h"
#include "views/colornames.h"
#include "views/osatracer.h"
#include "views/powerwavelength.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QToolButton>

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <functional>

namespace {

constexpr int channelCount = 8;
constexpr int pointsPerChannel = 20001;
constexpr double firstNm = 1500.0;
constexpr double stepNm = 0.005;
constexpr int sensorCount = 320;
constexpr int sensorsPerChannel = sensorCount / channelCount;
constexpr double windowNm = 100.0 / sensorsPerChannel;
constexpr int redrawIntervalMs = 100;

int runSeconds()
{
    const int seconds = qEnvironmentVariableIntValue("VARNEX_BENCH_SECONDS");
    return seconds > 0 ? seconds : 60;
}

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

double peakCentre(int sensor, int delivery)
{
    return firstNm + windowNm * (sensor + 0.5) + 0.2 * std::sin(0.3 * delivery + sensor);
}

// Two deliveries of the same 8 channels with the peaks moved, handed out in
// turn so the curves always change containers.
struct Feed
{
    ChannelsVector vectors[2];
    SensorDefVector sensors[2];

    explicit Feed(const QVector<int> &channelIds)
    {
        for (int d = 0; d < 2; ++d) {
            for (int c = 0; c < channelCount; ++c) {
                ChannelSensors channel;
                channel.intChannelId = channelIds.at(c);
                channel.points = QSharedPointer<QCPGraphDataContainer>::create();
                QVector<QCPGraphData> points(pointsPerChannel);
                for (int i = 0; i < pointsPerChannel; ++i) {
                    const double key = firstNm + i * stepNm;
                    const int sensor
                            = std::min(int((key - firstNm) / windowNm), sensorsPerChannel - 1);
                    const double x = (key - peakCentre(sensor, d)) / 0.1;
                    points[i] = QCPGraphData(key, -60.0 + 3 * c + 40.0 * std::exp(-x * x));
                }
                channel.points->set(points, true);
                vectors[d].append(channel);
            }
            for (int s = 0; s < sensorCount; ++s) {
                const int local = s % sensorsPerChannel;
                const double centre = peakCentre(local, d);
                SensorDef sensor;
                sensor.intChannelId = channelIds.at(s / sensorsPerChannel);
                sensor.name = QStringLiteral("T%1").arg(s);
                sensor.wavelength = centre;
                sensor.value = 20.0 + 0.1 * s + d;
                sensor.bottom = firstNm + windowNm * local + 0.1;
                sensor.top = firstNm + windowNm * (local + 1) - 0.1;
                sensor.alertThreshold = -45.0;
                sensor.peakWavelength = centre;
                sensor.peakPower = -20.0;
                sensor.leftHalfWavelength = centre - 0.1;
                sensor.rightHalfWavelength = centre + 0.1;
                sensor.leftHalfPower = -23.0;
                sensor.rightHalfPower = -23.0;
                sensor.leftLobeWavelength = centre - 0.4;
                sensor.rightLobeWavelength = centre + 0.4;
                sensor.leftLobePower = -50.0;
                sensor.rightLobePower = -50.0;
                sensors[d].append(sensor);
            }
        }
    }
};

Feed &feed()
{
    static ConfigFixture db(QStringLiteral("bench_powerwavelength.sqlite"));
    static Feed instance = [] {
        const int version = db.addVersion();
        const int device = db.addDevice(version, QStringLiteral("Static"), channelCount);
        ConfigFixture::openDefaultConnection(QStringLiteral("bench_powerwavelength.sqlite"));
        return Feed(db.intChannelIds(device));
    }();
    return instance;
}

struct Run
{
    int redraws = 0;
    double cpuSeconds = 0;
    double wallSeconds = 0;
};

// Calls `redraw` every 100 ms for the run's wall time, in the event loop
// that also carries out the queued replots.
Run paced(const std::function<void(int)> &redraw)
{
    Run run;
    QEventLoop loop;
    QTimer pace;
    pace.setInterval(redrawIntervalMs);
    QObject::connect(&pace, &QTimer::timeout, [&] { redraw(run.redraws++); });
    QTimer::singleShot(runSeconds() * 1000, &loop, &QEventLoop::quit);
    QElapsedTimer wall;
    const double cpu = threadCpuSeconds();
    wall.start();
    pace.start();
    loop.exec();
    pace.stop();
    QCoreApplication::processEvents(); // the last queued replot
    run.cpuSeconds = threadCpuSeconds() - cpu;
    run.wallSeconds = wall.nsecsElapsed() * 1e-9;
    return run;
}

void report(benchmark::State &state, const Run &run)
{
    state.SetIterationTime(run.wallSeconds);
    state.counters["busy_pct"] = 100.0 * run.cpuSeconds / run.wallSeconds;
    state.counters["ms_per_redraw"] = 1000.0 * run.cpuSeconds / std::max(1, run.redraws);
    state.counters["redraws"] = run.redraws;
}

void BM_CurveView(benchmark::State &state)
{
    const bool linear = state.range(0) != 0;
    const bool withSensors = state.range(1) != 0;
    Feed &f = feed();
    const SensorDefVector noSensors;
    PowerWavelength view;
    view.resize(1600, 900);
    view.show();
    view.getDrawTimer()->stop(); // this run paces the redraws itself
    view.findChild<QCheckBox *>("checkBoxLinear")->setChecked(linear);
    view.channelsReceived(f.vectors[0]);
    view.sensorDefsReceived(withSensors ? f.sensors[0] : noSensors);
    view.processSensorDefs();
    view.processChannels();
    view.findChild<QToolButton *>("toolButtonSelectAll")->setChecked(true);
    view.findChild<QToolButton *>("toolButtonIntervals")->setChecked(true);
    view.findChild<QToolButton *>("toolButtonPeaksInfo")->setChecked(true);
    QCoreApplication::processEvents();

    for (auto _ : state) {
        const Run run = paced([&](int n) {
            view.channelsReceived(f.vectors[n % 2]);
            view.sensorDefsReceived(withSensors ? f.sensors[n % 2] : noSensors);
            view.processSensorDefs();
            view.processChannels();
        });
        report(state, run);
    }
    QCustomPlot *plot = view.tracer()->plot;
    if (plot->graphCount() != channelCount
        || plot->itemCount() != 2 + (withSensors ? 9 * sensorCount : 0))
        state.SkipWithError("the view does not show every curve and sensor item");
}

// One sensor's items on the plain plot, in the view's drawing order.
struct PlainSensorItems
{
    QCPItemRect *band;
    QCPItemLine *threshold;
    QCPItemStraightLine *found;
    QCPItemEllipse *circle;
    QCPItemLine *leftLobe;
    QCPItemLine *rightLobe;
    QCPItemLine *halfWidth;
    QCPItemStraightLine *peakLine;
    QCPItemText *text;

    PlainSensorItems(QCustomPlot *plot, const QColor &color)
        : band(new QCPItemRect(plot))
        , threshold(new QCPItemLine(plot))
        , found(new QCPItemStraightLine(plot))
        , circle(new QCPItemEllipse(plot))
        , leftLobe(new QCPItemLine(plot))
        , rightLobe(new QCPItemLine(plot))
        , halfWidth(new QCPItemLine(plot))
        , peakLine(new QCPItemStraightLine(plot))
        , text(new QCPItemText(plot))
    {
        const QPen pen(color, 0, Qt::SolidLine);
        QColor fill = color;
        fill.setAlpha(150);
        band->setPen(pen);
        band->setBrush(QBrush(fill, Qt::Dense7Pattern));
        for (QCPItemLine *line : {threshold, leftLobe, rightLobe})
            line->setPen(pen);
        found->setPen(pen);
        circle->setPen(pen);
        halfWidth->setPen(QPen(color, 0, Qt::DashLine));
        peakLine->setPen(QPen(color, 0, Qt::DashDotLine));
        for (QCPAbstractItem *item :
             std::initializer_list<QCPAbstractItem *>{band, threshold, found, peakLine})
            item->setAntialiased(false);
        for (QCPItemPosition *position : {circle->topLeft, circle->bottomRight, leftLobe->start,
                                          leftLobe->end, rightLobe->start, rightLobe->end})
            position->setType(QCPItemPosition::ptAbsolute);
        text->position->setTypeX(QCPItemPosition::ptPlotCoords);
        text->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
        text->setPositionAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        text->setFont(QFont(QApplication::font().family(), 10));
        text->setPen(QPen(color, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        text->setBrush(QBrush(QColor(255, 255, 255, 255)));
    }

    // The fixed-size marks in pixels, from the plot's ranges after refitting.
    void place(QCustomPlot *plot, const SensorDef &s)
    {
        const QCPRange values = plot->yAxis->range();
        band->topLeft->setCoords(s.bottom, values.upper + 0.2 * values.size());
        band->bottomRight->setCoords(s.top, values.lower - 0.2 * values.size());
        threshold->start->setCoords(s.bottom, s.alertThreshold);
        threshold->end->setCoords(s.top, s.alertThreshold);
        found->point1->setCoords(s.wavelength, 1);
        found->point2->setCoords(s.wavelength, 2);
        const auto pixel = [plot](double key, double value) {
            return QPointF(plot->xAxis->coordToPixel(key), plot->yAxis->coordToPixel(value));
        };
        const QPointF peak = pixel(s.peakWavelength.toDouble(), s.peakPower.toDouble());
        circle->topLeft->setCoords(peak - QPointF(5, 5));
        circle->bottomRight->setCoords(peak + QPointF(5, 5));
        const QPointF left = pixel(s.leftLobeWavelength.toDouble(), s.leftLobePower.toDouble());
        leftLobe->start->setCoords(left - QPointF(8, 0));
        leftLobe->end->setCoords(left + QPointF(8, 0));
        const QPointF right = pixel(s.rightLobeWavelength.toDouble(), s.rightLobePower.toDouble());
        rightLobe->start->setCoords(right - QPointF(8, 0));
        rightLobe->end->setCoords(right + QPointF(8, 0));
        halfWidth->start->setCoords(s.leftHalfWavelength.toDouble(), s.leftHalfPower.toDouble());
        halfWidth->end->setCoords(s.rightHalfWavelength.toDouble(), s.rightHalfPower.toDouble());
        peakLine->point1->setCoords(s.wavelength, 0);
        peakLine->point2->setCoords(s.wavelength, 1);
        text->position->setCoords(s.wavelength, 0.95);
        text->setText(s.name + QStringLiteral(":\n") + QString::number(s.wavelength, 'f', 4)
                      + QStringLiteral("\n") + QString::fromUtf8("Инж.значение:\n")
                      + QString::number(s.value, 'f', 4));
    }
};

void BM_PlainQCustomPlot(benchmark::State &state)
{
    const bool withSensors = state.range(0) != 0;
    Feed &f = feed();
    QCustomPlot plot;
    plot.resize(1600, 900);
    plot.show();
    for (int c = 0; c < channelCount; ++c)
        plot.addGraph();
    std::vector<PlainSensorItems> items;
    if (withSensors) {
        for (int s = 0; s < sensorCount; ++s)
            items.emplace_back(&plot, ColorNames::colorOf(s / sensorsPerChannel));
    }
    QCoreApplication::processEvents();

    for (auto _ : state) {
        const Run run = paced([&](int n) {
            const ChannelsVector &channels = f.vectors[n % 2];
            for (int c = 0; c < channelCount; ++c)
                plot.graph(c)->setData(channels.at(c).points);
            plot.rescaleAxes();
            plot.yAxis->scaleRange(1.1); // the view's 5 % value margins
            const SensorDefVector &sensors = f.sensors[n % 2];
            for (std::size_t s = 0; s < items.size(); ++s)
                items[s].place(&plot, sensors.at(int(s)));
            plot.replot(QCustomPlot::rpQueuedReplot);
        });
        report(state, run);
    }
}

BENCHMARK(BM_CurveView)
        ->ArgNames({"linear", "sensors"})
        ->Args({0, 1})
        ->Args({1, 1})
        ->Args({0, 0})
        ->Args({1, 0})
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
BENCHMARK(BM_PlainQCustomPlot)
        ->ArgName("sensors")
        ->Arg(1)
        ->Arg(0)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);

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
