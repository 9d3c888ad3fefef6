/*
 * A table keyed by the ModuleRow enum gives each of the five optional modules its actions, texts
 * and run-flag key. moduleInitData turns a row into the data initModule consumes.
 * applyModuleStatus carries a module's reported status to its label, toggle, tooltip and the
 * supervision flags. stopModules runs the shutdown closures that initModule registered, with
 * stopModuleThread bounding how long a threaded module may take to end.
 */
#include "app/mainwindowmodules.h"
#include "app/mainwindow.h"

#include "app/settingsfile.h"
#include "services/alarmcontrol.h"
#include "services/modbuscontrol.h"
#include "services/modbuscontrolsettingsdialog.h"

#include "ui_mainwindow.h"

#include <QLabel>
#include <QThread>

namespace {

// One optional module as the window presents it. Texts are translated in the
// window's context when used.
struct ModuleRowInfo
{
    // Pointers to members of the generated UI class, resolved against the window's ui with ->*, so
    // the table holds no window-specific pointers.
    QAction *Ui_MainWindow::*toggleAction;
    QAction *Ui_MainWindow::*settingsAction;
    const char *startToolTip;
    const char *stopToolTip;
    const char *labelOff;
    const char *labelOn;
    const char *stopMessage;
    const char *startMessage;
    const char *runFlagKey; // bool in "varnex.ini", default false; the settings dialog writes it
};

// In MainWindow::ModuleRow order. The messages are the operator's familiar
// ones, spelling included.
const ModuleRowInfo moduleRows[] = {
        {&Ui_MainWindow::actionStartStopTracker, &Ui_MainWindow::actionTrackSaver,
         QT_TRANSLATE_NOOP("MainWindow", "Start tracker"),
         QT_TRANSLATE_NOOP("MainWindow", "Stop tracker"),
         QT_TRANSLATE_NOOP("MainWindow", "TRACKER: OFF"),
         QT_TRANSLATE_NOOP("MainWindow", "TRACKER: ON"),
         QT_TRANSLATE_NOOP("MainWindow", "Track saver has been stoped"),
         QT_TRANSLATE_NOOP("MainWindow", "Track saver has been started"),
         "/data_exchange/run_tracker"},
        {&Ui_MainWindow::actionStartStopFerulo, &Ui_MainWindow::actionFeruloSaver,
         QT_TRANSLATE_NOOP("MainWindow", "Start Ferulo"),
         QT_TRANSLATE_NOOP("MainWindow", "Stop Ferulo"),
         QT_TRANSLATE_NOOP("MainWindow", "FERULO: OFF"),
         QT_TRANSLATE_NOOP("MainWindow", "FERULO: ON"),
         QT_TRANSLATE_NOOP("MainWindow", "Ferulo saver has been stoped"),
         QT_TRANSLATE_NOOP("MainWindow", "Ferulo saver has been started"),
         "/data_exchange/run_ferulo"},
        {&Ui_MainWindow::actionStartStopTracer, &Ui_MainWindow::actionTraceSaver,
         QT_TRANSLATE_NOOP("MainWindow", "Start tracer"),
         QT_TRANSLATE_NOOP("MainWindow", "Stop tracer"),
         QT_TRANSLATE_NOOP("MainWindow", "TRACER: OFF"),
         QT_TRANSLATE_NOOP("MainWindow", "TRACER: ON"),
         QT_TRANSLATE_NOOP("MainWindow", "Trace saver has been stopped"),
         QT_TRANSLATE_NOOP("MainWindow", "Trace saver has been started"),
         "/data_exchange/run_tracer"},
        {&Ui_MainWindow::actionStartStopOperatorAlarms, &Ui_MainWindow::actionOperatorAlarms,
         QT_TRANSLATE_NOOP("MainWindow", "Start operator alarms"),
         QT_TRANSLATE_NOOP("MainWindow", "Stop operator alarms"),
         QT_TRANSLATE_NOOP("MainWindow", "OP_ALARMS: OFF"),
         QT_TRANSLATE_NOOP("MainWindow", "OP_ALARMS: ON"),
         QT_TRANSLATE_NOOP("MainWindow", "Operator alarms have been stoped"),
         QT_TRANSLATE_NOOP("MainWindow", "Operator alarms have been started"),
         "/data_exchange/run_operator_alarms"},
        {&Ui_MainWindow::actionStartStopModbusControl, &Ui_MainWindow::actionModbusControl,
         QT_TRANSLATE_NOOP("MainWindow", "Start modbus control"),
         QT_TRANSLATE_NOOP("MainWindow", "Stop modbus control"),
         QT_TRANSLATE_NOOP("MainWindow", "MBUS_CTRL: OFF"),
         QT_TRANSLATE_NOOP("MainWindow", "MBUS_CTRL: ON"),
         QT_TRANSLATE_NOOP("MainWindow", "Modbus control has been stoped"),
         QT_TRANSLATE_NOOP("MainWindow", "Modbus control has been started"),
         "/data_exchange/run_modbus_control"},
};

// The row's integer value is the array index, so it must be 0 to 4, one per table entry.
const ModuleRowInfo &rowInfo(MainWindow::ModuleRow row)
{
    return moduleRows[static_cast<int>(row)];
}

} // namespace

// Collects everything initModule needs for one row: the translated tooltips, the two actions taken
// from ui, the off label as the initial status text and the run flag that the descriptor's start
// later applies to the toggle.
MainWindow::ModuleInitData MainWindow::moduleInitData(ModuleRow row, StatusSlot statusSlot) const
{
    const ModuleRowInfo &info = rowInfo(row);
    ModuleInitData data;
    data.statusSlot = statusSlot;
    data.startText = tr(info.startToolTip);
    data.stopText = tr(info.stopToolTip);
    data.toggleAction = ui->*info.toggleAction;
    data.settingsAction = ui->*info.settingsAction;
    data.statusText = tr(info.labelOff);
    if (row == ModuleRow::TraceSaver) {
        // Read into runTracer by onUpdateSettings, from the same key.
        data.runFlag = runTracer;
    } else {
        const SettingsFile settings;
        // A key that was never saved reads as false, so that module starts switched off.
        data.runFlag = settings.value(QLatin1String(info.runFlagKey), false).toBool();
    }
    return data;
}

// States other than stopped and working leave the log and label untouched but still uncheck the
// toggle, since only MODULE_WORKING checks it.
void MainWindow::applyModuleStatus(ModuleRow row, QLabel *label,
                                   const std::function<void(bool)> &updateToolTip,
                                   MODULE_STATUS status)
{
    const ModuleRowInfo &info = rowInfo(row);
    if (status == MODULE_STOPPED) {
        onLogMessage(tr(info.stopMessage));
        label->setText(tr(info.labelOff));
    } else if (status == MODULE_WORKING) {
        onLogMessage(tr(info.startMessage));
        label->setText(tr(info.labelOn));
    }

    // Blocked, so that the module's setWorking is not called back.
    QAction *toggle = ui->*info.toggleAction;
    // blockSignals returns the previous state, which is restored afterwards so that an outer
    // blocker is not undone.
    const bool wasBlocked = toggle->blockSignals(true);
    toggle->setChecked(status == MODULE_WORKING);
    // Called by hand because the toggled signal, which normally drives the tooltip, is blocked.
    updateToolTip(toggle->isChecked());
    toggle->blockSignals(wasBlocked);

    // The recorders' state is also a health flag of a running supervision.
    const bool supervised = alarmControl && alarmControl->isStarted();
    if (row == ModuleRow::TrackSaver) {
        if (supervised)
            emit alarmControl->dataWriting(toggle->isChecked());
        trackWorking = toggle->isChecked();
    } else if (row == ModuleRow::TraceSaver) {
        if (supervised)
            emit alarmControl->spectrumWriting(toggle->isChecked());
        traceWorking = toggle->isChecked();
    }
}

// Modbus control runs without its own thread, so its slots run in the GUI thread.
void MainWindow::setUpModbusControl()
{
    modbusControlModule = initModule<ModbusControl, ModbusControlSettingsDialog, false>(
            moduleInitData(ModuleRow::ModbusControl, &MainWindow::onModbusControlStatusChanged));
    connect(modbusControlModule.module, &ModbusControl::toggleAquisition, this,
            &MainWindow::onModbusControlToggleAquisition);
    connectRemoteDataWriting();
    // Started last, after the acquisition-toggle request is connected, so a module switched on by
    // its stored flag can already reach onModbusControlToggleAquisition.
    modbusControlModule.start();
}

void MainWindow::onModbusControlStatusChanged(MODULE_STATUS status)
{
    applyModuleStatus(ModuleRow::ModbusControl, modbusControlModule, status);
}

void MainWindow::setActionToolTip(bool checked, QAction *action,
                                  const std::tuple<QString, QString> &texts)
{
    // The tuple holds (start, stop): a checked toggle means running, so its texts offer stopping.
    const QString &text = checked ? std::get<1>(texts) : std::get<0>(texts);
    action->setToolTip(text);
    action->setStatusTip(text);
    action->setWhatsThis(text);
}

// Each closure was appended by initModule. Clearing the list afterwards makes a second call do
// nothing instead of deleting the modules again.
void MainWindow::stopModules()
{
    for (const std::function<void()> &shutdown : moduleShutdowns)
        shutdown();
    moduleShutdowns.clear();
}

// Returns true once the thread has ended, after at most two waits of moduleStopWaitMs each: one
// after abort and one after terminate. False means the thread may still be running.
bool MainWindow::stopModuleThread(QThread *thread, const char *moduleName,
                                  const std::function<void()> &abort)
{
    abort();
    if (thread->wait(moduleStopWaitMs))
        return true;
    qCWarning(logMainWindow).nospace() << moduleName << " did not stop within " << moduleStopWaitMs
                                       << " ms; terminating its thread";
    thread->terminate();
    if (thread->wait(moduleStopWaitMs))
        return true;
    // A loop run from the thread's started signal cannot be cancelled (Qt
    // enables cancellation only for run()). Destroying a running QThread
    // would abort the process, so the thread is left to end with it.
    qCWarning(logMainWindow).nospace() << moduleName << " is still running; its thread is left "
                                       << "to end with the process";
    // Detaching it from the window keeps the window's child deletion from destroying a
    // still-running QThread.
    thread->setParent(nullptr);
    return false;
}
