// The main window's message path and start-up.
//
// LogLines/<target>: 10000 lines emitted by a worker thread, queued into the
// GUI thread: target 0 a bare QPlainTextEdit keeping 20 blocks (the
// yardstick), 1 the message pane alone, 2 the main window's onLogMessage
// (into its pane, window shown). The timed run is a flood: the worker emits
// all lines at once, and the time ends when the last has been written.
// loop_delay_ms is the longest the event loop was kept from a 1 ms timer
// during the flood; loop_delay_paced_ms the same with the worker sending
// bursts of 100 lines per millisecond (untimed).
//
// StartToShownWindow: construction, show and the first expose of the main
// window on a configuration of 5000 sensors.

#include "app/apppaths.h"
#include "app/plainlogger.h"
#include "configfixture.h"

#if __has_include("app/mainwindow.h")
#include "app/mainwindow.h"
#define BENCH_HAS_MAIN_WINDOW 1
#endif

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

namespace {

constexpr int lineCount = 10000;
constexpr int burstLines = 100;

class LineSource : public QObject
{
    Q_OBJECT

public:
    std::atomic<bool> paced{false};

public slots:
    void run()
    {
        for (int i = 0; i < lineCount; ++i) {
            emit line(QStringLiteral("Sensor %1: value out of range, window kept").arg(i));
            if (paced && (i + 1) % burstLines == 0)
                QThread::msleep(1);
        }
    }

signals:
    void line(const QString &text);
};

// Runs the GUI event loop until `received` reaches lineCount; returns the
// largest gap between ticks of a 1 ms timer, in ms.
double drain(const int &received)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 worst = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last);
        last = now;
    });
    tick.start();
    while (received < lineCount)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // What the last lines left pending (the window writes its pane on a
    // zero timer).
    QCoreApplication::processEvents();
    worst = std::max(worst, clock.nsecsElapsed() - last);
    return worst / 1e6;
}

struct Target
{
    std::unique_ptr<QWidget> owner;
    std::function<void(const QString &)> deliver;
};

Target makeTarget(int kind)
{
    Target target;
    if (kind == 0) {
        auto edit = std::make_unique<QPlainTextEdit>();
        edit->setReadOnly(true);
        edit->setMaximumBlockCount(20);
        QPlainTextEdit *raw = edit.get();
        target.deliver = [raw](const QString &text) { raw->appendPlainText(text); };
        target.owner = std::move(edit);
    } else if (kind == 1) {
        auto pane = std::make_unique<PlainLogger>(false, QString(), true, 6);
        PlainLogger *raw = pane.get();
        target.deliver = [raw](const QString &text) { raw->printMessage(text); };
        target.owner = std::move(pane);
    }
#ifdef BENCH_HAS_MAIN_WINDOW
    else {
        auto window = std::make_unique<MainWindow>();
        MainWindow *raw = window.get();
        target.deliver = [raw](const QString &text) { raw->onLogMessage(text); };
        target.owner = std::move(window);
    }
#endif
    target.owner->show();
    QCoreApplication::processEvents();
    return target;
}

void LogLines(benchmark::State &state)
{
    Target target = makeTarget(int(state.range(0)));
    if (!target.owner) {
        state.SkipWithError("no main window in this tree");
        return;
    }
    QThread thread;
    LineSource source;
    source.moveToThread(&thread);
    thread.start();
    int received = 0;
    QObject::connect(&source, &LineSource::line, target.owner.get(), [&](const QString &text) {
        target.deliver(text);
        ++received;
    });

    double worstDelayMs = 0.0;
    double worstPacedDelayMs = 0.0;
    for (auto _ : state) {
        received = 0;
        source.paced = false;
        QMetaObject::invokeMethod(&source, "run", Qt::QueuedConnection);
        worstDelayMs = std::max(worstDelayMs, drain(received));

        state.PauseTiming();
        received = 0;
        source.paced = true;
        QMetaObject::invokeMethod(&source, "run", Qt::QueuedConnection);
        worstPacedDelayMs = std::max(worstPacedDelayMs, drain(received));
        state.ResumeTiming();
    }
    thread.quit();
    thread.wait();
    state.SetItemsProcessed(state.iterations() * lineCount);
    state.counters["loop_delay_ms"] = worstDelayMs;
    state.counters["loop_delay_paced_ms"] = worstPacedDelayMs;
}
BENCHMARK(LogLines)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef BENCH_HAS_MAIN_WINDOW
void StartToShownWindow(benchmark::State &state)
{
    const QString dbPath = QStringLiteral("bench_mainwindow.sqlite");
    int version = -1;
    {
        ConfigFixture db(dbPath);
        ConfigFixture::Layout layout;
        layout.channels = 8;
        layout.switchedChannels = 4;
        layout.positionsPerSwitch = 16;
        layout.sensors = 5000;
        version = db.buildVersion(layout);
        if (!db.error().isEmpty()) {
            state.SkipWithError(qPrintable(db.error()));
            return;
        }
    }
    QFile::remove(settingsFilePath());
    {
        QSettings settings(settingsFilePath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("core/configuration_number"), version);
    }

    for (auto _ : state) {
        state.PauseTiming();
        ConfigFixture::openDefaultConnection(dbPath);
        state.ResumeTiming();

        auto window = std::make_unique<MainWindow>();
        window->show();
        while (!window->windowHandle() || !window->windowHandle()->isExposed())
            QCoreApplication::processEvents();

        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
    QFile::remove(settingsFilePath());
    QFile::remove(dbPath);
}
BENCHMARK(StartToShownWindow)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#include "bench_mainwindow.moc"
