#include "app/settingsdialog.h"

#include "app/addressvalidators.h"
#include "app/apppaths.h"

#include "ui_settingsdialog.h"

#include <QFile>
#include <QSettings>

namespace {

const QString passwordKey = QStringLiteral("/external_database/passwd");

// Serial-line items: text and the value the file holds for it, the value
// being the serial-port library's enumerator (baud rate in bit/s); -1 is
// "not set".
struct SerialItem
{
    const char *text;
    int value;
};

const SerialItem baudItems[]
        = {{"Unknown", -1},  {"1200", 1200},   {"2400", 2400},   {"4800", 4800},    {"9600", 9600},
           {"19200", 19200}, {"38400", 38400}, {"57600", 57600}, {"115200", 115200}};
const SerialItem dataBitsItems[] = {{"Unknown", -1}, {"5", 5}, {"6", 6}, {"7", 7}, {"8", 8}};
const SerialItem parityItems[]
        = {{"Unknown", -1}, {"No", 0}, {"Even", 2}, {"Odd", 3}, {"Space", 4}, {"Mark", 5}};
const SerialItem stopBitsItems[] = {{"Unknown", -1}, {"1 bit", 1}, {"1.5 bits", 3}, {"2 bits", 2}};

template<std::size_t N>
void addSerialItems(QComboBox *comboBox, const SerialItem (&items)[N])
{
    for (const SerialItem &item : items)
        comboBox->addItem(QString::fromLatin1(item.text), item.value);
}

// Whether a line edit's text goes to the file: only what the operator typed
// (the modified flag survives saves, so an edited field is written on every
// later save) and only when its validator, if any, accepts it.
bool editedAndAcceptable(const QLineEdit *lineEdit)
{
    return lineEdit->isModified() && lineEdit->hasAcceptableInput();
}

// A seconds interval across hours, minutes and seconds boxes.
void showSeconds(int seconds, QSpinBox *hours, QSpinBox *minutes, QSpinBox *secs)
{
    hours->setValue(seconds / 3600);
    minutes->setValue(seconds % 3600 / 60);
    secs->setValue(seconds % 60);
}

int secondsShown(const QSpinBox *hours, const QSpinBox *minutes, const QSpinBox *secs)
{
    return hours->value() * 3600 + minutes->value() * 60 + secs->value();
}

// A millisecond interval across seconds and milliseconds boxes.
void showMilliseconds(uint milliseconds, QSpinBox *secs, QSpinBox *msecs)
{
    // Beyond the seconds box anyway; keeps the int conversion in range.
    const uint seconds = qMin(milliseconds / 1000, uint(secs->maximum()));
    secs->setValue(int(seconds));
    msecs->setValue(int(milliseconds % 1000));
}

int millisecondsShown(const QSpinBox *secs, const QSpinBox *msecs)
{
    return secs->value() * 1000 + msecs->value();
}

// Owner read and write only; creates the file empty when it does not exist
// yet, so a password is never written into a file others can read.
void restrictToOwner(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        file.open(QIODevice::WriteOnly);
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

SettingsDialog::SettingsDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_SettingsDialog)
{
    ui->setupUi(this);
    ui->lineEditATcpAddress->setValidator(ipv4Validator(this));
    ui->lineEditATcpPort->setValidator(portValidator(this));
    ui->lineEditPortExt->setValidator(portValidator(this));
    ui->pushButtonApply->hide();

    connect(ui->pushButtonClose, &QPushButton::clicked, this, &SettingsDialog::close);
    connect(ui->pushButtonSave, &QPushButton::clicked, this, &SettingsDialog::saveData);
    connect(ui->pushButtonApply, &QPushButton::clicked, this, &SettingsDialog::onApplySettings);

    setupSerialComboBoxes();

    ui->buttonGroup->setId(ui->radioButtonAlarmTcp, 0);
    ui->buttonGroup->setId(ui->radioButtonAlarmSerial, 1);
    connect(ui->buttonGroup, &QButtonGroup::idClicked, ui->stackedWidgetAlarm,
            &QStackedWidget::setCurrentIndex);

    ui->lineEditUserPath->setText(userDefaultPath());
    ui->spinBoxHAlarm->hide();

    loadData();
}

SettingsDialog::~SettingsDialog()
{
    delete ui;
}

int SettingsDialog::modbusOutputThinningRate() const
{
    return ui->spinBoxModbusOutputThinningRate->value();
}

void SettingsDialog::setModbusOutputThinningRate(int rate)
{
    {
        QSettings settings(settingsFilePath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("/modbusserver/thinning_rate"), rate);
    }
    ui->spinBoxModbusOutputThinningRate->setValue(rate);
    emit settingsChanged();
    emit newModbusOutputThinningRate(rate);
}

void SettingsDialog::setupSerialComboBoxes()
{
    addSerialItems(ui->comboBoxAlarmBaud, baudItems);
    addSerialItems(ui->comboBoxAlarmDataBits, dataBitsItems);
    addSerialItems(ui->comboBoxAlarmParity, parityItems);
    addSerialItems(ui->comboBoxAlarmStopBits, stopBitsItems);
    // Picking any item, "Unknown" included, replaces an unlisted stored value.
    for (QComboBox *comboBox : {ui->comboBoxAlarmBaud, ui->comboBoxAlarmDataBits,
                                ui->comboBoxAlarmParity, ui->comboBoxAlarmStopBits}) {
        connect(comboBox, QOverload<int>::of(&QComboBox::activated), this,
                [this, comboBox] { unlistedSerialValues.remove(comboBox); });
    }
}

void SettingsDialog::selectSerialValue(QComboBox *comboBox, int value)
{
    const int index = comboBox->findData(value);
    if (index < 0)
        unlistedSerialValues.insert(comboBox, value);
    else
        unlistedSerialValues.remove(comboBox);
    comboBox->setCurrentIndex(qMax(index, 0));
}

int SettingsDialog::serialValue(const QComboBox *comboBox) const
{
    const auto unlisted = unlistedSerialValues.constFind(comboBox);
    if (unlisted != unlistedSerialValues.constEnd())
        return unlisted.value();
    return comboBox->currentIndex() < 0 ? -1 : comboBox->currentData().toInt();
}

void SettingsDialog::loadData()
{
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    const auto text = [&settings](const QString &key, const QString &defaultValue = QString()) {
        return settings.value(key, defaultValue).toString();
    };
    const auto flag = [&settings](const QString &key, bool defaultValue) {
        return settings.value(key, defaultValue).toBool();
    };
    const auto number = [&settings](const QString &key, int defaultValue) {
        return settings.value(key, defaultValue).toInt();
    };

    ui->lineEditDBname->setText(
            text(QStringLiteral("/internaldb/name"), QStringLiteral("varnex.sqlite")));
    ui->checkBoxAutoConnect->setChecked(flag(QStringLiteral("/internaldb/autoconnect"), false));
    ui->checkBoxRewriteSensorBounds->setChecked(
            flag(QStringLiteral("/internaldb/rewritesensorbounds"), false));
    ui->lineEditHostExt->setText(
            text(QStringLiteral("/external_database/host"), QStringLiteral("127.0.0.1")));
    ui->lineEditPortExt->setText(
            text(QStringLiteral("/external_database/port"), QStringLiteral("5432")));
    ui->lineEditDbExte->setText(
            text(QStringLiteral("/external_database/dbasename"), QStringLiteral("monitoring")));
    ui->lineEditUserExt->setText(
            text(QStringLiteral("/external_database/user"), QStringLiteral("postgres")));
    // No built-in password: an absent key leaves the field empty.
    ui->lineEditPasswordExt->setText(text(passwordKey));

    ui->checkBoxAutostart->setChecked(flag(QStringLiteral("/core/autostart"), false));
    ui->spinBoxTimeout->setValue(number(QStringLiteral("/core/autostart_timeout"), 0));
    ui->spinBoxConf->setValue(number(QStringLiteral("/core/configuration_number"), 1));
    ui->checkBoxRunTracker->setChecked(flag(QStringLiteral("/data_exchange/run_tracker"), false));
    ui->checkBoxRunTracer->setChecked(flag(QStringLiteral("/data_exchange/run_tracer"), false));
    ui->checkBoxRunModbus->setChecked(
            flag(QStringLiteral("/modbusserver/run_modbus_server"), false));
    ui->checkBoxRunDbSender->setChecked(
            flag(QStringLiteral("/data_exchange/run_database_sender"), false));
    ui->checkBoxRunAlarmServer->setChecked(
            flag(QStringLiteral("/alarm_service/run_alarm_sender"), false));
    ui->checkBoxRunOperatorAlarms->setChecked(
            flag(QStringLiteral("/data_exchange/run_operator_alarms"), false));
    ui->checkBoxRunModbusControl->setChecked(
            flag(QStringLiteral("/data_exchange/run_modbus_control"), false));
    ui->checkBoxRunFerulo->setChecked(flag(QStringLiteral("/data_exchange/run_ferulo"), false));

    ui->spinBoxModbusOutputThinningRate->setValue(
            number(QStringLiteral("/modbusserver/thinning_rate"), 1));
    ui->spinBoxASkiprate->setValue(number(QStringLiteral("/core/agregated_skip_time"), 1000));

    const QString delim = QStringLiteral(";");
    ui->cbSensorTitle->setChecked(
            flag(QStringLiteral("/auxiliary/sensor_configuration_title"), true));
    ui->cbSensorQuoted->setChecked(
            flag(QStringLiteral("/auxiliary/sensor_configuration_quoted"), false));
    ui->lnSensorDelim->setText(
            text(QStringLiteral("/auxiliary/sensor_configuration_delimiter"), delim));
    ui->cbGraphTitle->setChecked(flag(QStringLiteral("/auxiliary/graphics_csv_title"), true));
    ui->cbGraphQuoted->setChecked(flag(QStringLiteral("/auxiliary/graphics_csv_quoted"), false));
    ui->lnGraphDelim->setText(text(QStringLiteral("/auxiliary/graphics_csv_delimiter"), delim));
    ui->cbWaveTitle->setChecked(flag(QStringLiteral("/auxiliary/spectrum_csv_title"), true));
    ui->cbWaveQuoted->setChecked(flag(QStringLiteral("/auxiliary/spectrum_csv_quoted"), false));
    ui->lnWaveDelim->setText(text(QStringLiteral("/auxiliary/spectrum_csv_delimiter"), delim));
    ui->cbFftTitle->setChecked(flag(QStringLiteral("/FFT/fft_csv_title"), true));
    ui->cbFftQuoted->setChecked(flag(QStringLiteral("/FFT/fft_csv_quoted"), false));
    ui->lnFftDelim->setText(text(QStringLiteral("/FFT/fft_csv_delimiter"), delim));

    // An absent alarm period shows as one second, the shortest useful one.
    const int alarmTimeoutS = number(QStringLiteral("/alarm_service/alarm_timeout"), 1);
    showSeconds(alarmTimeoutS, ui->spinBoxHAlarm, ui->spinBoxMAlarm, ui->spinBoxSAlarm);
    const int alarmDataTimeoutS = number(QStringLiteral("/alarm_service/alarm_data_timeout"), 1);
    showSeconds(alarmDataTimeoutS, ui->spinBoxHAlarm_2, ui->spinBoxMAlarm_2, ui->spinBoxSAlarm_2);
    ui->spinBoxDiffAlarm->setValue(number(QStringLiteral("/alarm_service/diff_interval"), 1010));
    showMilliseconds(settings.value(QStringLiteral("/external_database/timeout"), 1000).toUInt(),
                     ui->spinBoxSExtDB, ui->spinBoxMSExtDB);
    showMilliseconds(settings.value(QStringLiteral("/modbusserver/valid_timeout"), 5000).toUInt(),
                     ui->spinBoxModbusSec, ui->spinBoxModbusMsec);

    // Case-sensitive: any other text checks no button and leaves the TCP page.
    const QString serverType
            = text(QStringLiteral("/alarm_service/modbus_server_type"), QStringLiteral("TCP"));
    if (serverType == QLatin1String("TCP"))
        ui->radioButtonAlarmTcp->click();
    else if (serverType == QLatin1String("Serial"))
        ui->radioButtonAlarmSerial->click();
    ui->lineEditATcpAddress->setText(
            text(QStringLiteral("/alarm_service/tcp_host"), QStringLiteral("127.0.0.1")));
    ui->lineEditATcpPort->setText(
            text(QStringLiteral("/alarm_service/tcp_port"), QStringLiteral("502")));
    ui->lineEditAlarmSerialPort->setText(
            text(QStringLiteral("/alarm_service/serial_port_name"), QStringLiteral("COM3")));

    // Values the serial-port library uses for "unknown" show as "Unknown";
    // parity 1 is an old spelling of no parity.
    const int baud = number(QStringLiteral("/alarm_service/serial_baud_rate"), -1);
    selectSerialValue(ui->comboBoxAlarmBaud, baud <= 0 ? -1 : baud);
    selectSerialValue(ui->comboBoxAlarmDataBits,
                      number(QStringLiteral("/alarm_service/serial_data_bits"), -1));
    const int parity = number(QStringLiteral("/alarm_service/serial_parity"), -1);
    selectSerialValue(ui->comboBoxAlarmParity, parity == 1 ? 0 : parity);
    const int stopBits = number(QStringLiteral("/alarm_service/serial_stop_bits"), -1);
    selectSerialValue(ui->comboBoxAlarmStopBits, stopBits == 0 ? -1 : stopBits);
    ui->spinBoxAddress->setValue(number(QStringLiteral("/alarm_service/address"), 2));
}

void SettingsDialog::saveData()
{
    const QString path = settingsFilePath();
    const bool writesPassword = ui->lineEditPasswordExt->isModified();
    if (writesPassword)
        restrictToOwner(path);
    {
        QSettings settings(path, QSettings::IniFormat);
        const auto setText = [&settings](const QString &key, const QLineEdit *lineEdit) {
            if (editedAndAcceptable(lineEdit))
                settings.setValue(key, lineEdit->text());
        };

        setText(QStringLiteral("/internaldb/name"), ui->lineEditDBname);
        settings.setValue(QStringLiteral("/internaldb/autoconnect"),
                          ui->checkBoxAutoConnect->isChecked());
        settings.setValue(QStringLiteral("/internaldb/rewritesensorbounds"),
                          ui->checkBoxRewriteSensorBounds->isChecked());
        setText(QStringLiteral("/external_database/host"), ui->lineEditHostExt);
        setText(QStringLiteral("/external_database/port"), ui->lineEditPortExt);
        setText(QStringLiteral("/external_database/dbasename"), ui->lineEditDbExte);
        setText(QStringLiteral("/external_database/user"), ui->lineEditUserExt);
        setText(passwordKey, ui->lineEditPasswordExt);

        settings.setValue(QStringLiteral("/core/autostart"), ui->checkBoxAutostart->isChecked());
        settings.setValue(QStringLiteral("/core/autostart_timeout"), ui->spinBoxTimeout->value());
        settings.setValue(QStringLiteral("/core/configuration_number"), ui->spinBoxConf->value());
        settings.setValue(QStringLiteral("/data_exchange/run_tracker"),
                          ui->checkBoxRunTracker->isChecked());
        settings.setValue(QStringLiteral("/data_exchange/run_tracer"),
                          ui->checkBoxRunTracer->isChecked());
        settings.setValue(QStringLiteral("/modbusserver/run_modbus_server"),
                          ui->checkBoxRunModbus->isChecked());
        settings.setValue(QStringLiteral("/data_exchange/run_database_sender"),
                          ui->checkBoxRunDbSender->isChecked());
        settings.setValue(QStringLiteral("/alarm_service/run_alarm_sender"),
                          ui->checkBoxRunAlarmServer->isChecked());
        settings.setValue(QStringLiteral("/data_exchange/run_operator_alarms"),
                          ui->checkBoxRunOperatorAlarms->isChecked());
        settings.setValue(QStringLiteral("/data_exchange/run_modbus_control"),
                          ui->checkBoxRunModbusControl->isChecked());
        settings.setValue(QStringLiteral("/data_exchange/run_ferulo"),
                          ui->checkBoxRunFerulo->isChecked());

        settings.setValue(QStringLiteral("/modbusserver/thinning_rate"),
                          ui->spinBoxModbusOutputThinningRate->value());
        settings.setValue(QStringLiteral("/core/agregated_skip_time"),
                          ui->spinBoxASkiprate->value());

        settings.setValue(QStringLiteral("/auxiliary/sensor_configuration_title"),
                          ui->cbSensorTitle->isChecked());
        settings.setValue(QStringLiteral("/auxiliary/sensor_configuration_quoted"),
                          ui->cbSensorQuoted->isChecked());
        setText(QStringLiteral("/auxiliary/sensor_configuration_delimiter"), ui->lnSensorDelim);
        settings.setValue(QStringLiteral("/auxiliary/graphics_csv_title"),
                          ui->cbGraphTitle->isChecked());
        settings.setValue(QStringLiteral("/auxiliary/graphics_csv_quoted"),
                          ui->cbGraphQuoted->isChecked());
        setText(QStringLiteral("/auxiliary/graphics_csv_delimiter"), ui->lnGraphDelim);
        settings.setValue(QStringLiteral("/auxiliary/spectrum_csv_title"),
                          ui->cbWaveTitle->isChecked());
        settings.setValue(QStringLiteral("/auxiliary/spectrum_csv_quoted"),
                          ui->cbWaveQuoted->isChecked());
        setText(QStringLiteral("/auxiliary/spectrum_csv_delimiter"), ui->lnWaveDelim);
        settings.setValue(QStringLiteral("/FFT/fft_csv_title"), ui->cbFftTitle->isChecked());
        settings.setValue(QStringLiteral("/FFT/fft_csv_quoted"), ui->cbFftQuoted->isChecked());
        setText(QStringLiteral("/FFT/fft_csv_delimiter"), ui->lnFftDelim);

        settings.setValue(QStringLiteral("/alarm_service/alarm_timeout"),
                          secondsShown(ui->spinBoxHAlarm, ui->spinBoxMAlarm, ui->spinBoxSAlarm));
        settings.setValue(
                QStringLiteral("/alarm_service/alarm_data_timeout"),
                secondsShown(ui->spinBoxHAlarm_2, ui->spinBoxMAlarm_2, ui->spinBoxSAlarm_2));
        settings.setValue(QStringLiteral("/alarm_service/diff_interval"),
                          ui->spinBoxDiffAlarm->value());
        settings.setValue(QStringLiteral("/external_database/timeout"),
                          millisecondsShown(ui->spinBoxSExtDB, ui->spinBoxMSExtDB));
        settings.setValue(QStringLiteral("/modbusserver/valid_timeout"),
                          millisecondsShown(ui->spinBoxModbusSec, ui->spinBoxModbusMsec));

        if (ui->radioButtonAlarmSerial->isChecked())
            settings.setValue(QStringLiteral("/alarm_service/modbus_server_type"),
                              QStringLiteral("Serial"));
        else if (ui->radioButtonAlarmTcp->isChecked())
            settings.setValue(QStringLiteral("/alarm_service/modbus_server_type"),
                              QStringLiteral("TCP"));
        setText(QStringLiteral("/alarm_service/tcp_host"), ui->lineEditATcpAddress);
        setText(QStringLiteral("/alarm_service/tcp_port"), ui->lineEditATcpPort);
        setText(QStringLiteral("/alarm_service/serial_port_name"), ui->lineEditAlarmSerialPort);
        settings.setValue(QStringLiteral("/alarm_service/serial_baud_rate"),
                          serialValue(ui->comboBoxAlarmBaud));
        settings.setValue(QStringLiteral("/alarm_service/serial_data_bits"),
                          serialValue(ui->comboBoxAlarmDataBits));
        settings.setValue(QStringLiteral("/alarm_service/serial_parity"),
                          serialValue(ui->comboBoxAlarmParity));
        settings.setValue(QStringLiteral("/alarm_service/serial_stop_bits"),
                          serialValue(ui->comboBoxAlarmStopBits));
        settings.setValue(QStringLiteral("/alarm_service/address"), ui->spinBoxAddress->value());

        settings.sync();
        // A file that holds a password, written now or earlier, stays
        // private to its owner.
        if (writesPassword || settings.contains(passwordKey))
            restrictToOwner(path);
    }

    emit settingsChanged();
    emit newModbusOutputThinningRate(ui->spinBoxModbusOutputThinningRate->value());
}

void SettingsDialog::onApplySettings()
{
    emit settingsChanged();
    emit newModbusOutputThinningRate(ui->spinBoxModbusOutputThinningRate->value());
}
