#include "acquisition/dbconnectdialog.h"
#include "app/apppaths.h"
#include "app/settingsdialog.h"
#include "tests/app/scriptedprompt.h"
#include "tests/app/settingsfilefailure.h"
#include "tests/handeditedsettings.h"
#include "tests/widgettestmain.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QtTest>

#include <sys/stat.h>

namespace {

template<typename T>
T *widget(const QObject &dialog, const QString &name)
{
    T *found = dialog.findChild<T *>(name);
    if (!found)
        qFatal("no widget %s", qPrintable(name));
    return found;
}

void store(const QVariantMap &values)
{
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
}

QVariant stored(const QString &key)
{
    return QSettings(settingsFilePath(), QSettings::IniFormat).value(key);
}

bool isStored(const QString &key)
{
    return QSettings(settingsFilePath(), QSettings::IniFormat).contains(key);
}

QByteArray fileBytes()
{
    QFile file(settingsFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QString passwordKey = QStringLiteral("external_database/passwd");

int fileMode()
{
    struct stat info = {};
    if (::stat(QFile::encodeName(settingsFilePath()).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 0777);
}

// Replaces the field's text as an operator would: select all, erase, type.
void typeInto(QLineEdit *lineEdit, const QString &text)
{
    lineEdit->selectAll();
    QTest::keyClick(lineEdit, Qt::Key_Backspace);
    QTest::keyClicks(lineEdit, text);
}

// The keys a save writes every time; every other key of the dialog is text,
// written only when edited.
const QStringList alwaysWrittenKeys = {"internaldb/autoconnect",
                                       "internaldb/rewritesensorbounds",
                                       "core/autostart",
                                       "core/autostart_timeout",
                                       "core/configuration_number",
                                       "data_exchange/run_tracker",
                                       "data_exchange/run_tracer",
                                       "modbusserver/run_modbus_server",
                                       "data_exchange/run_database_sender",
                                       "alarm_service/run_alarm_sender",
                                       "data_exchange/run_operator_alarms",
                                       "data_exchange/run_modbus_control",
                                       "data_exchange/run_ferulo",
                                       "modbusserver/thinning_rate",
                                       "core/agregated_skip_time",
                                       "auxiliary/sensor_configuration_title",
                                       "auxiliary/sensor_configuration_quoted",
                                       "auxiliary/graphics_csv_title",
                                       "auxiliary/graphics_csv_quoted",
                                       "auxiliary/spectrum_csv_title",
                                       "auxiliary/spectrum_csv_quoted",
                                       "FFT/fft_csv_title",
                                       "FFT/fft_csv_quoted",
                                       "alarm_service/alarm_timeout",
                                       "alarm_service/alarm_data_timeout",
                                       "alarm_service/diff_interval",
                                       "external_database/timeout",
                                       "modbusserver/valid_timeout",
                                       "alarm_service/modbus_server_type",
                                       "alarm_service/serial_baud_rate",
                                       "alarm_service/serial_data_bits",
                                       "alarm_service/serial_parity",
                                       "alarm_service/serial_stop_bits",
                                       "alarm_service/address"};

// Messages of every category and level while a test looks for a secret.
QStringList capturedMessages;

void captureMessage(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    capturedMessages << QString::fromUtf8(context.category) + QLatin1Char(' ') + message;
}

} // namespace

class TestSettingsDialog : public QObject
{
    Q_OBJECT

private slots:
    void init() { QFile::remove(settingsFilePath()); }

    // The line edits' clear buttons fade in and out with 160 ms animations
    // that free themselves only from the event loop, after their button has
    // gone; let them run out once, at the end.
    void cleanupTestCase() { QTest::qWait(500); }

    // Without a file the dialog shows the defaults; a save writes exactly the
    // keys saved every time, and a text field only once it has been edited.
    void firstSaveWithoutFile()
    {
        SettingsDialog dialog;
        auto *password = widget<QLineEdit>(dialog, "lineEditPasswordExt");
        QCOMPARE(password->text(), QString());
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QCOMPARE(widget<QLineEdit>(dialog, "lineEditATcpPort")->text(), QStringLiteral("502"));
        QCOMPARE(widget<QSpinBox>(dialog, "spinBoxSAlarm")->value(), 1);
        QVERIFY(widget<QRadioButton>(dialog, "radioButtonAlarmTcp")->isChecked());

        dialog.saveData();
        QSettings settings(settingsFilePath(), QSettings::IniFormat);
        QStringList keys = settings.allKeys();
        keys.sort();
        QStringList expected = alwaysWrittenKeys;
        expected.sort();
        QCOMPARE(keys, expected);
        QCOMPARE(settings.value("core/configuration_number").toInt(), 1);
        QCOMPARE(settings.value("core/autostart_timeout").toInt(), 0);
        QCOMPARE(settings.value("alarm_service/alarm_timeout").toInt(), 1);
        QCOMPARE(settings.value("alarm_service/alarm_data_timeout").toInt(), 1);
        QCOMPARE(settings.value("alarm_service/diff_interval").toInt(), 1010);
        QCOMPARE(settings.value("external_database/timeout").toInt(), 1000);
        QCOMPARE(settings.value("modbusserver/valid_timeout").toInt(), 5000);
        QCOMPARE(settings.value("alarm_service/modbus_server_type").toString(),
                 QStringLiteral("TCP"));
        QCOMPARE(settings.value("alarm_service/serial_baud_rate").toInt(), -1);
        QCOMPARE(settings.value("alarm_service/address").toInt(), 2);

        // A typed field is written by the next save, and then no more until
        // typed into again: a value another writer stored meanwhile stands.
        auto *name = widget<QLineEdit>(dialog, "lineEditDBname");
        typeInto(name, QStringLiteral("plant.sqlite"));
        dialog.saveData();
        QCOMPARE(stored("internaldb/name").toString(), QStringLiteral("plant.sqlite"));
        store({{"internaldb/name", "other.sqlite"}});
        dialog.saveData();
        QCOMPARE(stored("internaldb/name").toString(), QStringLiteral("other.sqlite"));
        typeInto(name, QStringLiteral("third.sqlite"));
        dialog.saveData();
        QCOMPARE(stored("internaldb/name").toString(), QStringLiteral("third.sqlite"));
    }

    // A file with every key away from its default comes back unchanged after
    // a save: each key is read into and written from the same widget.
    void storedValuesSurviveASave()
    {
        const QVariantMap values = {
                {"internaldb/autoconnect", true},
                {"internaldb/rewritesensorbounds", true},
                {"core/autostart", true},
                {"core/autostart_timeout", 12345},
                {"core/configuration_number", 42},
                {"data_exchange/run_tracker", true},
                {"data_exchange/run_tracer", true},
                {"modbusserver/run_modbus_server", true},
                {"data_exchange/run_database_sender", true},
                {"alarm_service/run_alarm_sender", true},
                {"data_exchange/run_operator_alarms", true},
                {"data_exchange/run_modbus_control", true},
                {"data_exchange/run_ferulo", true},
                {"modbusserver/thinning_rate", 17},
                {"core/agregated_skip_time", 2500},
                {"auxiliary/sensor_configuration_title", false},
                {"auxiliary/sensor_configuration_quoted", true},
                {"auxiliary/graphics_csv_title", false},
                {"auxiliary/graphics_csv_quoted", true},
                {"auxiliary/spectrum_csv_title", false},
                {"auxiliary/spectrum_csv_quoted", true},
                {"FFT/fft_csv_title", false},
                {"FFT/fft_csv_quoted", true},
                {"alarm_service/alarm_timeout", 754},
                {"alarm_service/alarm_data_timeout", 3599},
                {"alarm_service/diff_interval", 2020},
                {"external_database/timeout", 2345},
                {"modbusserver/valid_timeout", 7089},
                {"alarm_service/modbus_server_type", "Serial"},
                {"alarm_service/serial_baud_rate", 19200},
                {"alarm_service/serial_data_bits", 7},
                {"alarm_service/serial_parity", 2},
                {"alarm_service/serial_stop_bits", 2},
                {"alarm_service/address", 17},
                {"internaldb/name", "plant.sqlite"},
                {"external_database/host", "10.0.0.5"},
                {"external_database/port", "15432"},
                {"external_database/dbasename", "archive"},
                {"external_database/user", "reader"},
                {"auxiliary/sensor_configuration_delimiter", ","},
                {"auxiliary/graphics_csv_delimiter", "|"},
                {"auxiliary/spectrum_csv_delimiter", "\t"},
                {"FFT/fft_csv_delimiter", ":"},
                {"alarm_service/tcp_host", "10.1.2.3"},
                {"alarm_service/tcp_port", "1502"},
                {"alarm_service/serial_port_name", "/dev/ttyS1"},
        };
        store(values);
        SettingsDialog dialog;
        QCOMPARE(widget<QLineEdit>(dialog, "lnWaveDelim")->text(), QStringLiteral("\t"));
        QCOMPARE(widget<QStackedWidget>(dialog, "stackedWidgetAlarm")->currentIndex(), 1);
        dialog.saveData();
        QSettings settings(settingsFilePath(), QSettings::IniFormat);
        QCOMPARE(settings.allKeys().size(), values.size());
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            QCOMPARE(settings.value(it.key()).toString(), it.value().toString());
    }

    // The operator saves a password and database name here, later stores
    // others with the connection form's "Set Default", then opens this
    // dialog again and saves an unrelated change: the file keeps the form's
    // values, which the dialog shows. An edit left unsaved when the dialog
    // was closed is gone when it opens again.
    void reopenedDialogShowsWhatTheFileHolds()
    {
        SettingsDialog dialog;
        dialog.show();
        auto *password = widget<QLineEdit>(dialog, "lineEditPasswordExt");
        auto *database = widget<QLineEdit>(dialog, "lineEditDbExte");
        typeInto(password, QStringLiteral("first-pw"));
        typeInto(database, QStringLiteral("first-db"));
        widget<QPushButton>(dialog, "pushButtonSave")->click();
        widget<QPushButton>(dialog, "pushButtonClose")->click();
        QCOMPARE(stored(passwordKey).toString(), QStringLiteral("first-pw"));

        {
            // As the main window fills it: with the connection in use.
            DbConnectDialog form(QStringLiteral("first-db"), QStringLiteral("127.0.0.1"), 5432,
                                 QStringLiteral("postgres"), QStringLiteral("first-pw"),
                                 QStringLiteral("external_database"), QString());
            form.show();
            typeInto(form.findChild<QLineEdit *>("lineEditDatabase"), QStringLiteral("form-db"));
            typeInto(form.findChild<QLineEdit *>("lineEditPass"), QStringLiteral("form-pw"));
            form.findChild<QCheckBox *>("checkBoxSavePassword")->setChecked(true);
            form.findChild<QPushButton *>("pushButtonSave")->click();
        }
        QCOMPARE(stored(passwordKey).toString(), QStringLiteral("form-pw"));

        dialog.show();
        QCOMPARE(password->text(), QStringLiteral("form-pw"));
        QCOMPARE(database->text(), QStringLiteral("form-db"));
        widget<QCheckBox>(dialog, "checkBoxRunTracker")->click();
        widget<QPushButton>(dialog, "pushButtonSave")->click();
        QCOMPARE(stored(passwordKey).toString(), QStringLiteral("form-pw"));
        QCOMPARE(stored("external_database/dbasename").toString(), QStringLiteral("form-db"));
        QCOMPARE(stored("data_exchange/run_tracker").toBool(), true);

        typeInto(database, QStringLiteral("unsaved-db"));
        widget<QSpinBox>(dialog, "spinBoxConf")->setValue(77);
        widget<QPushButton>(dialog, "pushButtonClose")->click();
        dialog.show();
        QCOMPARE(database->text(), QStringLiteral("form-db"));
        QVERIFY(!database->isModified());
        widget<QPushButton>(dialog, "pushButtonSave")->click();
        QCOMPARE(stored("external_database/dbasename").toString(), QStringLiteral("form-db"));
        QCOMPARE(stored("core/configuration_number").toInt(), 1);
    }

    // What the dialog noted about the file when it was last opened (numbers
    // its fields cannot show, serial values no item carries, the server type,
    // the keys the file holds) is taken anew from the file when it opens
    // again after another writer changed it; a plain save then keeps the
    // file's value.
    void reopenedDialogTakesTheFileAnew_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("first");
        QTest::addColumn<QVariant>("changed"); // by another writer; invalid: removed
        QTest::addColumn<QVariant>("saved"); // by a plain save after reopening
        QTest::addColumn<bool>("noted");

        const QString rate = "modbusserver/thinning_rate";
        const QString baud = "alarm_service/serial_baud_rate";
        const QString type = "alarm_service/modbus_server_type";
        QTest::newRow("number noted") << rate << QVariant(5) << QVariant(0) << QVariant(0) << true;
        QTest::newRow("note gone") << rate << QVariant(0) << QVariant(5) << QVariant(5) << false;
        QTest::newRow("unlisted baud")
                << baud << QVariant(9600) << QVariant(250000) << QVariant(250000) << false;
        QTest::newRow("unlisted baud gone")
                << baud << QVariant(250000) << QVariant(4800) << QVariant(4800) << false;
        QTest::newRow("type in another spelling")
                << type << QVariant("Serial") << QVariant("tcp") << QVariant("tcp") << false;
        QTest::newRow("key removed")
                << "core/configuration_number" << QVariant(7) << QVariant() << QVariant(1) << false;
    }

    void reopenedDialogTakesTheFileAnew()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, first);
        QFETCH(QVariant, changed);
        QFETCH(QVariant, saved);
        QFETCH(bool, noted);

        store({{key, first}});
        SettingsDialog dialog;
        dialog.show();
        dialog.close();
        if (changed.isValid())
            store({{key, changed}});
        else
            QSettings(settingsFilePath(), QSettings::IniFormat).remove(key);

        dialog.show();
        QCOMPARE(widget<QLabel>(dialog, "labelRangeNotes")->isHidden(), !noted);
        if (key == QLatin1String("alarm_service/modbus_server_type")) {
            QVERIFY(!widget<QRadioButton>(dialog, "radioButtonAlarmTcp")->isChecked());
            QVERIFY(!widget<QRadioButton>(dialog, "radioButtonAlarmSerial")->isChecked());
            QCOMPARE(widget<QStackedWidget>(dialog, "stackedWidgetAlarm")->currentIndex(), 0);
        }
        dialog.saveData();
        QCOMPARE(stored(key).toString(), saved.toString());
    }

    void anotherWritersKeyStands_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("theirs"); // stored by another writer while the dialog is open
        QTest::addColumn<QString>("widgetName");
        QTest::addColumn<QVariant>("ours"); // set in the widget; invalid: left as shown
        QTest::addColumn<QString>("saved"); // what the file then holds
        QTest::addColumn<QVariant>("shown"); // what the widget then shows

        QTest::newRow("flag stored meanwhile")
                << "internaldb/autoconnect" << QVariant(true) << "checkBoxAutoConnect" << QVariant()
                << "true" << QVariant(true);
        QTest::newRow("number stored meanwhile")
                << "core/configuration_number" << QVariant(7) << "spinBoxConf" << QVariant() << "7"
                << QVariant(7);
        QTest::newRow("server type stored meanwhile")
                << "alarm_service/modbus_server_type" << QVariant("Serial")
                << "radioButtonAlarmSerial" << QVariant() << "Serial" << QVariant(true);
        QTest::newRow("text stored meanwhile")
                << "internaldb/name" << QVariant("other.sqlite") << "lineEditDBname" << QVariant()
                << "other.sqlite" << QVariant("other.sqlite");
        QTest::newRow("number changed here") << "core/configuration_number" << QVariant(7)
                                             << "spinBoxConf" << QVariant(3) << "3" << QVariant(3);
        QTest::newRow("flag changed here")
                << "internaldb/autoconnect" << QVariant(false) << "checkBoxAutoConnect"
                << QVariant(true) << "true" << QVariant(true);
    }

    // The dialog opened on a file that lacks a key, so its field shows the
    // default; another writer stores the key while the dialog is open, and
    // the operator saves: the other writer's value stands unless the
    // operator changed the field, and the dialog then shows what the file
    // holds. The keys the file still lacks get their defaults.
    void anotherWritersKeyStands()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, theirs);
        QFETCH(QString, widgetName);
        QFETCH(QVariant, ours);
        QFETCH(QString, saved);
        QFETCH(QVariant, shown);

        store({{"data_exchange/run_tracker", true}});
        SettingsDialog dialog;
        dialog.show();
        auto *field = widget<QWidget>(dialog, widgetName);
        const auto fieldValue = [field]() -> QVariant {
            if (auto *box = qobject_cast<QSpinBox *>(field))
                return box->value();
            if (auto *lineEdit = qobject_cast<QLineEdit *>(field))
                return lineEdit->text();
            return qobject_cast<QAbstractButton *>(field)->isChecked();
        };
        if (ours.isValid()) {
            if (auto *box = qobject_cast<QSpinBox *>(field))
                box->setValue(ours.toInt());
            else
                qobject_cast<QAbstractButton *>(field)->setChecked(ours.toBool());
        }
        QVERIFY(fieldValue() != theirs);
        store({{key, theirs}});
        widget<QPushButton>(dialog, "pushButtonSave")->click();

        QCOMPARE(stored(key).toString(), saved);
        QCOMPARE(fieldValue(), shown);
        QCOMPARE(stored("data_exchange/run_tracker").toBool(), true);
        QCOMPARE(stored("core/autostart_timeout").toInt(), 0);
        QVERIFY(isStored("internaldb/rewritesensorbounds"));
        // The next plain save keeps both.
        store({{"core/autostart_timeout", 30}});
        dialog.saveData();
        QCOMPARE(stored(key).toString(), saved);
        QCOMPARE(stored("core/autostart_timeout").toInt(), 30);
    }

    void serialComboBoxes_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("comboBox");
        QTest::addColumn<int>("storedValue");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("saved"); // by a save that leaves the box as shown

        const QString baud = "alarm_service/serial_baud_rate";
        const QString dataBits = "alarm_service/serial_data_bits";
        const QString parity = "alarm_service/serial_parity";
        const QString stopBits = "alarm_service/serial_stop_bits";
        QTest::newRow("baud 57600") << baud << "comboBoxAlarmBaud" << 57600 << "57600" << 57600;
        QTest::newRow("baud 0") << baud << "comboBoxAlarmBaud" << 0 << "Unknown" << 0;
        QTest::newRow("baud negative") << baud << "comboBoxAlarmBaud" << -7 << "Unknown" << -7;
        QTest::newRow("baud unlisted kept")
                << baud << "comboBoxAlarmBaud" << 250000 << "Unknown" << 250000;
        QTest::newRow("data bits 8") << dataBits << "comboBoxAlarmDataBits" << 8 << "8" << 8;
        QTest::newRow("data bits unlisted kept")
                << dataBits << "comboBoxAlarmDataBits" << 9 << "Unknown" << 9;
        QTest::newRow("parity 1 means none") << parity << "comboBoxAlarmParity" << 1 << "No" << 1;
        QTest::newRow("parity odd") << parity << "comboBoxAlarmParity" << 3 << "Odd" << 3;
        QTest::newRow("parity -1") << parity << "comboBoxAlarmParity" << -1 << "Unknown" << -1;
        QTest::newRow("stop bits 1.5")
                << stopBits << "comboBoxAlarmStopBits" << 3 << "1.5 bits" << 3;
        QTest::newRow("stop bits 2") << stopBits << "comboBoxAlarmStopBits" << 2 << "2 bits" << 2;
        QTest::newRow("stop 0") << stopBits << "comboBoxAlarmStopBits" << 0 << "Unknown" << 0;
    }

    void serialComboBoxes()
    {
        QFETCH(QString, key);
        QFETCH(QString, comboBox);
        QFETCH(int, storedValue);
        QFETCH(QString, shown);
        QFETCH(int, saved);

        store({{key, storedValue}});
        SettingsDialog dialog;
        QCOMPARE(widget<QComboBox>(dialog, comboBox)->currentText(), shown);
        dialog.saveData();
        QCOMPARE(stored(key).toInt(), saved);
    }

    // An unlisted stored value is kept only until the operator picks an item.
    void pickingAnItemReplacesAnUnlistedValue()
    {
        store({{"alarm_service/serial_baud_rate", 250000}});
        SettingsDialog dialog;
        auto *baud = widget<QComboBox>(dialog, "comboBoxAlarmBaud");
        QTest::keyClick(baud, Qt::Key_Down);
        QTest::keyClick(baud, Qt::Key_Up);
        QCOMPARE(baud->currentText(), QStringLiteral("Unknown"));
        dialog.saveData();
        QCOMPARE(stored("alarm_service/serial_baud_rate").toInt(), -1);
    }

    // A stored number that its field cannot show is noted, survives a plain
    // save and is replaced once the operator changes the field; a key that
    // another writer changed meanwhile is not overwritten either.
    void outOfRangeStoredValues_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("storedValue");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QList<int>>("edited");
        QTest::addColumn<int>("written");

        QTest::newRow("external db -1")
                << "external_database/timeout" << QVariant(-1)
                << QStringList{"spinBoxSExtDB", "spinBoxMSExtDB"} << QList<int>{2, 250} << 2250;
        QTest::newRow("autostart beyond range")
                << "core/autostart_timeout" << QVariant(5000000) << QStringList{"spinBoxTimeout"}
                << QList<int>{700} << 700;
        QTest::newRow("unit id 150") << "alarm_service/address" << QVariant(150)
                                     << QStringList{"spinBoxAddress"} << QList<int>{7} << 7;
        QTest::newRow("thinning 0")
                << "modbusserver/thinning_rate" << QVariant(0)
                << QStringList{"spinBoxModbusOutputThinningRate"} << QList<int>{3} << 3;
        QTest::newRow("alarm period of 100 h")
                << "alarm_service/alarm_timeout" << QVariant(360000)
                << QStringList{"spinBoxHAlarm", "spinBoxMAlarm", "spinBoxSAlarm"}
                << QList<int>{1, 0, 5} << 3605;
        QTest::newRow("configuration number as text")
                << "core/configuration_number" << QVariant("twelve") << QStringList{"spinBoxConf"}
                << QList<int>{4} << 4;
    }

    void outOfRangeStoredValues()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, storedValue);
        QFETCH(QStringList, boxes);
        QFETCH(QList<int>, edited);
        QFETCH(int, written);

        store({{key, storedValue}, {"alarm_service/diff_interval", 2020}});
        SettingsDialog dialog;
        auto *notes = widget<QLabel>(dialog, "labelRangeNotes");
        QVERIFY(!notes->isHidden());
        QVERIFY2(notes->text().startsWith(QStringLiteral("The settings file holds %1 for \"/%2\"")
                                                  .arg(storedValue.toString(), key)),
                 qPrintable(notes->text()));
        QVERIFY(!notes->text().contains(QLatin1String("diff_interval")));
        QCOMPARE(widget<QSpinBox>(dialog, boxes.first())->toolTip(), notes->text());
        QVERIFY(widget<QSpinBox>(dialog, "spinBoxDiffAlarm")->toolTip().isEmpty());

        store({{"alarm_service/diff_interval", 3030}});
        dialog.saveData();
        QCOMPARE(stored(key).toString(), storedValue.toString());
        QCOMPARE(stored("alarm_service/diff_interval").toInt(), 3030);
        QVERIFY(!notes->isHidden());

        for (int i = 0; i < boxes.size(); ++i)
            widget<QSpinBox>(dialog, boxes.at(i))->setValue(edited.at(i));
        dialog.saveData();
        QCOMPARE(stored(key).toInt(), written);
        QVERIFY(notes->isHidden());
        QVERIFY(widget<QSpinBox>(dialog, boxes.first())->toolTip().isEmpty());
    }

    void intervals_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("storedValue");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QList<int>>("shown");

        // The alarm periods while polling and while idle.
        const QStringList alarm = {"spinBoxHAlarm", "spinBoxMAlarm", "spinBoxSAlarm"};
        const QStringList idle = {"spinBoxHAlarm_2", "spinBoxMAlarm_2", "spinBoxSAlarm_2"};
        const QStringList externalDb = {"spinBoxSExtDB", "spinBoxMSExtDB"};
        const QStringList modbus = {"spinBoxModbusSec", "spinBoxModbusMsec"};
        QTest::newRow("alarm 3725 s")
                << "alarm_service/alarm_timeout" << 3725 << alarm << QList<int>{1, 2, 5};
        QTest::newRow("alarm whole minutes")
                << "alarm_service/alarm_timeout" << 300 << alarm << QList<int>{0, 5, 0};
        QTest::newRow("alarm data 7199")
                << "alarm_service/alarm_data_timeout" << 7199 << idle << QList<int>{1, 59, 59};
        QTest::newRow("external db 61000 ms")
                << "external_database/timeout" << 61000 << externalDb << QList<int>{61, 0};
        QTest::newRow("external db 1500 ms")
                << "external_database/timeout" << 1500 << externalDb << QList<int>{1, 500};
        QTest::newRow("modbus 1500 ms")
                << "modbusserver/valid_timeout" << 1500 << modbus << QList<int>{1, 500};
    }

    void intervals()
    {
        QFETCH(QString, key);
        QFETCH(int, storedValue);
        QFETCH(QStringList, boxes);
        QFETCH(QList<int>, shown);

        store({{key, storedValue}});
        SettingsDialog dialog;
        QList<int> values;
        for (const QString &box : boxes)
            values << widget<QSpinBox>(dialog, box)->value();
        QCOMPARE(values, shown);
        dialog.saveData();
        QCOMPARE(stored(key).toInt(), storedValue);
    }

    // Every announcement of a change: settingsChanged first, then the rate.
    void changeSignalsInOrder_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("rate");
        QTest::addColumn<bool>("writesFile");
        QTest::newRow("save button") << "save" << 25 << true;
        QTest::newRow("hidden apply") << "apply" << 25 << false;
        QTest::newRow("set rate") << "setRate" << 40 << true;
    }

    void changeSignalsInOrder()
    {
        QFETCH(QString, action);
        QFETCH(int, rate);
        QFETCH(bool, writesFile);

        store({{"modbusserver/thinning_rate", 9}, {"core/configuration_number", 3}});
        const QByteArray before = fileBytes();
        SettingsDialog dialog;
        widget<QSpinBox>(dialog, "spinBoxModbusOutputThinningRate")->setValue(25);
        widget<QSpinBox>(dialog, "spinBoxConf")->setValue(8);
        QStringList emitted;
        connect(&dialog, &SettingsDialog::settingsChanged, this,
                [&emitted] { emitted << QStringLiteral("changed"); });
        connect(&dialog, &SettingsDialog::newModbusOutputThinningRate, this,
                [&emitted](int r) { emitted << QStringLiteral("rate %1").arg(r); });

        if (action == QLatin1String("save")) {
            widget<QPushButton>(dialog, "pushButtonSave")->click();
        } else if (action == QLatin1String("apply")) {
            QVERIFY(!widget<QPushButton>(dialog, "pushButtonApply")->isVisibleTo(&dialog));
            QVERIFY(QMetaObject::invokeMethod(&dialog, "onApplySettings"));
        } else {
            dialog.setModbusOutputThinningRate(rate);
        }

        QCOMPARE(emitted, QStringList({"changed", QStringLiteral("rate %1").arg(rate)}));
        QCOMPARE(fileBytes() != before, writesFile);
        if (writesFile)
            QCOMPARE(stored("modbusserver/thinning_rate").toInt(), rate);
    }

    // The rate goes to the file and the signal as given; the spin box keeps
    // its range and the getter reports the spin box.
    void thinningRateBelowRange()
    {
        SettingsDialog dialog;
        QSignalSpy rates(&dialog, &SettingsDialog::newModbusOutputThinningRate);
        dialog.setModbusOutputThinningRate(0);
        QCOMPARE(stored("modbusserver/thinning_rate").toInt(), 0);
        QCOMPARE(rates.count(), 1);
        QCOMPARE(rates.first().first().toInt(), 0);
        QCOMPARE(widget<QSpinBox>(dialog, "spinBoxModbusOutputThinningRate")->value(), 1);
        QCOMPARE(dialog.modbusOutputThinningRate(), 1);
    }

    void serverType_data()
    {
        QTest::addColumn<QString>("storedType");
        QTest::addColumn<bool>("tcpChecked");
        QTest::addColumn<bool>("serialChecked");
        QTest::addColumn<int>("page");
        QTest::newRow("TCP") << "TCP" << true << false << 0;
        QTest::newRow("Serial") << "Serial" << false << true << 1;
        QTest::newRow("lower case") << "tcp" << false << false << 0;
    }

    // The stored type checks its button and shows its page; a type neither
    // button stands for checks none and is left in the file as it is.
    void serverType()
    {
        QFETCH(QString, storedType);
        QFETCH(bool, tcpChecked);
        QFETCH(bool, serialChecked);
        QFETCH(int, page);

        store({{"alarm_service/modbus_server_type", storedType}});
        SettingsDialog dialog;
        auto *tcp = widget<QRadioButton>(dialog, "radioButtonAlarmTcp");
        auto *serial = widget<QRadioButton>(dialog, "radioButtonAlarmSerial");
        auto *pages = widget<QStackedWidget>(dialog, "stackedWidgetAlarm");
        QCOMPARE(tcp->isChecked(), tcpChecked);
        QCOMPARE(serial->isChecked(), serialChecked);
        QCOMPARE(pages->currentIndex(), page);
        dialog.saveData();
        QCOMPARE(stored("alarm_service/modbus_server_type").toString(), storedType);

        serial->click();
        QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("pageSerialAlarm"));
        tcp->click();
        QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("pageTcpAlarm"));
    }

    void validatedFields_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("acceptable");

        const struct
        {
            const char *field;
            const char *key;
        } ports[] = {{"lineEditPortExt", "external_database/port"},
                     {"lineEditATcpPort", "alarm_service/tcp_port"}};
        for (const auto &port : ports) {
            const QString row = QString::fromLatin1(port.field) + QLatin1Char(' ');
            QTest::newRow(qPrintable(row + "502")) << port.field << port.key << "502" << true;
            QTest::newRow(qPrintable(row + "15020")) << port.field << port.key << "15020" << true;
            QTest::newRow(qPrintable(row + "65535")) << port.field << port.key << "65535" << true;
            QTest::newRow(qPrintable(row + "0")) << port.field << port.key << "0" << false;
            QTest::newRow(qPrintable(row + "65536")) << port.field << port.key << "65536" << false;
            QTest::newRow(qPrintable(row + "abc")) << port.field << port.key << "abc" << false;
            QTest::newRow(qPrintable(row + "empty")) << port.field << port.key << "" << false;
        }
        const QString host = "lineEditATcpAddress";
        const QString hostKey = "alarm_service/tcp_host";
        QTest::newRow("host loopback") << host << hostKey << "127.0.0.1" << true;
        QTest::newRow("host top octets") << host << hostKey << "192.168.250.255" << true;
        QTest::newRow("host octet 256") << host << hostKey << "10.0.0.256" << false;
        QTest::newRow("host three octets") << host << hostKey << "10.0.0" << false;
        QTest::newRow("host five octets") << host << hostKey << "10.0.0.1.2" << false;
        QTest::newRow("host dots are not wildcards") << host << hostKey << "10x0x0x1" << false;
        QTest::newRow("host leading text") << host << hostKey << "a10.0.0.1" << false;
        QTest::newRow("host trailing text") << host << hostKey << "10.0.0.1a" << false;
    }

    // An acceptable text typed by the operator is saved as text; a text the
    // validator refuses never reaches the file, even with the field edited.
    void validatedFields()
    {
        QFETCH(QString, field);
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(bool, acceptable);

        SettingsDialog dialog;
        auto *lineEdit = widget<QLineEdit>(dialog, field);
        if (acceptable) {
            typeInto(lineEdit, text);
            QCOMPARE(lineEdit->text(), text);
        } else {
            lineEdit->setText(text);
            lineEdit->setModified(true);
        }
        QCOMPARE(lineEdit->hasAcceptableInput(), acceptable);
        dialog.saveData();
        QCOMPARE(isStored(key), acceptable);
        if (acceptable)
            QCOMPARE(stored(key).toString(), text);
    }

    // A typed password is saved into a file only its owner may read, stays
    // so on later writes, and appears in no diagnostic message.
    void typedPasswordIsPrivate()
    {
        const QString secret = QStringLiteral("Tr0ub4dor&3");
        capturedMessages.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
        const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
        {
            SettingsDialog dialog;
            QTest::keyClicks(widget<QLineEdit>(dialog, "lineEditPasswordExt"), secret);
            dialog.saveData();
            QCOMPARE(fileMode(), 0600);
            dialog.saveData();
            dialog.setModbusOutputThinningRate(3);
        }
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());

        QCOMPARE(stored("external_database/passwd").toString(), secret);
        QCOMPARE(fileMode(), 0600);
        for (const QString &message : qAsConst(capturedMessages))
            QVERIFY2(!message.contains(secret), qPrintable(message));
    }

    // Wherever a kill could stop a save that writes a password (the file
    // restricted and not yet written; written and renamed), a file that
    // holds a password is private to its owner: the mode is set before the
    // write, whose temporary file takes it.
    void passwordNeverInAFileOthersCanRead_data()
    {
        QTest::addColumn<QString>("storedPassword"); // the password in the file before; none: none
        QTest::addColumn<QString>("typed"); // none: the field is left as loaded

        QTest::newRow("typed into a readable file") << QString() << "typed-pw";
        QTest::newRow("kept in a readable file") << "stored-pw" << QString();
        QTest::newRow("replacing one") << "stored-pw"
                                       << "typed-pw";
    }

    void passwordNeverInAFileOthersCanRead()
    {
        QFETCH(QString, storedPassword);
        QFETCH(QString, typed);

        QVariantMap before{{"internaldb/name", "configdb"}};
        if (!storedPassword.isNull())
            before.insert("external_database/passwd", storedPassword);
        store(before);
        QVERIFY(QFile::setPermissions(settingsFilePath(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                              | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        const QString expected = typed.isNull() ? storedPassword : typed;
        QList<QPair<bool, int>> moments; // written, mode
        setSettingsFileSeam([&](const QString &, bool written) {
            moments.append({written, fileMode()});
            if (!written && !typed.isNull())
                QVERIFY(!fileBytes().contains(typed.toUtf8()));
            if (written)
                QVERIFY(fileBytes().contains(expected.toUtf8()));
        });
        {
            SettingsDialog dialog;
            if (!typed.isNull()) {
                auto *password = widget<QLineEdit>(dialog, "lineEditPasswordExt");
                password->clear();
                QTest::keyClicks(password, typed);
            }
            dialog.saveData();
        }
        setSettingsFileSeam(nullptr);

        QCOMPARE(moments, (QList<QPair<bool, int>>{{false, 0600}, {true, 0600}}));
        QCOMPARE(stored("external_database/passwd").toString(), expected);
        QCOMPARE(stored("internaldb/name").toString(), QStringLiteral("configdb"));
    }

    // A password already in the file is shown masked, kept as it is when not
    // edited, and the file is made private to its owner on the next save.
    void storedPasswordIsKeptAndMadePrivate()
    {
        store({{"external_database/passwd", "stored-pw"}});
        QVERIFY(QFile::setPermissions(settingsFilePath(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                              | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        SettingsDialog dialog;
        auto *password = widget<QLineEdit>(dialog, "lineEditPasswordExt");
        QCOMPARE(password->text(), QStringLiteral("stored-pw"));
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        dialog.saveData();
        QCOMPARE(stored("external_database/passwd").toString(), QStringLiteral("stored-pw"));
        QCOMPARE(fileMode(), 0600);
    }

    // A line QSettings reads nothing from (a note, a byte-order mark an
    // editor put first) stops no save: the values land and are announced,
    // the operator is told nothing, and the log names the line left out.
    void unreadableLineStopsNoSave_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("named");

        QTest::newRow("# note") << QByteArray("[core]\nconfiguration_number=3\n# note\n")
                                << "line 3 \"# note\"";
        QTest::newRow("byte-order mark")
                << QByteArray("\xef\xbb\xbf[core]\nconfiguration_number=3\n")
                << "line 1 a UTF-8 byte-order mark";
    }

    void unreadableLineStopsNoSave()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, named);

        QVERIFY(writeSettingsText(file));
        ScriptedPrompt prompt;
        SettingsDialog dialog;
        dialog.setUserPrompt(&prompt);
        dialog.show();
        auto *configuration = widget<QSpinBox>(dialog, "spinBoxConf");
        QCOMPARE(configuration->value(), 3);
        configuration->setValue(8);
        QSignalSpy changed(&dialog, &SettingsDialog::settingsChanged);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("was saved without .*")
                                                + QRegularExpression::escape(named) + '$'));
        widget<QPushButton>(dialog, "pushButtonSave")->click();

        QCOMPARE(prompt.requests().size(), 0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(stored("core/configuration_number").toInt(), 8);
        QVERIFY(!fileBytes().startsWith("\xef\xbb\xbf") && !fileBytes().contains("# note"));
    }

    // A save that does not land tells the operator which file failed and
    // how, and changes nothing: the file keeps its bytes, nothing is
    // announced, and the dialog keeps the values as unsaved (a stored number
    // its field cannot show is still noted), so that the save after the file
    // can be written again writes them all.
    void failedSaveChangesNothing_data() { SettingsFileFailure::addRows("passwordTyped"); }

    void failedSaveChangesNothing()
    {
        QFETCH(QString, failure);
        QFETCH(bool, fileExists);
        QFETCH(bool, passwordStored);
        QFETCH(bool, passwordTyped);
        QFETCH(QString, told);

        if (fileExists) {
            QVariantMap values{{"core/configuration_number", 3}, {"modbusserver/thinning_rate", 0}};
            if (passwordStored)
                values.insert(passwordKey, "stored-pw");
            store(values);
        }
        const QByteArray before = fileBytes();
        ScriptedPrompt prompt;
        SettingsDialog dialog;
        dialog.setUserPrompt(&prompt);
        dialog.show();
        auto *notes = widget<QLabel>(dialog, "labelRangeNotes");
        QCOMPARE(notes->isHidden(), !fileExists);
        widget<QSpinBox>(dialog, "spinBoxConf")->setValue(8);
        widget<QSpinBox>(dialog, "spinBoxModbusOutputThinningRate")->setValue(5);
        if (passwordTyped) {
            auto *password = widget<QLineEdit>(dialog, "lineEditPasswordExt");
            password->clear();
            QTest::keyClicks(password, "typed-pw");
        }
        QSignalSpy changed(&dialog, &SettingsDialog::settingsChanged);
        QSignalSpy rates(&dialog, &SettingsDialog::newModbusOutputThinningRate);
        {
            SettingsFileFailure failing(failure);
            if (!failing.whyNot().isEmpty())
                QSKIP(qPrintable(failing.whyNot()));
            widget<QPushButton>(dialog, "pushButtonSave")->click();
        }

        QCOMPARE(prompt.requests().size(), 1);
        const ScriptedPrompt::Request told1 = prompt.requests().first();
        QCOMPARE(told1.kind, QStringLiteral("critical"));
        QVERIFY2(told1.text.contains(settingsFilePath()) && told1.text.contains(told),
                 qPrintable(told1.text));
        QVERIFY(dialog.isVisible());
        QCOMPARE(fileBytes(), before);
        QCOMPARE(QFile::exists(settingsFilePath()), fileExists);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(rates.count(), 0);
        QCOMPARE(notes->isHidden(), !fileExists);
        // Nor does the program's own shared view of the file take them.
        QCOMPARE(stored("core/configuration_number"), fileExists ? QVariant("3") : QVariant());
        QCOMPARE(stored(passwordKey), passwordStored ? QVariant("stored-pw") : QVariant());

        widget<QPushButton>(dialog, "pushButtonSave")->click();
        QCOMPARE(prompt.requests().size(), 1);
        QCOMPARE(stored("core/configuration_number").toInt(), 8);
        QCOMPARE(stored("modbusserver/thinning_rate").toInt(), 5);
        QCOMPARE(stored(passwordKey).toString(),
                 passwordTyped            ? "typed-pw"
                         : passwordStored ? "stored-pw"
                                          : QString());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(rates.count(), 1);
        QVERIFY(notes->isHidden());
    }

    // When the file cannot be made private to its owner (here as on a file
    // system that keeps no POSIX modes: the mode stays open whatever chmod
    // does) the save goes on without the typed password, and a password the
    // file held before stands as it was: no password goes into a file others
    // may read that was not there already. The rest counts as stored and is
    // announced; the operator is told that the password was not saved, and
    // its field keeps it for the save after the file can be made private.
    void savedWithoutPasswordWhenFileCannotBePrivate_data()
    {
        QTest::addColumn<QString>("storedPassword"); // none: none
        QTest::addColumn<QString>("typed"); // none: the field is left as loaded
        QTest::addColumn<QString>("told");

        const QString notSaved = "password was NOT saved";
        QTest::newRow("typed, none stored") << QString() << "typed-pw" << notSaved;
        QTest::newRow("typed over a stored one") << "stored-pw"
                                                 << "typed-pw" << notSaved;
        QTest::newRow("stored one left as loaded")
                << "stored-pw" << QString() << "others may be able to read the password";
    }

    void savedWithoutPasswordWhenFileCannotBePrivate()
    {
        QFETCH(QString, storedPassword);
        QFETCH(QString, typed);
        QFETCH(QString, told);

        QVariantMap values{{"core/configuration_number", 3}, {"modbusserver/thinning_rate", 0}};
        if (!storedPassword.isNull())
            values.insert(passwordKey, storedPassword);
        store(values);
        ScriptedPrompt prompt;
        SettingsDialog dialog;
        dialog.setUserPrompt(&prompt);
        dialog.show();
        widget<QSpinBox>(dialog, "spinBoxConf")->setValue(8);
        widget<QSpinBox>(dialog, "spinBoxModbusOutputThinningRate")->setValue(5);
        auto *password = widget<QLineEdit>(dialog, "lineEditPasswordExt");
        if (!typed.isNull()) {
            password->clear();
            QTest::keyClicks(password, typed);
        }
        QSignalSpy changed(&dialog, &SettingsDialog::settingsChanged);
        QSignalSpy rates(&dialog, &SettingsDialog::newModbusOutputThinningRate);
        {
            ModesIgnored modesIgnored;
            QVERIFY(modesIgnored.isActive());
            widget<QPushButton>(dialog, "pushButtonSave")->click();
        }

        QCOMPARE(prompt.requests().size(), 1);
        const ScriptedPrompt::Request request = prompt.requests().first();
        QCOMPARE(request.kind, QStringLiteral("warning"));
        QVERIFY2(request.text.contains(settingsFilePath()) && request.text.contains(told),
                 qPrintable(request.text));
        QCOMPARE(stored("core/configuration_number").toInt(), 8);
        QCOMPARE(stored("modbusserver/thinning_rate").toInt(), 5);
        QCOMPARE(isStored(passwordKey), !storedPassword.isNull());
        QCOMPARE(stored(passwordKey).toString(), storedPassword);
        if (!typed.isNull())
            QVERIFY(!fileBytes().contains(typed.toUtf8()));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(rates.count(), 1);
        QCOMPARE(rates.first().first().toInt(), 5);
        QVERIFY(widget<QLabel>(dialog, "labelRangeNotes")->isHidden());
        QVERIFY(dialog.isVisible());
        QCOMPARE(password->text(), typed.isNull() ? storedPassword : typed);

        widget<QPushButton>(dialog, "pushButtonSave")->click();
        QCOMPARE(prompt.requests().size(), 1);
        QCOMPARE(stored(passwordKey).toString(), typed.isNull() ? storedPassword : typed);
        QCOMPARE(fileMode(), 0600);
    }
};

VARNEX_WIDGET_TEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
