// Poll cycles per second through the whole device chain: the poller, switch
// and RS-232 plug-ins, loaded by the kernel, polling continuously (switch delay
// 0) the switch emulator (tests/peers/switchemu.py) on a socat pseudo-terminal,
// with 1 and 4 channels ticked; a counting source plug-in gives the readings
// and records the lists. After the chain closed the line, bench_devicechain.py
// replays the exchanges the emulator recorded on the same line, and the
// counters give the time the chain adds per byte exchanged. "fps_label" is the
// mean of the poller's rate label over the timed cycles; "fps_label_error_pct"
// and "fps_label_worst_pct" the mean and the largest deviation of a report
// from the cycles the benchmark counted over the same interval.
#include "core/zokernel.h"
#include "core/zomiextended.h"
#include "tests/peers/switchemulator.h"

#include <QAction>
#include <QApplication>
#include <QBitArray>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QToolBar>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace {

constexpr int cyclesPerIteration = 50;
constexpr int waitMs = 20000;

// Runs the event loop until `done` holds or `timeoutMs` passed.
template<typename Pred>
bool waitFor(Pred done, int timeoutMs = waitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

// The four modules as the kernel loads them from a hand-written system file.
class Chain
{
public:
    explicit Chain(const QString &port, const QString &kind)
    {
        plugins = dir.filePath(QStringLiteral("plugins"));
        QDir().mkpath(plugins);
        for (const QString &path :
             {QStringLiteral(SERIALBRIDGE_PATH), QStringLiteral(INQUIRER_PATH),
              QStringLiteral(PORTSELECTOR_PATH), QStringLiteral(COUNTINGSOURCE_PATH)})
            QFile::link(path, QDir(plugins).filePath(QFileInfo(path).fileName()));
        const QString name = dir.filePath(QStringLiteral("system.ini"));
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write("[mainwindow]\nloggerlevel=0\nloggerfile="
                   + dir.filePath(QStringLiteral("zo.log")).toUtf8()
                   + "\n[modules]\n"
                     "id_0\\.name=Inquirer\nid_0\\.thread=0\nid_0\\iscontinuously=true\n"
                     "id_1\\.name=PortSelector\nid_1\\.thread=1\nid_1\\delay=0\n"
                     "id_1\\switchtype="
                   + kind.toUtf8()
                   + "\nid_2\\.name=SerialBridge\nid_2\\.thread=2\nid_2\\devname=" + port.toUtf8()
                   + "\nid_3\\.name=CountingSource\n"
                     "[connections]\n"
                     "1=\"id_0;target;id_1;read;feedback\"\n"
                     "2=\"id_1;interface;id_2;io;feedback\"\n"
                     "3=\"id_1;device;id_3;serve;feedback\"\n"
                     "4=\"id_0;send;id_3;in\"\n"
                     "[widgets]\nid_0\\wmain=Rate\nid_1\\wmain=Switch\n"
                     "[mwelements]\ntoolbars\\1=run\ntoolbarnames\\run=Run\n"
                     "[actions]\nmwToolBars\\run\\1=\"0,runendless\"\n"
                     "mwToolBars\\run\\2=\"0,stop\"\n");
        file.close();
        kernel = std::make_unique<ZoKernel>(&window, nullptr);
        kernel->setOptionsFileName(name);
        kernel->loadModules(plugins);
        for (QWidget *main : kernel->getWMains()) {
            if (main->windowTitle() == QLatin1String("Rate"))
                fps = main->findChild<QLabel *>(QStringLiteral("fpslabel"));
            if (main->windowTitle() == QLatin1String("Switch"))
                grid = main;
        }
        toolBars = kernel->getToolBars();
        kernel->makeConnections();
        kernel->initModules();
    }

    ~Chain() { close(); }

    // Stops a run still going, then unloads the modules: the line is closed.
    void close()
    {
        if (!kernel)
            return;
        if (QAction *stop = action(QStringLiteral("Stop"))) {
            if (stop->isEnabled()) {
                stop->trigger();
                waitFor([stop] { return !stop->isEnabled(); }, 2000);
            }
        }
        kernel->unloadModules();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        kernel.reset();
        qDeleteAll(toolBars);
        toolBars.clear();
    }

    bool isReady() const { return kernel && fps && grid && action(QStringLiteral("Endless")); }

    QAction *action(const QString &text) const
    {
        for (QToolBar *bar : toolBars) {
            for (QAction *a : bar->actions()) {
                if (a->text() == text)
                    return a;
            }
        }
        return nullptr;
    }

    // Ticks the first `channels` rows of the switch's grid once it has them.
    bool tick(int channels)
    {
        if (!waitFor([this] { return grid->findChildren<QCheckBox *>().size() >= 8; }))
            return false;
        const QList<QCheckBox *> boxes = grid->findChildren<QCheckBox *>();
        for (int row = 0; row < boxes.size(); ++row) {
            if (boxes.at(row)->isChecked() != (row < channels))
                boxes.at(row)->click();
        }
        ZoMIFound *switchModule = kernel->modules.at(1).module;
        return waitFor([switchModule, channels] {
            return switchModule->getOption(QStringLiteral("chanselected")).toBitArray().count(true)
                    == channels;
        });
    }

    int cycles() const
    {
        QVariantList lists;
        QMetaObject::invokeMethod(kernel->modules.at(3).module, "recorded", Qt::DirectConnection,
                                  Q_RETURN_ARG(QVariantList, lists));
        return lists.size();
    }

    QObject *poller() const { return kernel->modules.at(0).module; }

    QLabel *fps = nullptr;

private:
    QTemporaryDir dir;
    QString plugins;
    QWidget window; // the kernel's widget parent
    std::unique_ptr<ZoKernel> kernel;
    QList<QToolBar *> toolBars;
    QWidget *grid = nullptr;
};

// Each time the poller reports, reads the rate label and sets it against the
// cycles recorded since the previous report over the time between them: the
// rate the benchmark counts, over the same interval. The reports are queued
// to this (GUI) thread after the label's own update, so the text read is the
// one just shown. Only reports of the timed cycles count.
class LabelSampler : public QObject
{
    Q_OBJECT

public:
    LabelSampler(QLabel *label, std::function<int()> cycles)
        : label(label)
        , cycles(std::move(cycles))
    {
        clock.start();
    }

    void setActive(bool on)
    {
        active = on;
        previousNs = -1;
    }

    double labelSum = 0;
    double errorSum = 0; // relative, absolute values
    double worstError = 0;
    int count = 0;

public slots:
    void sample()
    {
        if (!active)
            return;
        const qint64 ns = clock.nsecsElapsed();
        const int done = cycles();
        if (previousNs >= 0 && ns > previousNs && done > previousCycles) {
            const double counted = (done - previousCycles) * 1e9 / double(ns - previousNs);
            const double shown = label->text().section(QLatin1Char(' '), 0, 0).toDouble();
            const double error = std::abs(shown / counted - 1.0);
            labelSum += shown;
            errorSum += error;
            worstError = std::max(worstError, error);
            ++count;
        }
        previousNs = ns;
        previousCycles = done;
    }

private:
    QLabel *label;
    std::function<int()> cycles;
    QElapsedTimer clock;
    bool active = false;
    qint64 previousNs = -1;
    int previousCycles = 0;
};

// The chain's cycles over manual time; then, on the same line, the Python
// replay of every exchange of the run.
void chainPolling(benchmark::State &state, const QString &kind)
{
    const int channels = static_cast<int>(state.range(0));
    SwitchEmulator emulator(kind, 8);
    if (!emulator.start()) {
        state.SkipWithError("the emulator does not start");
        return;
    }
    auto chain = std::make_unique<Chain>(emulator.devicePort(), kind);
    if (!chain->isReady() || !chain->tick(channels)) {
        state.SkipWithError("the chain does not come up");
        return;
    }
    QAction *endless = chain->action(QStringLiteral("Endless"));
    QAction *stop = chain->action(QStringLiteral("Stop"));
    waitFor([endless] { return endless->isEnabled(); });
    emulator.received();

    endless->trigger();
    // The first cycles, with the run starting up, are not timed.
    if (!waitFor([&chain] { return chain->cycles() >= 3; })) {
        state.SkipWithError("no lists");
        return;
    }
    LabelSampler sampler(chain->fps, [&chain] { return chain->cycles(); });
    QObject::connect(chain->poller(), SIGNAL(fps(double)), &sampler, SLOT(sample()),
                     Qt::QueuedConnection);
    double chainSeconds = 0;
    int timedCycles = 0;
    sampler.setActive(true);
    for (auto _ : state) {
        const int from = chain->cycles();
        QElapsedTimer timer;
        timer.start();
        if (!waitFor([&chain, from] { return chain->cycles() >= from + cyclesPerIteration; },
                     600000)) {
            state.SkipWithError("the run stalls");
            return;
        }
        const int done = chain->cycles() - from;
        const double seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds / done * cyclesPerIteration);
        chainSeconds += seconds;
        timedCycles += done;
    }
    sampler.setActive(false);
    stop->trigger();
    waitFor([stop] { return !stop->isEnabled(); });
    const int allCycles = chain->cycles();
    const QByteArray sent = emulator.received();
    chain->close();

    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("exchanges"));
    QFile file(record);
    if (!file.open(QIODevice::WriteOnly) || file.write(sent) != sent.size()) {
        state.SkipWithError("the record is not written");
        return;
    }
    file.close();
    QProcess replay;
    replay.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(VARNEX_BENCH_DIR "/bench_devicechain.py"), emulator.devicePort(),
                  record});
    const QStringList out = replay.waitForFinished(600000)
            ? QString::fromLatin1(replay.readAllStandardOutput()).split(QLatin1Char(' '))
            : QStringList();
    bool secondsOk = false;
    bool bytesOk = false;
    const double pythonSeconds = out.value(0).toDouble(&secondsOk);
    const double bytes = out.value(1).toDouble(&bytesOk);
    if (!secondsOk || !bytesOk || allCycles == 0 || timedCycles == 0) {
        state.SkipWithError(("the replay failed: " + replay.readAllStandardError()).constData());
        return;
    }

    const double chainCycleUs = 1e6 * chainSeconds / timedCycles;
    const double pythonCycleUs = 1e6 * pythonSeconds / allCycles;
    const double bytesPerCycle = bytes / allCycles;
    state.SetItemsProcessed(state.iterations() * cyclesPerIteration);
    state.counters["bytes_per_cycle"] = bytesPerCycle;
    state.counters["python_cycles_per_s"] = 1e6 / pythonCycleUs;
    state.counters["added_us_per_byte"] = (chainCycleUs - pythonCycleUs) / bytesPerCycle;
    const int reports = std::max(sampler.count, 1);
    state.counters["fps_label"] = sampler.labelSum / reports;
    state.counters["fps_label_error_pct"] = 100.0 * sampler.errorSum / reports;
    state.counters["fps_label_worst_pct"] = 100.0 * sampler.worstError;
}

} // namespace

BENCHMARK_CAPTURE(chainPolling, sercalo, QStringLiteral("sercalo"))
        ->Arg(1)
        ->Arg(4)
        ->UseManualTime()
        ->Iterations(10)
        ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#include "bench_devicechain.moc"
