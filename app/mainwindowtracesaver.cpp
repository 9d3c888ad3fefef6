/*
 * Sets up the trace-saver module and reports its status on the module row. It points the saver at
 * whichever power-wavelength view exists and picks the channels it writes. Remote start and stop
 * requests are turned into the tracer action's checked state.
 */
#include "app/mainwindow.h"

#include "app/mainwindowmodules.h"
#include "config/configprovider.h"
#include "config/deviceoptions.h"
#include "config/devops.h"
#include "modules/tracesaver/tracesaver.h"
#include "modules/tracesaver/tracesaversettingsdialog.h"
#include "views/dynamicpowerwavelength.h"
#include "views/powerwavelength.h"

#include "ui_mainwindow.h"

void MainWindow::setUpTraceSaver()
{
    // Status changes come back through onTraceSaverStatusChanged, which forwards them to the
    // module row.
    traceSaverModule = initModule<TraceSaver, TraceSaverSettingsDialog, true>(
            moduleInitData(ModuleRow::TraceSaver, &MainWindow::onTraceSaverStatusChanged));
    traceSaverModule.start();
}

void MainWindow::onTraceSaverStatusChanged(MODULE_STATUS status)
{
    applyModuleStatus(ModuleRow::TraceSaver, traceSaverModule, status);
}

void MainWindow::wireTraceSaver(const devops &options)
{
    // Nothing is wired while no module is held.
    TraceSaver *saver = traceSaverModule.module;
    if (!saver)
        return;
    saver->setChannelsNames(configProvider->channelNames());
    // The conditional needs one common type, so powerWavelength is cast up to
    // SensorsChannelsWidget. When it is null, the dynamic view is used.
    SensorsChannelsWidget *view = powerWavelength
            ? static_cast<SensorsChannelsWidget *>(powerWavelength)
            : dynamicPowerWavelength;
    if (powerWavelength) {
        saver->setMode(TraceSaver::SpectrumMode);
    } else {
        saver->setMode(TraceSaver::WaveMode);
        // Milliseconds are shown only above a rate of 1: rate 2 shows them, rate 1 does not.
        saver->setShowMsec(options.rate > 1);
    }
    // When the tracer runs or spectra are not drawn, every channel is written. Otherwise the saver
    // follows the channel indices the view reports, and setIndices runs in the emitting thread.
    if (runTracer || !spectrumsToScreen) {
        saver->selectAllIndices(true);
    } else {
        // Lasts as long as the view, which the next start replaces.
        connect(view, &SensorsChannelsWidget::channelIndicesUpdated, saver, &TraceSaver::setIndices,
                Qt::DirectConnection);
    }
}

void MainWindow::onModbusControlToggleSpectrumWriting(int flag)
{
    if (!traceSaverModule.module)
        return;
    const bool working = traceSaverModule.module->status() == MODULE_WORKING;
    // A flag above 0 asks to start and 0 or below asks to stop. A request that matches the current
    // state only logs a note.
    if (flag > 0 && working)
        onLogMessage(tr("Запись спектра уже запущена."));
    else if (flag <= 0 && !working)
        onLogMessage(tr("Запись спектра не запущена."));
    else
        ui->actionStartStopTracer->setChecked(flag > 0);
}
