/*
 * Mirrors one settings file in a dialog: loadData() fills every widget from the file, and
 * saveData() writes back only what the operator changed. Line edits go by their modified flag and
 * validator; every other widget is described by fields(), a list rebuilt on each call from the
 * widgets' current values, each Field holding a key, a value, its widgets and whether it is
 * ranged. After reading, untouchedValues holds the value each field showed, so a save skips a
 * field still equal to it while the file has its key, and takeStored() notes ranged fields whose
 * stored number the widget cannot show. The serial combo boxes keep a stored value outside their
 * lists in unlistedSerialValues, so it survives saves until the operator picks an item.
 */
#include "app/settingsdialog.h"

#include "app/addressvalidators.h"
#include "app/apppaths.h"
#include "app/settingsfile.h"
#include "app/userprompt.h"

#include "ui_settingsdialog.h"

#include <QSettings>
#include <QShowEvent>

namespace {

// Passed to the file writer as the secret's key; the save callback learns through its withSecret
// argument whether this key may be written.
const QString passwordKey = QStringLiteral("/external_database/passwd");
const QString thinningRateKey = QStringLiteral("/modbusserver/thinning_rate");
const QString serverTypeKey = QStringLiteral("/alarm_service/modbus_server_type");

// Serial-line items: text and the value the file holds for it, the value
// being the serial-port library's enumerator (baud rate in bit/s); -1 is
// "not set".
struct SerialItem
{
    const char *text;
    int value;
};

// Each list starts with "Unknown" at -1, so an absent or unknown stored value still has an item to
// select.
const SerialItem baudItems[]
        = {{"Unknown", -1},  {"1200", 1200},   {"2400", 2400},   {"4800", 4800},    {"9600", 9600},
           {"19200", 19200}, {"38400", 38400}, {"57600", 57600}, {"115200", 115200}};
const SerialItem dataBitsItems[] = {{"Unknown", -1}, {"5", 5}, {"6", 6}, {"7", 7}, {"8", 8}};
const SerialItem parityItems[]
        = {{"Unknown", -1}, {"No", 0}, {"Even", 2}, {"Odd", 3}, {"Space", 4}, {"Mark", 5}};
// 1.5 stop bits is stored as 3, so item order does not follow value order.
const SerialItem stopBitsItems[] = {{"Unknown", -1}, {"1 bit", 1}, {"1.5 bits", 3}, {"2 bits", 2}};

// Takes the array by reference so N is its size and the loop walks exactly its items; each value
// becomes the item data that findData and currentData use.
template<std::size_t N>
void addSerialItems(QComboBox *comboBox, const SerialItem (&items)[N])
{
    for (const SerialItem &item : items)
        comboBox->addItem(QString::fromLatin1(item.text), item.value);
}

// Whether a line edit's text goes to the file: only what the operator typed
// since the file was last read or the field last saved (a save that writes
// it clears the modified flag), and only when its validator, if any,
// accepts it.
bool editedAndAcceptable(const QLineEdit *lineEdit)
{
    return lineEdit->isModified() && lineEdit->hasAcceptableInput();
}

// A seconds interval across hours, minutes and seconds boxes.
void showSeconds(int seconds, QSpinBox *hours, QSpinBox *minutes, QSpinBox *secs)
{
    // For 3725 s: 3725 / 3600 = 1 hour, 125 / 60 = 2 minutes, 3725 % 60 = 5 seconds. A spin box
    // clamps a value beyond its maximum, so the boxes can then show less than the file holds.
    hours->setValue(seconds / 3600);
    minutes->setValue(seconds % 3600 / 60);
    secs->setValue(seconds % 60);
}

int secondsShown(const QSpinBox *hours, const QSpinBox *minutes, const QSpinBox *secs)
{
    // The inverse of showSeconds for values the boxes can hold: 1, 2 and 5 give 3725.
    return hours->value() * 3600 + minutes->value() * 60 + secs->value();
}

// A millisecond interval across seconds and milliseconds boxes.
void showMilliseconds(uint milliseconds, QSpinBox *secs, QSpinBox *msecs)
{
    // Beyond the seconds box anyway; keeps the int conversion in range.
    const uint seconds = qMin(milliseconds / 1000, uint(secs->maximum()));
    // 1234 ms shows as 1 s and 234 ms; the milliseconds part is never capped.
    secs->setValue(int(seconds));
    msecs->setValue(int(milliseconds % 1000));
}

int millisecondsShown(const QSpinBox *secs, const QSpinBox *msecs)
{
    return secs->value() * 1000 + msecs->value();
}

} // namespace

SettingsDialog::SettingsDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_SettingsDialog)
    , ownPrompt(std::make_unique<QtUserPrompt>())
    , prompt(ownPrompt.get())
{
    ui->setupUi(this);
    ui->lineEditATcpAddress->setValidator(ipv4Validator(this));
    ui->lineEditATcpPort->setValidator(portValidator(this));
    ui->lineEditPortExt->setValidator(portValidator(this));
    // Apply stays wired but hidden; its slot writes nothing.
    ui->pushButtonApply->hide();

    connect(ui->pushButtonClose, &QPushButton::clicked, this, &SettingsDialog::close);
    connect(ui->pushButtonSave, &QPushButton::clicked, this, &SettingsDialog::saveData);
    connect(ui->pushButtonApply, &QPushButton::clicked, this, &SettingsDialog::onApplySettings);

    setupSerialComboBoxes();

    // Ids 0 and 1 equal the stacked widget's page indexes, so a click on a radio button shows its
    // page through idClicked.
    ui->buttonGroup->setId(ui->radioButtonAlarmTcp, 0);
    ui->buttonGroup->setId(ui->radioButtonAlarmSerial, 1);
    connect(ui->buttonGroup, &QButtonGroup::idClicked, ui->stackedWidgetAlarm,
            &QStackedWidget::setCurrentIndex);

    ui->lineEditUserPath->setText(userDefaultPath());
    ui->spinBoxHAlarm->hide();

    // Runs after setupSerialComboBoxes has filled the lists, since selectSerialValue looks values
    // up in them.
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
    // The callback sets only the thinning-rate key, and the secret goes with false since no
    // password is written here.
    const SettingsFileSave save = writeSettingsFile(
            settingsFilePath(), SettingsSecret{passwordKey, false},
            [rate](QSettings &settings, bool) { settings.setValue(thinningRateKey, rate); });
    // Shown even when the write failed; untouchedValues then still holds the old value, so the
    // next save writes the new one.
    ui->spinBoxModbusOutputThinningRate->setValue(rate);
    // Stored only once the file has taken it; a failure is logged by the write.
    if (save.landed()) {
        // takeStored records the spin box's value as untouched and, this field being ranged, notes
        // the rate if the box clamped it.
        for (const Field &field : fields()) {
            if (field.key == thinningRateKey)
                takeStored(field, rate);
        }
    }
    showNotes();
    // Emitted whether or not the file took the rate.
    emit settingsChanged();
    emit newModbusOutputThinningRate(rate);
}

void SettingsDialog::setUserPrompt(UserPrompt *userPrompt)
{
    // A null prompt restores the dialog's own, so prompt is never null.
    prompt = userPrompt ? userPrompt : ownPrompt.get();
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
        // activated comes only from the operator, not from setCurrentIndex, so selectSerialValue's
        // own selection does not drop the remembered value.
        connect(comboBox, QOverload<int>::of(&QComboBox::activated), this,
                [this, comboBox] { unlistedSerialValues.remove(comboBox); });
    }
}

void SettingsDialog::selectSerialValue(QComboBox *comboBox, int value)
{
    // A stored baud of 250000 is not listed: item 0, "Unknown", is selected, yet serialValue still
    // returns 250000, so a save writes it back unchanged.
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
    // -1 when the box has no current item.
    return comboBox->currentIndex() < 0 ? -1 : comboBox->currentData().toInt();
}

void SettingsDialog::showEvent(QShowEvent *event)
{
    // Each opening shows what the file holds now: the connection form and
    // the modules write it too, and an edit left unsaved when the dialog was
    // closed is dropped. A show by the window system (restored from
    // minimised) keeps the edits.
    if (!event->spontaneous())
        loadData();
    QDialog::showEvent(event);
}

void SettingsDialog::loadData()
{
    // What an earlier reading noted about the file is rebuilt from this one.
    untouchedValues.clear();
    rangeNotes.clear();
    // Clears the tooltips takeStored set on ranged fields; the loop at the end sets them again
    // where still needed.
    for (const Field &field : fields()) {
        if (!field.ranged)
            continue;
        for (QWidget *widget : field.widgets)
            widget->setToolTip(QString());
    }

    const SettingsFile settings;
    // Each helper falls back to its default when the key is absent, so the defaults below are what
    // a missing key shows.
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
    // Read as unsigned so showMilliseconds can cap the seconds part before converting to int.
    showMilliseconds(settings.value(QStringLiteral("/external_database/timeout"), 1000).toUInt(),
                     ui->spinBoxSExtDB, ui->spinBoxMSExtDB);
    showMilliseconds(settings.value(QStringLiteral("/modbusserver/valid_timeout"), 5000).toUInt(),
                     ui->spinBoxModbusSec, ui->spinBoxModbusMsec);

    // Case-sensitive: any other text checks no button and leaves the TCP page.
    const QString serverType
            = text(QStringLiteral("/alarm_service/modbus_server_type"), QStringLiteral("TCP"));
    // click(), not setChecked(), so idClicked fires and the matching page is shown.
    if (serverType == QLatin1String("TCP")) {
        ui->radioButtonAlarmTcp->click();
    } else if (serverType == QLatin1String("Serial")) {
        ui->radioButtonAlarmSerial->click();
    } else {
        // An exclusive group keeps one button checked; a reading after the
        // first may have to clear it.
        ui->buttonGroup->setExclusive(false);
        ui->radioButtonAlarmTcp->setChecked(false);
        ui->radioButtonAlarmSerial->setChecked(false);
        ui->buttonGroup->setExclusive(true);
        ui->stackedWidgetAlarm->setCurrentIndex(0);
    }
    ui->lineEditATcpAddress->setText(
            text(QStringLiteral("/alarm_service/tcp_host"), QStringLiteral("127.0.0.1")));
    ui->lineEditATcpPort->setText(
            text(QStringLiteral("/alarm_service/tcp_port"), QStringLiteral("502")));
    ui->lineEditAlarmSerialPort->setText(
            text(QStringLiteral("/alarm_service/serial_port_name"), QStringLiteral("COM3")));

    // Values the serial-port library uses for "unknown" show as "Unknown";
    // parity 1 is an old spelling of no parity.
    const int baud = number(QStringLiteral("/alarm_service/serial_baud_rate"), -1);
    // A stored baud of 0 selects "Unknown"; left as shown it stays 0 in the file, because the save
    // skips an untouched field whose key the file holds.
    selectSerialValue(ui->comboBoxAlarmBaud, baud <= 0 ? -1 : baud);
    selectSerialValue(ui->comboBoxAlarmDataBits,
                      number(QStringLiteral("/alarm_service/serial_data_bits"), -1));
    const int parity = number(QStringLiteral("/alarm_service/serial_parity"), -1);
    selectSerialValue(ui->comboBoxAlarmParity, parity == 1 ? 0 : parity);
    const int stopBits = number(QStringLiteral("/alarm_service/serial_stop_bits"), -1);
    // Stop bits 0 shows as "Unknown" in the same way.
    selectSerialValue(ui->comboBoxAlarmStopBits, stopBits == 0 ? -1 : stopBits);
    ui->spinBoxAddress->setValue(number(QStringLiteral("/alarm_service/address"), 2));

    // Runs after every widget is set, since fields() reads the values just shown. A key the file
    // lacks is recorded as untouched too, but the save still writes it because the file lacks the
    // key.
    for (const Field &field : fields()) {
        if (settings.contains(field.key))
            takeStored(field, settings.value(field.key));
        else
            untouchedValues.insert(field.key, field.value);
    }
    showNotes();
}

QVector<QPair<QString, QLineEdit *>> SettingsDialog::textFields() const
{
    // Texts stay out of fields(): they go to the file only when edited and accepted, never through
    // the untouched comparison.
    return {{QStringLiteral("/internaldb/name"), ui->lineEditDBname},
            {QStringLiteral("/external_database/host"), ui->lineEditHostExt},
            {QStringLiteral("/external_database/port"), ui->lineEditPortExt},
            {QStringLiteral("/external_database/dbasename"), ui->lineEditDbExte},
            {QStringLiteral("/external_database/user"), ui->lineEditUserExt},
            {passwordKey, ui->lineEditPasswordExt},
            {QStringLiteral("/auxiliary/sensor_configuration_delimiter"), ui->lnSensorDelim},
            {QStringLiteral("/auxiliary/graphics_csv_delimiter"), ui->lnGraphDelim},
            {QStringLiteral("/auxiliary/spectrum_csv_delimiter"), ui->lnWaveDelim},
            {QStringLiteral("/FFT/fft_csv_delimiter"), ui->lnFftDelim},
            {QStringLiteral("/alarm_service/tcp_host"), ui->lineEditATcpAddress},
            {QStringLiteral("/alarm_service/tcp_port"), ui->lineEditATcpPort},
            {QStringLiteral("/alarm_service/serial_port_name"), ui->lineEditAlarmSerialPort}};
}

QVector<SettingsDialog::Field> SettingsDialog::fields() const
{
    const auto flag = [](const char *key, QCheckBox *box) {
        // Check boxes and combo boxes are not ranged, so takeStored only records them; spin-box
        // fields are ranged and checked against the stored number.
        return Field{QLatin1String(key), box->isChecked(), {box}, false};
    };
    const auto number = [](const char *key, QSpinBox *box) {
        return Field{QLatin1String(key), box->value(), {box}, true};
    };
    const auto choice = [this](const char *key, QComboBox *box) {
        // Through serialValue, so an unlisted stored value is what this field carries.
        return Field{QLatin1String(key), serialValue(box), {box}, false};
    };
    QVector<Field> all = {
            flag("/internaldb/autoconnect", ui->checkBoxAutoConnect),
            flag("/internaldb/rewritesensorbounds", ui->checkBoxRewriteSensorBounds),
            flag("/core/autostart", ui->checkBoxAutostart),
            number("/core/autostart_timeout", ui->spinBoxTimeout),
            number("/core/configuration_number", ui->spinBoxConf),
            flag("/data_exchange/run_tracker", ui->checkBoxRunTracker),
            flag("/data_exchange/run_tracer", ui->checkBoxRunTracer),
            flag("/modbusserver/run_modbus_server", ui->checkBoxRunModbus),
            flag("/data_exchange/run_database_sender", ui->checkBoxRunDbSender),
            flag("/alarm_service/run_alarm_sender", ui->checkBoxRunAlarmServer),
            flag("/data_exchange/run_operator_alarms", ui->checkBoxRunOperatorAlarms),
            flag("/data_exchange/run_modbus_control", ui->checkBoxRunModbusControl),
            flag("/data_exchange/run_ferulo", ui->checkBoxRunFerulo),
            number("/modbusserver/thinning_rate", ui->spinBoxModbusOutputThinningRate),
            number("/core/agregated_skip_time", ui->spinBoxASkiprate),
            flag("/auxiliary/sensor_configuration_title", ui->cbSensorTitle),
            flag("/auxiliary/sensor_configuration_quoted", ui->cbSensorQuoted),
            flag("/auxiliary/graphics_csv_title", ui->cbGraphTitle),
            flag("/auxiliary/graphics_csv_quoted", ui->cbGraphQuoted),
            flag("/auxiliary/spectrum_csv_title", ui->cbWaveTitle),
            flag("/auxiliary/spectrum_csv_quoted", ui->cbWaveQuoted),
            flag("/FFT/fft_csv_title", ui->cbFftTitle),
            flag("/FFT/fft_csv_quoted", ui->cbFftQuoted),
            {QStringLiteral("/alarm_service/alarm_timeout"),
             secondsShown(ui->spinBoxHAlarm, ui->spinBoxMAlarm, ui->spinBoxSAlarm),
             {ui->spinBoxHAlarm, ui->spinBoxMAlarm, ui->spinBoxSAlarm},
             true},
            {QStringLiteral("/alarm_service/alarm_data_timeout"),
             secondsShown(ui->spinBoxHAlarm_2, ui->spinBoxMAlarm_2, ui->spinBoxSAlarm_2),
             {ui->spinBoxHAlarm_2, ui->spinBoxMAlarm_2, ui->spinBoxSAlarm_2},
             true},
            number("/alarm_service/diff_interval", ui->spinBoxDiffAlarm),
            {QStringLiteral("/external_database/timeout"),
             millisecondsShown(ui->spinBoxSExtDB, ui->spinBoxMSExtDB),
             {ui->spinBoxSExtDB, ui->spinBoxMSExtDB},
             true},
            {QStringLiteral("/modbusserver/valid_timeout"),
             millisecondsShown(ui->spinBoxModbusSec, ui->spinBoxModbusMsec),
             {ui->spinBoxModbusSec, ui->spinBoxModbusMsec},
             true},
            choice("/alarm_service/serial_baud_rate", ui->comboBoxAlarmBaud),
            choice("/alarm_service/serial_data_bits", ui->comboBoxAlarmDataBits),
            choice("/alarm_service/serial_parity", ui->comboBoxAlarmParity),
            choice("/alarm_service/serial_stop_bits", ui->comboBoxAlarmStopBits),
            number("/alarm_service/address", ui->spinBoxAddress),
    };
    // With neither button checked (a stored type in another spelling) the
    // key is not written at all.
    const QList<QWidget *> serverButtons = {ui->radioButtonAlarmTcp, ui->radioButtonAlarmSerial};
    if (ui->radioButtonAlarmSerial->isChecked())
        all.append({serverTypeKey, QStringLiteral("Serial"), serverButtons, false});
    else if (ui->radioButtonAlarmTcp->isChecked())
        all.append({serverTypeKey, QStringLiteral("TCP"), serverButtons, false});
    return all;
}

void SettingsDialog::takeStored(const Field &field, const QVariant &stored)
{
    // The value recorded is what the widget shows, not what the file holds, since that is what a
    // save compares against.
    untouchedValues.insert(field.key, field.value);
    rangeNotes.remove(field.key);
    if (!field.ranged)
        return;
    // INI values come back as text; a list is what a comma made of one.
    const QString storedText = stored.userType() == QMetaType::QStringList
            ? stored.toStringList().join(QLatin1Char(','))
            : stored.toString();
    bool isNumber = false;
    // A stored alarm timeout of 400000 s needs 111 hours; if the hours box stops below that, the
    // boxes show a smaller sum, the numbers differ and the note is kept. Text that is not a whole
    // number, such as 1.5, is noted as well.
    const qint64 storedNumber = storedText.trimmed().toLongLong(&isNumber);
    QString note;
    if (!isNumber || storedNumber != field.value.toInt()) {
        note = tr("The settings file holds %1 for \"%2\", which this field cannot show (it shows "
                  "%3); the stored value is kept until you change the field.")
                       .arg(storedText, field.key, field.value.toString());
        rangeNotes.insert(field.key, note);
    }
    // An empty note clears a tooltip left from an earlier reading.
    for (QWidget *widget : field.widgets)
        widget->setToolTip(note);
}

void SettingsDialog::showNotes()
{
    // The label is hidden while no field carries a note.
    ui->labelRangeNotes->setText(rangeNotes.values().join(QLatin1Char('\n')));
    ui->labelRangeNotes->setVisible(!rangeNotes.isEmpty());
}

void SettingsDialog::saveData()
{
    const QString path = settingsFilePath();
    // The password is offered to the writer only when edited and accepted; withSecret then says
    // whether it may actually go into the file.
    const SettingsSecret secret{passwordKey, editedAndAcceptable(ui->lineEditPasswordExt)};
    // The texts this save writes; they count as saved once the file has
    // taken them, not before.
    QVector<QLineEdit *> textsWritten;
    const SettingsFileSave save = writeSettingsFile(
            path, secret, [this, &textsWritten](QSettings &settings, bool withSecret) {
                for (const auto &text : textFields()) {
                    if (!editedAndAcceptable(text.second)
                        || (text.first == passwordKey && !withSecret))
                        continue;
                    settings.setValue(text.first, text.second->text());
                    textsWritten.append(text.second);
                }

                // A value the operator left as shown stays as the file holds
                // it, even where its field shows it otherwise, and is written
                // only while the file still lacks the key: another writer may
                // have stored it since the dialog read the file. A changed
                // value is written.
                for (const Field &field : fields()) {
                    const auto untouched = untouchedValues.constFind(field.key);
                    if (untouched != untouchedValues.constEnd() && untouched.value() == field.value
                        && settings.contains(field.key))
                        continue;
                    // An untouched key the file lacks is written too, so the default that loadData
                    // showed ends up in the file.
                    settings.setValue(field.key, field.value);
                }
            });

    // A message may come back even from a save that landed; it is shown as a warning below.
    const QString message = settingsFileWriteMessage(save, path, secret);
    if (!save.landed()) {
        // The fields keep their values, unsaved, for the next try.
        prompt->critical(this, windowTitle(), message, QMessageBox::Ok, QMessageBox::NoButton);
        return;
    }
    // The dialog shows what the file holds now, a key another writer stored
    // meanwhile included. A text not written (refused by its validator, or a
    // password the file could not guard) stays typed and edited for the next
    // save.
    QVector<QPair<QLineEdit *, QString>> unsavedTexts;
    for (const auto &text : textFields()) {
        // Collected before loadData, which sets every text from the file and so clears its
        // modified flag.
        if (text.second->isModified() && !textsWritten.contains(text.second))
            unsavedTexts.append({text.second, text.second->text()});
    }
    loadData();
    for (const auto &unsaved : qAsConst(unsavedTexts)) {
        unsaved.first->setText(unsaved.second);
        // setText has just cleared the modified flag; setting it again lets the next save pick the
        // text up.
        unsaved.first->setModified(true);
    }
    if (!message.isEmpty())
        prompt->warning(this, windowTitle(), message, QMessageBox::Ok, QMessageBox::NoButton);
    emit settingsChanged();
    // Reached only after a save that landed; a failed one has returned above.
    emit newModbusOutputThinningRate(ui->spinBoxModbusOutputThinningRate->value());
}

void SettingsDialog::onApplySettings()
{
    // Writes nothing; it only repeats the signals a save emits, with the rate the spin box shows.
    emit settingsChanged();
    emit newModbusOutputThinningRate(ui->spinBoxModbusOutputThinningRate->value());
}
