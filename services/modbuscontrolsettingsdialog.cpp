/*
 * Edits the address, port and slave id kept in ModbusControl's settings group. The fields are
 * reloaded from the settings on each show and again after each save, and shown is told what they
 * held. Ok and Apply both go through save(). save() refuses port 0 by marking the field; otherwise
 * it saves through shown.saveOrTell, using the given prompt or one the dialog owns.
 */
#include "services/modbuscontrolsettingsdialog.h"
#include "ui_modbuscontrolsettingsdialog.h"

#include "app/userprompt.h"
#include "services/modbuscontrol.h"

#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStyle>

namespace {

// 0 to 65535 and 0 to 254; 0 passes the port's validator but not save().
const QString modbusPortPattern = QStringLiteral("^([0-9]{1,4}|[1-5][0-9]{4}|6[0-4][0-9]{3}|"
                                                 "65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])$");
const QString slaveIdPattern = QStringLiteral("^([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-4])$");

// Dynamic property of a refused field, which the style sheet paints.
const char refusedProperty[] = "refused";

} // namespace

ModbusControlSettingsDialog::ModbusControlSettingsDialog(QWidget *parent, UserPrompt *prompt)
    : QDialog(parent)
    , ui(new Ui::ModbusControlSettingsDialog)
    , prompt(prompt)
    , shown(ModbusControl::settingsGroup)
{
    // Without a given prompt the dialog owns one, so prompt is never null afterwards.
    if (!prompt) {
        ownPrompt = std::make_unique<QtUserPrompt>();
        this->prompt = ownPrompt.get();
    }
    ui->setupUi(this);
    // The validators allow an empty field while typing; an empty port reads as 0, which save()
    // refuses.
    ui->lineEditPort->setValidator(
            new QRegularExpressionValidator(QRegularExpression(modbusPortPattern), this));
    ui->lineEditSlaveId->setValidator(
            new QRegularExpressionValidator(QRegularExpression(slaveIdPattern), this));
    // The rule applies only while the refused property is true.
    ui->lineEditPort->setStyleSheet(
            QStringLiteral("QLineEdit[%1=\"true\"] { background: #ffb4b4; }").arg(refusedProperty));
    // Typing clears the mark at once.
    connect(ui->lineEditPort, &QLineEdit::textEdited, this, [this] { markPort(false); });
    // Ok reaches save() through accept(), which keeps the dialog open on a
    // refusal.
    if (QPushButton *apply = ui->buttonBox->button(QDialogButtonBox::Apply))
        connect(apply, &QPushButton::clicked, this, &ModbusControlSettingsDialog::onAccept);
}

ModbusControlSettingsDialog::~ModbusControlSettingsDialog()
{
    delete ui;
}

void ModbusControlSettingsDialog::accept()
{
    if (save())
        QDialog::accept();
}

void ModbusControlSettingsDialog::onAccept()
{
    // Apply never closes the dialog, so the result is not used.
    save();
}

void ModbusControlSettingsDialog::showEvent(QShowEvent *event)
{
    // Edits left in a dialog closed without saving are dropped at the next show, and any old mark
    // is cleared.
    loadFields();
    markPort(false);
    QDialog::showEvent(event);
}

void ModbusControlSettingsDialog::loadFields()
{
    ui->lineEditAddr->setText(
            shown.read(QStringLiteral("addr"), QStringLiteral("127.0.0.1")).toString());
    ui->lineEditPort->setText(QString::number(shown.read(QStringLiteral("port"), 503).toInt()));
    ui->lineEditSlaveId->setText(QString::number(shown.read(QStringLiteral("slaveId"), 1).toInt()));
    shown.setShown(fieldValues());
}

AppSettingsValues ModbusControlSettingsDialog::fieldValues() const
{
    // Base 10, so a typed 0503 reads as 503.
    return {{QStringLiteral("addr"), ui->lineEditAddr->text()},
            {QStringLiteral("port"), ui->lineEditPort->text().toInt(nullptr, 10)},
            {QStringLiteral("slaveId"), ui->lineEditSlaveId->text().toInt(nullptr, 10)}};
}

bool ModbusControlSettingsDialog::save()
{
    const int port = ui->lineEditPort->text().toInt(nullptr, 10);
    // Both a typed 0 and an empty field end up here.
    if (port == 0) {
        // Port 0 would listen on whatever port the system picks.
        markPort(true);
        return false;
    }
    if (!shown.saveOrTell(fieldValues(), this, *prompt))
        return false;
    // Shows what the file now holds, another writer's value included.
    loadFields();
    emit settingsSaved();
    return true;
}

void ModbusControlSettingsDialog::markPort(bool refused)
{
    QLineEdit *field = ui->lineEditPort;
    // The bool property is what the style sheet's "true" matches.
    field->setProperty(refusedProperty, refused);
    field->setToolTip(refused ? tr("Choose a port from 1 to 65535") : QString());
    // A dynamic property reaches the style sheet only on a repolish.
    field->style()->unpolish(field);
    field->style()->polish(field);
}
