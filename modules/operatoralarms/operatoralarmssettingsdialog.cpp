/*
 * Edits the three alert times through ShownSettings. Each showing reads the stored values into the
 * spin boxes and records what the boxes show. OK calls accept, and Apply calls onAccept. Both call
 * store, which saves all three in one save or shows a box. Only a successful OK closes the dialog,
 * and a successful store reloads the fields and emits settingsSaved.
 */
#include "modules/operatoralarms/operatoralarmssettingsdialog.h"

#include "app/userprompt.h"
#include "modules/operatoralarms/operatoralarms.h"
#include "views/tracefiles.h"

#include "ui_operatoralarmssettingsdialog.h"

#include <QPushButton>

OperatorAlarmsSettingsDialog::OperatorAlarmsSettingsDialog(QWidget *parent, UserPrompt *prompt)
    : QDialog(parent)
    , ui(new Ui_OperatorAlarmsSettingsDialog)
    , prompt(prompt)
    , shown(QLatin1String(OperatorAlarmsKeys::group))
{
    ui->setupUi(this);
    // OK stores through accept() and closes once stored; Apply only stores.
    if (QPushButton *apply = ui->buttonBox->button(QDialogButtonBox::Apply))
        connect(apply, &QPushButton::clicked, this, &OperatorAlarmsSettingsDialog::onAccept);
}

OperatorAlarmsSettingsDialog::~OperatorAlarmsSettingsDialog()
{
    delete ui;
}

void OperatorAlarmsSettingsDialog::showEvent(QShowEvent *event)
{
    loadFields();
    QDialog::showEvent(event);
}

void OperatorAlarmsSettingsDialog::loadFields()
{
    using namespace OperatorAlarmsKeys;
    const auto read = [this](const char *key, const QVariant &defaultValue) {
        return shown.read(QLatin1String(key), defaultValue);
    };
    // A stored value outside a box's range shows at the nearest bound.
    ui->spinBoxDelayTimeSec->setValue(read(delayTimeSec, 0).toInt());
    ui->spinBoxDeadTimeSec->setValue(read(deadTimeSec, 60).toInt());
    ui->spinBoxSpectrumsTimeoutSec->setValue(read(spectrumsTimeoutSec, 30).toInt());
    // This reads the boxes after they are set, so a value clamped to a bound is recorded as it is
    // shown, not as it was stored.
    shown.setShown(fieldValues());
}

AppSettingsValues OperatorAlarmsSettingsDialog::fieldValues() const
{
    using namespace OperatorAlarmsKeys;
    return {{QLatin1String(delayTimeSec), ui->spinBoxDelayTimeSec->value()},
            {QLatin1String(deadTimeSec), ui->spinBoxDeadTimeSec->value()},
            {QLatin1String(spectrumsTimeoutSec), ui->spinBoxSpectrumsTimeoutSec->value()}};
}

void OperatorAlarmsSettingsDialog::accept()
{
    // On failure the dialog stays open with the operator's edits, and settingsSaved is not
    // emitted.
    if (!store())
        return;
    QDialog::accept();
    emit settingsSaved();
}

void OperatorAlarmsSettingsDialog::onAccept()
{
    if (store())
        emit settingsSaved();
}

bool OperatorAlarmsSettingsDialog::store()
{
    // `prompt` may be null here, and promptOr receives it as it is.
    if (!shown.saveOrTell(fieldValues(), this, SpectrumFiles::promptOr(prompt)))
        return false;
    // Shows what the file now holds, another writer's value included.
    loadFields();
    return true;
}
