#include "services/modbuscontrolsettingsdialog.h"
#include "ui_modbuscontrolsettingsdialog.h"

#include "app/appsettings.h"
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

ModbusControlSettingsDialog::ModbusControlSettingsDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::ModbusControlSettingsDialog)
{
    ui->setupUi(this);
    ui->lineEditPort->setValidator(
            new QRegularExpressionValidator(QRegularExpression(modbusPortPattern), this));
    ui->lineEditSlaveId->setValidator(
            new QRegularExpressionValidator(QRegularExpression(slaveIdPattern), this));
    ui->lineEditPort->setStyleSheet(
            QStringLiteral("QLineEdit[%1=\"true\"] { background: #ffb4b4; }").arg(refusedProperty));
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
    save();
}

void ModbusControlSettingsDialog::showEvent(QShowEvent *event)
{
    AppSettings &settings = AppSettings::instance();
    ui->lineEditAddr->setText(settings.value(ModbusControl::settingsGroup, QStringLiteral("addr"),
                                             QStringLiteral("127.0.0.1"))
                                      .toString());
    ui->lineEditPort->setText(QString::number(
            settings.value(ModbusControl::settingsGroup, QStringLiteral("port"), 503).toInt()));
    ui->lineEditSlaveId->setText(QString::number(
            settings.value(ModbusControl::settingsGroup, QStringLiteral("slaveId"), 1).toInt()));
    markPort(false);
    QDialog::showEvent(event);
}

bool ModbusControlSettingsDialog::save()
{
    const int port = ui->lineEditPort->text().toInt(nullptr, 10);
    if (port == 0) {
        // Port 0 would listen on whatever port the system picks.
        markPort(true);
        return false;
    }
    AppSettings &settings = AppSettings::instance();
    settings.setValue(ModbusControl::settingsGroup, QStringLiteral("addr"),
                      ui->lineEditAddr->text());
    settings.setValue(ModbusControl::settingsGroup, QStringLiteral("port"), port);
    settings.setValue(ModbusControl::settingsGroup, QStringLiteral("slaveId"),
                      ui->lineEditSlaveId->text().toInt(nullptr, 10));
    emit settingsSaved();
    return true;
}

void ModbusControlSettingsDialog::markPort(bool refused)
{
    QLineEdit *field = ui->lineEditPort;
    field->setProperty(refusedProperty, refused);
    field->setToolTip(refused ? tr("Choose a port from 1 to 65535") : QString());
    // A dynamic property reaches the style sheet only on a repolish.
    field->style()->unpolish(field);
    field->style()->polish(field);
}
