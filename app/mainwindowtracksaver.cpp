/*
 * Sets up the track-saver module with its status row and settings prompt. It feeds the module the
 * interrogator's values and maps remote data-writing requests onto the tracker action.
 */
#include "app/mainwindow.h"

#include "acquisition/interrogator.h"
#include "app/mainwindowmodules.h"
#include "modules/tracksaver/tracksaver.h"
#include "modules/tracksaver/tracksaversettingsdialog.h"
#include "services/modbuscontrol.h"

#include "ui_mainwindow.h"

void MainWindow::setUpTrackSaver()
{
    trackSaverModule = initModule<TrackSaver, TrackSaverSettingsDialog, true>(
            moduleInitData(ModuleRow::TrackSaver, &MainWindow::onTrackSaverStatusChanged));
    // The module holds its dialog under a base type. The cast reaches setUserPrompt, which is
    // called before the module starts.
    auto *dialog = static_cast<TrackSaverSettingsDialog *>(trackSaverModule.settingsDialog);
    dialog->setUserPrompt(prompt);
    trackSaverModule.start();
}

void MainWindow::onTrackSaverStatusChanged(MODULE_STATUS status)
{
    applyModuleStatus(ModuleRow::TrackSaver, trackSaverModule, status);
}

void MainWindow::connectTrackSaver(QList<QMetaObject::Connection> &out)
{
    // In the emitting thread: the module's own thread runs its loop, and
    // pushData only queues.
    if (trackSaverModule.module) {
        // The connection is appended to out so the caller can drop it later. With no module,
        // nothing is added.
        out << connect(interrogator, &Interrogator::valuesReceived, trackSaverModule.module,
                       &TrackSaver::pushData, Qt::DirectConnection);
    }
}

void MainWindow::connectRemoteDataWriting()
{
    // The Modbus control's data-writing requests reach this window's handler below.
    connect(modbusControlModule.module, &ModbusControl::toggleDataWriting, this,
            &MainWindow::onModbusControlToggleDataWriting);
}

void MainWindow::onModbusControlToggleDataWriting(int flag)
{
    if (!trackSaverModule.module)
        return;
    const bool working = trackSaverModule.module->status() == MODULE_WORKING;
    // A flag above 0 asks to start and 0 or below asks to stop. A request matching the current
    // state only logs a note; any other request sets the tracker action's checked state.
    if (flag > 0 && working)
        onLogMessage(tr("Запись данных датчиков уже запущена."));
    else if (flag <= 0 && !working)
        onLogMessage(tr("Запись данных датчиков не запущена."));
    else
        ui->actionStartStopTracker->setChecked(flag > 0);
}
