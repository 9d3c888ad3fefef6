#include "modules/operatoralarms/operatoralarmssettingsdialog.h"

#include "modules/operatoralarms/operatoralarms.h"

#include "ui_operatoralarmssettingsdialog.h"

#include <QPushButton>

OperatorAlarmsSettingsDialog::OperatorAlarmsSettingsDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_OperatorAlarmsSettingsDialog)
{
    ui->setupUi(this);
    connect(this, &QDialog::accepted, this, &OperatorAlarmsSettingsDialog::onAccept);
    if (QPushButton *apply = ui->buttonBox->button(QDialogButtonBox::Apply))
        connect(apply, &QPushButton::clicked, this, &OperatorAlarmsSettingsDialog::onAccept);
}

OperatorAlarmsSettingsDialog::~OperatorAlarmsSettingsDialog()
{
    delete ui;
}

void OperatorAlarmsSettingsDialog::showEvent(QShowEvent *event)
{
    using namespace OperatorAlarmsKeys;
    // A stored value outside a box's range shows at the nearest bound.
    ui->spinBoxDelayTimeSec->setValue(value(delayTimeSec, 0).toInt());
    ui->spinBoxDeadTimeSec->setValue(value(deadTimeSec, 60).toInt());
    ui->spinBoxSpectrumsTimeoutSec->setValue(value(spectrumsTimeoutSec, 30).toInt());
    QDialog::showEvent(event);
}

void OperatorAlarmsSettingsDialog::onAccept()
{
    using namespace OperatorAlarmsKeys;
    setValue(delayTimeSec, ui->spinBoxDelayTimeSec->value());
    setValue(deadTimeSec, ui->spinBoxDeadTimeSec->value());
    setValue(spectrumsTimeoutSec, ui->spinBoxSpectrumsTimeoutSec->value());
    emit settingsSaved();
}
