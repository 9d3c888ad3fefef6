// The GUI thread's responsiveness over a time-compressed day of the program
// with every live view open.
//
// The main window is built as the program builds it, on a configuration of
// one "Static" interrogator (4 channels, 10 Hz, 8 sensors per channel, a
// health-flag address per sensor), with health supervision on (the status
// strip in the main splitter). Start on the tool bar runs the real
// acquisition (builder, reader, processing chain) against a fake interrogator
// in a thread of its own that streams whole spectra (4 x 20001 points) every
// 100 ms: the curve view, the current-values table and the supervisor take
// every spectrum and value vector through the connections the window makes.
// The FFT tab is opened and started. The main window is 1920 x 1080; the
// spectrum view's and the value chart's docks float beside it at 1600 x 900,
// and the window flips between its "Table" tab and the FFT tab every 5 s, so
// each is painted in turn while all the others stay on screen (offscreen
// platform).
//
// The day: the value chart (its window set to one day) and the FFT tab take a
// day of history, 86,400 s at the acquisition's 10 Hz: 432,000 chart ticks of
// one point per curve (the chart's 200 ms tick), 864,000 value vectors into
// the FFT tab and 86,400 FFT ticks (1 s), delivered over VARNEX_BENCH_SECONDS
// (default 60) of wall time. A 1 ms timer in the GUI thread (the day clock)
// runs, at each pass, the view calls of the simulated acquisitions due by
// then (simulated time = wall time x 86,400 / run seconds), as the views' own
// timers would call them: the chart's sensorDefsReceived and
// processSensorDefs, the FFT tab's addValues and update. A pass stops after
// 5 ms of such calls and leaves the rest to the next, so that a gap shows
// the views' own calls and the queued replots that follow each pass, not a
// backlog; when the views cannot keep the pace the day takes longer than
// the run (day_wall_s). The chart does not take the live values (the
// program's "graphs to screen" switch is off), so its times stay those of
// the day. Half-way through the run, one static autoscan
// (InterrogatorScanner in the GUI thread, as bench_autoscanrun runs it)
// scans a second fake interrogator beside the running acquisition; the
// window itself refuses a scan while it acquires.
//
// Counters, over the whole day (window set-up excluded): stall_ms, the
// largest gap between the ticks of a 1 ms timer in the GUI thread;
// stall_p999_ms and stall_p99_ms, the gaps that 99.9 % and 99 % of all stay
// within; gaps_over_50ms, how many gaps exceeded 50 ms; busy_pct, the GUI
// thread's CPU time over the wall time (the compressed day keeps it near
// 100 %: it is the load, not the program's everyday share). Where a gap
// comes from: chart_tick_max_ms and fft_tick_max_ms, the longest single
// chart tick and FFT tick; day_pass_max_ms, the longest pass of the day
// clock; the rest of a gap is the replots and the live feed. Also:
// day_wall_s, the wall time the day took; chart_points and fft_points, one
// curve's points at the end; spectra, the spectra the curve view was
// handed; scan_ms and scan_sensors, the autoscan.

#include "acquisition/interrogator.h"
#include "app/apppaths.h"
#include "app/mainwindow.h"
#include "app/metatypes.h"
#include "autoscan/autoscanstaticdevicebuilder.h"
#include "autoscan/interrogatorscanner.h"
#include "config/dbconfigprovider.h"
#include "framepeerthread.h"
#include "services/alarmmodbusserver.h"
#include "stallprobe.h"
#include "tests/app/scriptedprompt.h"
#include "tests/config/configfixture.h"
#include "tests/finders/syntheticpeaks.h"
#include "tests/peers/autoscanpeers.h"
#include "tests/peers/spectrumframe.h"
#include "views/amplitudetime.h"
#include "views/fft.h"
#include "views/powerwavelength.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QRadioButton>
#include <QSettings>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <memory>
#include <utility>

namespace {

constexpr int channelCount = 4;
constexpr int sensorsPerChannel = 8;
constexpr int rateHz = 10;
constexpr int acquisitionMs = 1000 / rateHz; // between spectra, live and simulated
constexpr int chartTickMs = 200; // the chart plots one point per tick
constexpr int fftTickMs = 1000;
constexpr qint64 dayMs = 86400 * 1000LL;
constexpr int tabFlipMs = 5000;
constexpr int setUpWaitMs = 20000; // upper bound of the wait for the first values

int runSeconds()
{
    const int seconds = qEnvironmentVariableIntValue("VARNEX_BENCH_SECONDS");
    return seconds > 0 ? seconds : 60;
}

double centreNm(int channel, int grating)
{
    return 1505.0 + 12.0 * grating + 0.3 * channel;
}

QByteArray spectrumFrame()
{
    QVector<QVector<double>> channels;
    for (int c = 0; c < channelCount; ++c) {
        QVector<synthetic::Peak> peaks;
        for (int k = 0; k < sensorsPerChannel; ++k)
            peaks.append({centreNm(c, k), -25.0 - k % 3, 0.2});
        channels.append(synthetic::fbgPowers(peaks, -70.0, 0.05, quint32(c + 1)));
    }
    return staticSpectrumFrame(channels);
}

int freeTcpPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// The database: the acquired version and the scanned one.
struct Configuration
{
    Configuration(const FramePeerThread &live, const FramePeerThread &scanned)
        : path(dir.filePath(QStringLiteral("bench_daystall.sqlite")))
    {
        ConfigFixture db(path);
        dayVersion = db.addVersion(QStringLiteral("Day"));
        const int device
                = db.addDevice(dayVersion, QStringLiteral("Static"), channelCount,
                               QStringLiteral("127.0.0.1"), live.devicePort(), live.dataPort());
        db.exec(QStringLiteral("UPDATE devices SET rate = ? WHERE iddevice = ?"), {rateHz, device});
        const QVector<int> channels = db.intChannelIds(device);
        QVector<ConfigFixture::LinearSensor> sensors;
        for (int c = 0; c < channelCount; ++c) {
            for (int k = 0; k < sensorsPerChannel; ++k) {
                const double centre = centreNm(c, k);
                sensors.append({QStringLiteral("T%1.%2").arg(c).arg(k), channels[c], centre - 1.0,
                                centre + 1.0});
            }
        }
        int offset = AlarmModbusServer::sensorFirst;
        for (int id : db.addLinearSensors(dayVersion, sensors))
            db.addAlarmSuperviser(ConfigFixture::SensorFlags, dayVersion, id,
                                  ModbusTableDiscreteInputs, offset++);

        scanVersion = db.addVersion(QStringLiteral("Scan"));
        const int scanDevice = db.addDevice(scanVersion, QStringLiteral("Static"), channelCount,
                                            QStringLiteral("127.0.0.1"), scanned.devicePort(),
                                            scanned.dataPort());
        const QVector<int> scanChannels = db.intChannelIds(scanDevice);
        QVector<ConfigFixture::LinearSensor> windows;
        for (int c = 0; c < channelCount; ++c)
            windows.append({QStringLiteral("S%1").arg(c), scanChannels[c], 1501.0, 1503.0});
        db.addLinearSensors(scanVersion, windows);
        error = db.error();
    }

    QTemporaryDir dir;
    QString path;
    int dayVersion = -1;
    int scanVersion = -1;
    QString error;
};

// Runs the views' calls of a day of simulated acquisitions at the pace
// dayMs / runMs, from a 1 ms timer in the GUI thread. Every vector is the
// live acquisition's first one with the simulated time and a moved value.
class DayClock
{
public:
    DayClock(AmplitudeTime *chart, Fft *fft, const SensorDefVector &pattern, qint64 runMs)
        : chart(chart)
        , fft(fft)
        , pattern(pattern)
        , factor(double(dayMs) / double(runMs))
        , dayStart(QDateTime::currentDateTimeUtc())
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] { pass(); });
    }

    void start(const std::function<void()> &onDone)
    {
        done = onDone;
        wall.start();
        timer.start();
    }

    qint64 simulatedMs = 0;
    double longestPassMs = 0;
    double longestChartTickMs = 0; // sensorDefsReceived + processSensorDefs
    double longestFftTickMs = 0; // update
    double wallSeconds = 0;

private:
    void pass()
    {
        QElapsedTimer clock;
        clock.start();
        const qint64 due = std::min(dayMs, qint64(factor * double(wall.nsecsElapsed()) * 1e-6));
        while (simulatedMs < due && clock.nsecsElapsed() < sliceNs) {
            simulatedMs += acquisitionMs;
            const SensorDefVector vector = at(simulatedMs);
            fft->addValues(vector);
            if (simulatedMs % chartTickMs == 0) {
                const qint64 before = clock.nsecsElapsed();
                chart->sensorDefsReceived(vector);
                chart->processSensorDefs();
                longestChartTickMs = std::max(longestChartTickMs,
                                              double(clock.nsecsElapsed() - before) * 1e-6);
            }
            if (simulatedMs % fftTickMs == 0) {
                const qint64 before = clock.nsecsElapsed();
                fft->update();
                longestFftTickMs
                        = std::max(longestFftTickMs, double(clock.nsecsElapsed() - before) * 1e-6);
            }
        }
        longestPassMs = std::max(longestPassMs, double(clock.nsecsElapsed()) * 1e-6);
        if (simulatedMs >= dayMs) {
            timer.stop();
            wallSeconds = double(wall.nsecsElapsed()) * 1e-9;
            done();
        }
    }

    SensorDefVector at(qint64 ms) const
    {
        SensorDefVector vector = pattern;
        const QDateTime time = dayStart.addMSecs(ms);
        // A slow daily swing with a faster ripple that the FFT tab resolves.
        const double t = double(ms) * 1e-3;
        for (int i = 0; i < vector.size(); ++i) {
            SensorDef &sensor = vector[i];
            sensor.measureTime = time;
            sensor.value = 5.0 + 2.0 * std::sin(2 * M_PI * t / 86400.0 + i)
                    + 0.1 * std::sin(2 * M_PI * 0.5 * t * (1 + i % 4) / 4.0);
        }
        return vector;
    }

    AmplitudeTime *chart;
    Fft *fft;
    const SensorDefVector pattern;
    // A pass ends after this much of view calls (once the call under way
    // returns); what is left of the due acquisitions waits for the next.
    static constexpr qint64 sliceNs = 5'000'000;
    const double factor; // simulated ms per wall ms
    const QDateTime dayStart;
    QTimer timer;
    QElapsedTimer wall;
    std::function<void()> done;
};

// One static autoscan of the second fake, from scan() to its end.
class Autoscan
{
public:
    explicit Autoscan(int version)
        : provider(version)
        , builder(&provider, {0.4})
    { }

    void start(const std::function<void()> &onDone)
    {
        if (!provider.isValid()) {
            failure = QStringLiteral("the scanned version is not valid");
            onDone();
            return;
        }
        scanner = new InterrogatorScanner;
        scanner->createDevice(&builder);
        const auto end = [this, onDone] {
            elapsedMs = double(clock.nsecsElapsed()) * 1e-6;
            found = scanner->foundSensors.size();
            delete std::exchange(scanner, nullptr);
            onDone();
        };
        QObject::connect(scanner, &InterrogatorScanner::finished, end);
        QObject::connect(scanner, &InterrogatorScanner::aborted, end);
        QObject::connect(scanner, &InterrogatorScanner::errorMessage,
                         [this](const QString &text) { failure = text; });
        clock.start();
        scanner->scan();
    }
    ~Autoscan() { delete scanner; }

    double elapsedMs = 0;
    int found = 0;
    QString failure;

private:
    DbConfigProvider provider;
    AutoscanStaticDeviceBuilder builder;
    InterrogatorScanner *scanner = nullptr;
    QElapsedTimer clock;
};

void writeSettings(const QVariantMap &values)
{
    QFile::remove(settingsFilePath());
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
}

template<class T>
T *part(const QObject &window, const char *name = nullptr)
{
    T *found = name ? window.findChild<T *>(QLatin1String(name)) : window.findChild<T *>();
    if (!found)
        qFatal("the main window has no %s", name ? name : T::staticMetaObject.className());
    return found;
}

void BM_DayStall(benchmark::State &state)
{
    const FramePeerThread live(spectrumFrame(), acquisitionMs);
    const FramePeerThread scanned(spectrumFrame(), acquisitionMs);
    const Configuration configuration(live, scanned);
    if (!configuration.error.isEmpty()) {
        state.SkipWithError(qPrintable(configuration.error));
        return;
    }
    QTcpServer statusPeer; // the supervisor's status poll connects here
    statusPeer.listen(QHostAddress::LocalHost);
    writeSettings({{QStringLiteral("core/configuration_number"), configuration.dayVersion},
                   {QStringLiteral("core/graphs_to_screen"), false},
                   {QStringLiteral("alarm_service/run_alarm_sender"), true},
                   {QStringLiteral("alarm_service/tcp_port"), freeTcpPort()},
                   {QStringLiteral("alarm_service/status_port"), statusPeer.serverPort()}});
    ConfigFixture::openDefaultConnection(configuration.path);

    for (auto _ : state) {
        ScriptedPrompt prompt; // a box would stop the run: none may come
        auto window = std::make_unique<MainWindow>(nullptr, &prompt);
        window->resize(1920, 1080);
        window->show();

        part<QAction>(*window, "actionStart_Acquisition")->trigger();
        auto *acquisition = window->findChild<Interrogator *>();
        if (!acquisition) {
            state.SkipWithError("the acquisition does not start");
            break;
        }
        int spectra = 0;
        SensorDefVector pattern;
        QEventLoop firstValues;
        QObject::connect(acquisition, &Interrogator::rawDataReceived, window.get(),
                         [&spectra] { ++spectra; });
        QObject::connect(acquisition, &Interrogator::valuesReceived, window.get(),
                         [&](const SensorDefVector &values) {
                             if (pattern.isEmpty() && !values.isEmpty()) {
                                 pattern = values;
                                 firstValues.quit();
                             }
                         });
        QTimer::singleShot(setUpWaitMs, &firstValues, &QEventLoop::quit);
        firstValues.exec();
        if (pattern.size() != channelCount * sensorsPerChannel) {
            state.SkipWithError("no values from the acquisition");
            break;
        }

        part<QAction>(*window, "actionFFT")->trigger();
        auto *fft = part<Fft>(*window);
        fft->findChild<QToolButton *>(QStringLiteral("toolButton_startstop"))->click();
        auto *chart = part<AmplitudeTime>(*window);
        // A window of one day, set as the operator sets it: the unit "days", 1.
        part<QRadioButton>(*chart, "radioButton_d")->click();
        if (chart->windowSeconds() != 86400) {
            state.SkipWithError("the chart's window does not take a day");
            break;
        }
        for (const char *dock : {"Spectrums", "Sensors Graphics"}) {
            auto *widget = part<QDockWidget>(*window, dock);
            widget->setFloating(true);
            widget->resize(1600, 900);
            widget->show();
        }
        // The table's page sits in the main tab widget's stack.
        auto *tablePage = part<QWidget>(*window, "tabValues");
        auto *tabs = qobject_cast<QTabWidget *>(tablePage->parentWidget()->parentWidget());
        const int tableTab = tabs ? tabs->indexOf(tablePage) : -1;
        const int fftTab = tabs ? tabs->indexOf(fft) : -1;
        if (tableTab < 0 || fftTab < 0) {
            state.SkipWithError("the Table or FFT tab is missing");
            break;
        }
        tabs->setCurrentIndex(tableTab);
        QTimer flip;
        QObject::connect(&flip, &QTimer::timeout, [&] {
            tabs->setCurrentIndex(tabs->currentIndex() == tableTab ? fftTab : tableTab);
        });
        QCoreApplication::processEvents();
        if (!part<PowerWavelength>(*window)->isVisible() || !chart->isVisible()) {
            state.SkipWithError("a view is not on screen");
            break;
        }

        const qint64 runMs = runSeconds() * 1000LL;
        QEventLoop day;
        bool dayDone = false;
        bool scanDone = false;
        const auto finishWhenBoth = [&] {
            if (dayDone && scanDone)
                day.quit();
        };
        DayClock clock(chart, fft, pattern, runMs);
        Autoscan scan(configuration.scanVersion);
        StallProbe probe;
        probe.start();
        spectra = 0;
        flip.start(tabFlipMs);
        clock.start([&] {
            dayDone = true;
            finishWhenBoth();
        });
        QTimer::singleShot(runMs / 2, [&] {
            scan.start([&] {
                scanDone = true;
                finishWhenBoth();
            });
        });
        day.exec();
        probe.stop();
        flip.stop();

        state.SetIterationTime(clock.wallSeconds);
        state.counters["stall_ms"] = probe.largestMs();
        state.counters["stall_p999_ms"] = probe.percentileMs(0.999);
        state.counters["stall_p99_ms"] = probe.percentileMs(0.99);
        state.counters["gaps_over_50ms"] = probe.gapsOver(50.0);
        state.counters["busy_pct"] = probe.busyPct();
        state.counters["day_pass_max_ms"] = clock.longestPassMs;
        state.counters["chart_tick_max_ms"] = clock.longestChartTickMs;
        state.counters["fft_tick_max_ms"] = clock.longestFftTickMs;
        state.counters["day_wall_s"] = clock.wallSeconds;
        if (!chart->records().isEmpty())
            state.counters["chart_points"] = double(chart->records()[0].graphData->size());
        if (!fft->records().empty())
            state.counters["fft_points"] = double(fft->records()[0]->fftData->maxima.size());
        state.counters["spectra"] = spectra;
        state.counters["scan_ms"] = scan.elapsedMs;
        state.counters["scan_sensors"] = scan.found;
        if (!scan.failure.isEmpty())
            state.SkipWithError(qPrintable(QStringLiteral("autoscan: ") + scan.failure));
        else if (!prompt.requests().isEmpty())
            state.SkipWithError(qPrintable(prompt.requests().constFirst().text));

        // Stop reports twice: at the request and once the acquisition is down.
        QEventLoop stopped;
        int stops = 0;
        QObject::connect(window.get(), &MainWindow::acquisitionStopped, &stopped, [&] {
            if (++stops == 2)
                stopped.quit();
        });
        part<QAction>(*window, "actionStop_Acquisition")->trigger();
        QTimer::singleShot(setUpWaitMs, &stopped, &QEventLoop::quit);
        stopped.exec();
    }
    QFile::remove(settingsFilePath());
}

} // namespace

BENCHMARK(BM_DayStall)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    registerMetaTypes();
    QLoggingCategory::setFilterRules(QStringLiteral(
            "QcmAsciiEthernetCommand=false\nContinuousDataReader.info=false\n*.info=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
