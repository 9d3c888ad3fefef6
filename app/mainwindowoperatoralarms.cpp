#include "app/mainwindow.h"

#include "acquisition/interrogator.h"
#include "app/mainwindowmodules.h"
#include "modules/operatoralarms/operatoralarms.h"
#include "modules/operatoralarms/operatoralarmssettingsdialog.h"

#include "ui_mainwindow.h"

void MainWindow::setUpOperatorAlarms()
{
    operatorAlarmsModule = initModule<OperatorAlarms, OperatorAlarmsSettingsDialog, false>(
            moduleInitData(ModuleRow::OperatorAlarms, &MainWindow::onOperatorAlarmsStatusChanged));
    operatorAlarmsModule.start();
}

void MainWindow::onOperatorAlarmsStatusChanged(MODULE_STATUS status)
{
    applyModuleStatus(ModuleRow::OperatorAlarms, operatorAlarmsModule, status);
}

void MainWindow::connectOperatorAlarms(QList<QMetaObject::Connection> &out)
{
    // Queued into the GUI thread, where the module and its window live.
    if (operatorAlarmsModule.module) {
        out << connect(interrogator, &Interrogator::valuesReceived, operatorAlarmsModule.module,
                       &OperatorAlarms::pushSensorData);
        out << connect(interrogator, &Interrogator::rawDataReceived, operatorAlarmsModule.module,
                       &OperatorAlarms::pushSpectrumData);
    }
}

void MainWindow::stopOperatorAlarms()
{
    // Through the toggle, which switches the module off; an alert already
    // raised stays until it is acknowledged.
    ui->actionStartStopOperatorAlarms->setChecked(false);
}
