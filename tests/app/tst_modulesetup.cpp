/*
 * Tests how the main window sets up a module on a status-bar row. ProbeWindow stops the window's
 * own modules and unhooks their actions, then runs initModule and start for a ProbeModule that is
 * either moved to a thread of its own or kept in the GUI thread. ProbeModule logs every call
 * together with the thread it ran in, so a test can check the order of restoreSettings, mainLoop
 * and setWorking and where each ran. The static instances list and the stubborn and released flags
 * are shared by all probes, so init resets stubborn and removes the settings file before each
 * test. Shutdown is checked through QPointers, which turn null once the window's teardown deletes
 * the module and its thread.
 */
#include "app/apppaths.h"
#include "app/mainwindow.h"
#include "app/mainwindowmodules.h"
#include "app/plainlogger.h"
#include "tests/widgettestmain.h"

#include <QAtomicInt>
#include <QFile>
#include <QMutex>
#include <QPointer>
#include <QSettings>
#include <QStatusBar>
#include <QWaitCondition>
#include <QtTest>

#include <memory>

namespace {

// The smallest module the set-up takes: it records what is called in which
// thread. A threaded one waits in mainLoop until abort(); a stubborn one
// ignores abort() until released.
class ProbeModule : public VarnModule
{
    Q_OBJECT

public:
    // Each probe adds itself on construction and removes itself on destruction, so instances holds
    // only live probes.
    ProbeModule() { instances.append(this); }
    ~ProbeModule() override { instances.removeAll(this); }

    static QList<ProbeModule *> instances;
    static QAtomicInt stubborn; // the next loops ignore abort()

    // working changes only in setWorking; report emits a status without touching it.
    MODULE_STATUS status() override { return working ? MODULE_WORKING : MODULE_STOPPED; }

    QStringList calls() const
    {
        // The log is copied under the mutex because record may run in the worker thread while the
        // test reads from the GUI thread.
        QMutexLocker locker(&mutex);
        return callLog;
    }

    // Emits a status the module never took through setWorking, so statusFromTheModule can check
    // that the window follows it without calling the module back.
    void report(int status) { emit statusChanged(MODULE_STATUS(status)); }

    void abort()
    {
        // aborted is set under the same mutex the loop waits with, so a wakeAll that arrives
        // between the loop's check and its wait cannot be lost.
        QMutexLocker locker(&mutex);
        aborted = true;
        wake.wakeAll();
    }

    // The stubborn loop polls this flag every 5 ms; nothing else ends that loop.
    static void releaseStubborn() { released.storeRelaxed(1); }

public slots:
    // This is the only overridden slot that is logged, so the log shows it once at set-up and once
    // more after a settings save.
    void restoreSettings() override { record(QStringLiteral("restoreSettings")); }
    void restoreData() override { }
    void saveSettings() override { }
    void saveData() override { }

    // A bool argument is logged as 1 or 0, so a start is logged as "setWorking(1)".
    void setWorking(bool on)
    {
        record(QStringLiteral("setWorking(%1)").arg(on));
        working = on;
        emit statusChanged(on ? MODULE_WORKING : MODULE_STOPPED);
    }

    // In a threaded set-up this runs in the worker. It logs itself, sends one message to the pane,
    // and then blocks: a normal probe until abort(), a stubborn one until releaseStubborn(). It
    // emits finished once either wait ends.
    void mainLoop()
    {
        record(QStringLiteral("mainLoop"));
        emit userLogMessage(QStringLiteral("probe loop running"), USR_LOG_INFO);
        // stubborn is read once, when the loop starts, so it must be set before setUp for it to
        // have any effect.
        if (stubborn.loadRelaxed()) {
            while (!released.loadRelaxed())
                QThread::msleep(5);
        } else {
            QMutexLocker locker(&mutex);
            // The loop guards against spurious wakeups, and it returns at once if abort() came
            // before the loop started.
            while (!aborted)
                wake.wait(&mutex);
        }
        emit finished();
    }

signals:
    void finished();

private:
    void record(const QString &call)
    {
        // The tag is chosen by comparing with the application's thread before locking, so "@gui"
        // or "@worker" names the thread that actually made the call.
        const bool gui = QThread::currentThread() == qApp->thread();
        QMutexLocker locker(&mutex);
        callLog << call + (gui ? QStringLiteral("@gui") : QStringLiteral("@worker"));
    }

    static QAtomicInt released;
    mutable QMutex mutex; // guards callLog, aborted
    QWaitCondition wake;
    QStringList callLog;
    bool aborted = false;
    bool working = false;
};

QList<ProbeModule *> ProbeModule::instances;
QAtomicInt ProbeModule::stubborn;
QAtomicInt ProbeModule::released;

// The dialog type that initModule builds for the settings action; its only member is
// settingsSaved, which the test emits by hand.
class ProbeDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ProbeDialog(QWidget *parent)
        : QDialog(parent)
    { }

signals:
    void settingsSaved();
};

// A window that sets up probe modules on three rows, as the real modules
// are set up: a status slot per row, initModule, then start.
class ProbeWindow : public MainWindow
{
public:
    using Descriptor = ModuleDescriptor<ProbeModule>;

    // The window's own modules leave their rows to the probes: stopped, and
    // their actions off and unconnected, as before any set-up.
    ProbeWindow()
    {
        stopModules();
        // Their last status reports, queued to the window, land first.
        QCoreApplication::sendPostedEvents();
        // All toggled connections are cut before unchecking, so setChecked(false) reaches none of
        // the window's own modules. The toggles stay disabled, so the enabling done by a set-up
        // can be seen.
        for (const char *name :
             {"actionStartStopTracker", "actionStartStopFerulo", "actionStartStopTracer",
              "actionStartStopOperatorAlarms", "actionStartStopModbusControl"}) {
            QAction *toggle = findChild<QAction *>(QLatin1String(name));
            disconnect(toggle, &QAction::toggled, nullptr, nullptr);
            toggle->setChecked(false);
            toggle->setEnabled(false);
        }
        // The settings actions lose their triggered connections, so only the one a probe set-up
        // makes can open a dialog.
        for (const char *name : {"actionTrackSaver", "actionFeruloSaver", "actionTraceSaver",
                                 "actionOperatorAlarms", "actionModbusControl"}) {
            QAction *settings = findChild<QAction *>(QLatin1String(name));
            disconnect(settings, &QAction::triggered, nullptr, nullptr);
            settings->setEnabled(false);
        }
    }

    // threaded picks whether initModule gives the module its own thread. The descriptor is stored
    // in the row's slot before start(), so the status slots that read that slot find it filled.
    // The returned reference points into the array and lives as long as the window.
    template<bool threaded>
    Descriptor &setUp(ModuleRow row)
    {
        Descriptor &descriptor = descriptors[static_cast<int>(row)];
        descriptor = initModule<ProbeModule, ProbeDialog, threaded>(
                moduleInitData(row, statusSlot(row)));
        descriptor.start();
        return descriptor;
    }

    bool isTraceWorking() const { return traceWorking; }
    bool isTrackWorking() const { return trackWorking; }

private:
    // Any row other than TrackSaver and TraceSaver gets the operator alarms slot.
    StatusSlot statusSlot(ModuleRow row)
    {
        switch (row) {
        case ModuleRow::TrackSaver:
            return static_cast<StatusSlot>(&ProbeWindow::onTrackStatusChanged);
        case ModuleRow::TraceSaver:
            return static_cast<StatusSlot>(&ProbeWindow::onTraceStatusChanged);
        default:
            return static_cast<StatusSlot>(&ProbeWindow::onOperatorAlarmsStatusChanged);
        }
    }

    // The fixed index must equal the static_cast<int> of the row that setUp used; otherwise the
    // status is applied to a descriptor that was never set up.
    void onTrackStatusChanged(MODULE_STATUS status)
    {
        applyModuleStatus(ModuleRow::TrackSaver, descriptors[0], status);
    }
    void onTraceStatusChanged(MODULE_STATUS status)
    {
        applyModuleStatus(ModuleRow::TraceSaver, descriptors[2], status);
    }
    void onOperatorAlarmsStatusChanged(MODULE_STATUS status)
    {
        applyModuleStatus(ModuleRow::OperatorAlarms, descriptors[3], status);
    }

    // One slot for each row index from 0 to 4.
    Descriptor descriptors[5];
};

using Row = MainWindow::ModuleRow;

QAction *action(QObject *window, const char *name)
{
    return window->findChild<QAction *>(QLatin1String(name));
}

// Reads the text of the first PlainLogger child, which is the window's message pane.
QString paneText(QObject *window)
{
    return window->findChild<PlainLogger *>()->toPlainText();
}

} // namespace

class TestModuleSetup : public QObject
{
    Q_OBJECT

private slots:
    // Each test starts from the default settings and a non-stubborn loop, because
    // stuckModuleOutlivesTheWindow sets stubborn.
    void init()
    {
        QFile::remove(settingsFilePath());
        ProbeModule::stubborn.storeRelaxed(0);
    }

    void cleanupTestCase() { QTest::qWait(500); }

    // Set-up order, the run flag, the tool tips and the shutdown, with and
    // without a thread of the module's own.
    void setUpAndShutdown_data()
    {
        // Four rows: module thread or GUI thread, crossed with run_tracker on or off.
        QTest::addColumn<bool>("threaded");
        QTest::addColumn<bool>("runFlag");
        QTest::newRow("threaded, off") << true << false;
        QTest::newRow("threaded, on") << true << true;
        QTest::newRow("GUI thread, off") << false << false;
        QTest::newRow("GUI thread, on") << false << true;
    }

    void setUpAndShutdown()
    {
        QFETCH(bool, threaded);
        QFETCH(bool, runFlag);
        {
            // The QSettings is destroyed at the end of its block, which writes the file before the
            // window reads it.
            QSettings settings(settingsFilePath(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("data_exchange/run_tracker"), runFlag);
        }
        // Held in a unique_ptr so that the window can be destroyed mid-test and the deletion of
        // the module and its thread observed.
        auto window = std::make_unique<ProbeWindow>();
        QAction *toggle = action(window.get(), "actionStartStopTracker");
        QAction *settingsAction = action(window.get(), "actionTrackSaver");
        QVERIFY(!toggle->isEnabled());
        // The tooltip from before the set-up; a module that starts off must leave it unchanged.
        const QString formTip = toggle->toolTip();

        ProbeWindow::Descriptor &descriptor = threaded ? window->setUp<true>(Row::TrackSaver)
                                                       : window->setUp<false>(Row::TrackSaver);
        QPointer<ProbeModule> module = descriptor.module;
        QPointer<QThread> thread = descriptor.thread;
        QCOMPARE(bool(thread), threaded);
        QVERIFY(toggle->isEnabled());
        QVERIFY(settingsAction->isEnabled());

        // Expected log for "threaded, off": restoreSettings@gui, then mainLoop@worker at index 1.
        // When runFlag is set, the worker's mainLoop may land before or after setWorking(1)@gui,
        // so that case checks only the size of 3, the first entry and the presence of setWorking.
        QStringList expected{QStringLiteral("restoreSettings@gui")};
        if (runFlag)
            expected << QStringLiteral("setWorking(1)@gui");
        if (threaded) {
            QCOMPARE(module->thread(), thread.data());
            // The worker starts the loop asynchronously, so the test waits for its log entry.
            QTRY_VERIFY(module->calls().contains(QStringLiteral("mainLoop@worker")));
            expected.insert(1, QStringLiteral("mainLoop@worker"));
            // The loop's message crosses into the pane queued.
            QTRY_VERIFY(paneText(window.get()).contains(QLatin1String("probe loop running")));
        }
        if (threaded && runFlag) {
            // setWorking runs in the GUI thread, whenever the loop starts.
            QStringList calls = module->calls();
            QCOMPARE(calls.size(), 3);
            QCOMPARE(calls.takeFirst(), expected.first());
            QVERIFY(calls.contains(QStringLiteral("setWorking(1)@gui")));
        } else {
            QCOMPARE(module->calls(), expected);
        }

        QCOMPARE(toggle->isChecked(), runFlag);
        QCOMPARE(window->isTrackWorking(), runFlag);
        QCOMPARE(descriptor.statusLabel->text(),
                 runFlag ? QStringLiteral("TRACKER: ON") : QStringLiteral("TRACKER: OFF"));
        QCOMPARE(toggle->toolTip(), runFlag ? QStringLiteral("Stop tracker") : formTip);
        const QLatin1String started("Track saver has been started");
        QTRY_COMPARE(paneText(window.get()).contains(started), runFlag);

        // The operator's toggle switches the module and the tool tip.
        toggle->trigger();
        // The toggle calls setWorking synchronously in the GUI thread, so the last log entry can
        // be read at once, without waiting.
        QCOMPARE(module->calls().last(), QStringLiteral("setWorking(%1)@gui").arg(!runFlag));
        QCOMPARE(toggle->toolTip(),
                 runFlag ? QStringLiteral("Start tracker") : QStringLiteral("Stop tracker"));
        QCOMPARE(toggle->statusTip(), toggle->toolTip());
        QCOMPARE(toggle->whatsThis(), toggle->toolTip());
        // The text stays the same in both states; only the tips flip.
        QCOMPARE(toggle->text(), QStringLiteral("Start Tracker"));
        const QLatin1String stoped("Track saver has been stoped");
        // Only a module that was running logs the stop, so the message appears exactly when
        // runFlag was set.
        QTRY_COMPARE(paneText(window.get()).contains(stoped), runFlag);

        // The settings action shows the dialog; a save rereads the settings.
        settingsAction->trigger();
        QVERIFY(descriptor.settingsDialog->isVisible());
        // initModule built the dialog as a ProbeDialog, so the cast holds; the save makes the
        // window call restoreSettings again.
        emit static_cast<ProbeDialog *>(descriptor.settingsDialog)->settingsSaved();
        QCOMPARE(module->calls().last(), QStringLiteral("restoreSettings@gui"));

        // For the threaded rows, the deletion needs the worker's loop to have ended, and a
        // non-stubborn loop ends only after abort().
        window.reset();
        QVERIFY(!module);
        QVERIFY(!thread);
    }

    // A module that switches itself: the toggle follows without calling the
    // module back.
    void statusFromTheModule_data()
    {
        // report casts the int status to MODULE_STATUS; the row names pair 1 with working and 0
        // with stopped.
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<QString>("message");
        QTest::newRow("working") << 1 << true << "TRACER: ON"
                                 << "Stop tracer"
                                 << "Trace saver has been started";
        QTest::newRow("stopped") << 0 << false << "TRACER: OFF"
                                 << "Start tracer"
                                 << "Trace saver has been stopped";
    }

    void statusFromTheModule()
    {
        QFETCH(int, status);
        QFETCH(bool, checked);
        QFETCH(QString, label);
        QFETCH(QString, toolTip);
        QFETCH(QString, message);
        ProbeWindow window;
        ProbeWindow::Descriptor &descriptor = window.setUp<true>(Row::TraceSaver);

        // The toggle, the tip and the label are read right away, with no wait, so the status must
        // reach the window before report returns.
        descriptor.module->report(status);
        QAction *toggle = action(&window, "actionStartStopTracer");
        QCOMPARE(toggle->isChecked(), checked);
        QCOMPARE(toggle->toolTip(), toolTip);
        QCOMPARE(descriptor.statusLabel->text(), label);
        QCOMPARE(window.isTraceWorking(), checked);
        // The window must not echo the reported status back to the module as setWorking.
        QVERIFY(!descriptor.module->calls().join(' ').contains(QLatin1String("setWorking")));
        QTRY_VERIFY(paneText(&window).contains(message));
    }

    // Each label is put in front of those set up before it; modules off the
    // scheduled export's row leave its toggle alone.
    void labelsStandLeftOfEarlierOnes()
    {
        {
            QSettings settings(settingsFilePath(), QSettings::IniFormat);
            // The alarms row starts ON while the track row stays OFF, so both labels show a state.
            settings.setValue(QStringLiteral("data_exchange/run_operator_alarms"), true);
        }
        ProbeWindow window;
        QLabel *track = window.setUp<true>(Row::TrackSaver).statusLabel;
        QLabel *alarms = window.setUp<false>(Row::OperatorAlarms).statusLabel;
        // The window must be exposed so that the labels have laid-out x positions to compare.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(track->text(), QStringLiteral("TRACKER: OFF"));
        QCOMPARE(alarms->text(), QStringLiteral("OP_ALARMS: ON"));
        QCOMPARE(action(&window, "actionStartStopOperatorAlarms")->toolTip(),
                 QStringLiteral("Stop operator alarms"));
        // The alarms label was set up later, so it lies left of the track label.
        QVERIFY(alarms->x() < track->x());
        QCOMPARE(track->frameStyle(), int(QFrame::Panel | QFrame::Sunken));
        QCOMPARE(track->parentWidget(), window.statusBar());
        // The ferulo row was never set up, so its toggle stays disabled, as the constructor left
        // it.
        QVERIFY(!action(&window, "actionStartStopFerulo")->isEnabled());
    }

    // A loop that ignores abort(): a warning, terminate, a second bounded
    // wait; the window still goes away, leaving the thread to end on its
    // own, and the module is deleted when it does.
    void stuckModuleOutlivesTheWindow()
    {
        // Set before setUp, because the loop reads the flag only when it starts.
        ProbeModule::stubborn.storeRelaxed(1);
        auto window = std::make_unique<ProbeWindow>();
        ProbeWindow::Descriptor &descriptor = window->setUp<true>(Row::TrackSaver);
        QPointer<ProbeModule> module = descriptor.module;
        QThread *thread = descriptor.thread;
        // The worker must be inside the loop before the window goes, or the shutdown would not
        // meet a stuck module.
        QTRY_VERIFY(module->calls().contains(QStringLiteral("mainLoop@worker")));

        QTest::ignoreMessage(QtWarningMsg,
                             "ProbeModule did not stop within 2000 ms; terminating its thread");
        QTest::ignoreMessage(QtWarningMsg,
                             "ProbeModule is still running; its thread is left to end with the "
                             "process");
        window.reset();
        // The thread survived the window and has no parent left, so nothing else deletes it.
        QVERIFY(thread->isRunning());
        QVERIFY(!thread->parent());

        // Released, the loop emits finished and the thread ends; the QPointer going null shows the
        // module was deleted then, and the test frees the thread itself.
        ProbeModule::releaseStubborn();
        QVERIFY(thread->wait(5000));
        QVERIFY(!module);
        delete thread;
    }
};

VARNEX_WIDGET_TEST_MAIN(TestModuleSetup)
#include "tst_modulesetup.moc"
