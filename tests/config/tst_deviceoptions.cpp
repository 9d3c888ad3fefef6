/*
 * Drives the DeviceOptions editor and ChangeIpTab against device.sqlite, which ConfigFixture
 * rebuilds for each test with one configuration version while the default Qt connection is open on
 * the same file. Results are read back through the sqlite3 command-line tool, so they show what
 * actually reached the file. A whole-file .dump taken before and after proves that a refused or
 * failed change wrote nothing. ScriptedPrompt answers questions and folder choices from queued
 * answers and records each request. FakeInterrogator plays the device over TCP for identification
 * and over UDP for the address change, recording what it receives.
 */
#include "app/apppaths.h"
#include "config/changeiptab.h"
#include "config/deviceoptions.h"
#include "configfixture.h"
#include "tests/app/scriptedprompt.h"
#include "tests/peers/fakeinterrogator.h"
#include "tests/widgettestmain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QToolButton>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

namespace {

const QString dbFile = QStringLiteral("device.sqlite");

// Runs SQL through the command-line tool on the fixture file; tests compare its text output, in
// which columns are joined with '|'.
QString sqlite3(const QString &sql)
{
    return ConfigFixture::sqlite3(dbFile, sql);
}

QString dump()
{
    // The whole file as SQL text, compared before and after an action to prove nothing changed.
    return sqlite3(QStringLiteral(".dump"));
}

// The channel numbers of a device, "0,1,2".
QString channelNumbers(int device)
{
    // The ordered subquery feeds group_concat, so the list comes out ascending as "0,1,2"; a
    // device without channels gives an empty string.
    return sqlite3(QStringLiteral("SELECT group_concat(number) FROM (SELECT number FROM "
                                  "intchannels WHERE fk_device = %1 ORDER BY number)")
                           .arg(device));
}

// `finder_params` rows that no channel or switch position owns.
QString orphanParams()
{
    // The IS NOT NULL filters matter: a NULL inside a NOT IN list makes the test unknown for every
    // row, and the count would read 0 whatever the data.
    return sqlite3(
            QStringLiteral("SELECT COUNT(*) FROM finder_params WHERE idparam NOT IN "
                           "(SELECT fk_param FROM intchannels WHERE fk_param IS NOT NULL "
                           "UNION SELECT fk_param FROM channels WHERE fk_param IS NOT NULL)"));
}

int modelEntry(QComboBox *models, const QString &prefix)
{
    // Model captions carry more than the bare name, so the first entry starting with the prefix is
    // taken; -1 when none does.
    for (int i = 0; i < models->count(); ++i) {
        if (models->itemText(i).startsWith(prefix))
            return i;
    }
    return -1;
}

// A local UDP port that nothing listens on at the moment.
quint16 freeUdpPort()
{
    QUdpSocket probe;
    // Port 0 lets the system pick a free port; the probe closes on return, leaving that port for
    // the caller to bind.
    probe.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return probe.localPort();
}

QByteArray settingsBlock(const QByteArray &magic = QByteArray::fromHex("01CCBBAA"))
{
    // Zero-filled to ChangeIpTab::blockSize with the magic in the first four bytes; bytes 8 to 679
    // then get a pattern, so a test can check that these 672 bytes come back untouched.
    QByteArray block(ChangeIpTab::blockSize, '\0');
    block.replace(0, 4, magic);
    for (int i = 8; i < 680; ++i)
        block[i] = char(i * 7);
    // Old addresses: 10.1.2.3, 255.0.0.0, 10.0.0.1.
    block.replace(4, 4, QByteArray::fromHex("0A010203"));
    // The old mask and gateway sit at 680 and 684, right after the patterned range, and the old
    // address at 4.
    block.replace(680, 4, QByteArray::fromHex("FF000000"));
    block.replace(684, 4, QByteArray::fromHex("0A000001"));
    return block;
}

} // namespace

class TestDeviceOptions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void deviceOptionsRecord_data();
    void deviceOptionsRecord();
    void typeChangeShowsItsFields_data();
    void typeChangeShowsItsFields();
    void mappedFieldNeedsValidText_data();
    void mappedFieldNeedsValidText();
    void modelChoice_data();
    void modelChoice();
    void failedModelChoiceLeavesFileUnchanged();
    void modelChannelCountBound_data();
    void modelChannelCountBound();
    void modelChoiceAsksBeforeDroppingSwitchesAndSensors();
    void clearDevice();
    void identification_data();
    void identification();
    void emulatorOptions();

    void changeIp_data();
    void changeIp();
    void changeIpRefused_data();
    void changeIpRefused();
    void changeIpIgnoresOtherPorts();

private:
    // Finds a child widget of the requested type by its object name.
    template<class T>
    static T *child(QWidget *editor, const char *name)
    {
        return editor->findChild<T *>(QLatin1String(name));
    }

    // Rebuilt in init() and released in cleanup(), after the default connection on its file is
    // closed.
    std::unique_ptr<ConfigFixture> db;
    // Id of the configuration version added in init(); the editor loads its device through
    // setVersion(version).
    int version = -1;
};

void TestDeviceOptions::initTestCase()
{
    // Every check reads the file through sqlite3, so without the tool the whole class is skipped
    // rather than failed.
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
        QSKIP("the sqlite3 command-line tool is missing");
}

void TestDeviceOptions::init()
{
    QFile::remove(settingsFilePath());
    // Each test gets a fresh file with one version, then the default connection that DeviceOptions
    // queries.
    db = std::make_unique<ConfigFixture>(dbFile);
    version = db->addVersion();
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    QVERIFY(ConfigFixture::openDefaultConnection(dbFile));
}

void TestDeviceOptions::cleanup()
{
    // The connection is closed before the fixture that owns the file is released.
    ConfigFixture::closeDefaultConnection();
    db.reset();
}

// setup: "none" (no version set), "no row" (a version without device row)
// or a type name stored for the device.
void TestDeviceOptions::deviceOptionsRecord_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QVariant>("sequence"); // tarsk_active_channels
    QTest::addColumn<QString>("rates");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("currentRate");
    QTest::addColumn<QVector<int>>("active");
    QTest::addColumn<QStringList>("rateEntries");

    // Without setVersion the editor reports port -1, static channel -1 and active channels 0 to 3;
    // with a version but no device row, ports are 0 and nothing is active.
    QTest::newRow("no version") << "none" << QVariant() << QString() << 0 << -1 << 0 << 0
                                << QVector<int>{0, 1, 2, 3} << QStringList();
    QTest::newRow("version without row") << "no row" << QVariant() << QString() << 0 << 0 << 0 << 0
                                         << QVector<int>() << QStringList();
    // A lower-case 'static' type row still yields type 1, while the unknown 'Prism' yields 0; rate
    // text '1:2' lists two entries and selects the first.
    QTest::newRow("lower-case name") << "static" << QVariant("0123") << "1:2" << 1 << 3500 << 1 << 1
                                     << QVector<int>{0, 1, 2, 3} << QStringList{"1", "2"};
    QTest::newRow("unknown name") << "Prism" << QVariant("") << "5" << 0 << 3500 << 5 << 5
                                  << QVector<int>() << QStringList{"5"};
    // Empty parts of '::5::10:' are dropped, leaving two entries, and '3210' becomes the active
    // channels in that order; type 6 is the only one expected to set logSpectrum.
    QTest::newRow("empty rate parts")
            << "EMU_5Hz_LOG" << QVariant("3210") << "::5::10:" << 6 << 3500 << 5 << 5
            << QVector<int>{3, 2, 1, 0} << QStringList{"5", "10"};
    // In both Modbus rows options.rate is 1000 whatever the rate text, while currentRate follows
    // the list: 1 for '1', 0 for an empty list.
    QTest::newRow("modbus period") << "Modbus 1Hz" << QVariant() << "1" << 7 << 3500 << 1000 << 1
                                   << QVector<int>() << QStringList{"1"};
    QTest::newRow("modbus, no rates") << "Modbus 100Hz" << QVariant() << "" << 8 << 3500 << 1000
                                      << 0 << QVector<int>() << QStringList();
}

void TestDeviceOptions::deviceOptionsRecord()
{
    QFETCH(QString, setup);
    QFETCH(QVariant, sequence);
    QFETCH(QString, rates);
    QFETCH(int, type);
    QFETCH(int, port);
    QFETCH(int, rate);
    QFETCH(int, currentRate);
    QFETCH(QVector<int>, active);
    QFETCH(QStringList, rateEntries);

    if (setup != QLatin1String("none") && setup != QLatin1String("no row")) {
        // 'static' and 'Prism' are first added to devicetypes under id 20; the other names are
        // used as given.
        if (setup == QLatin1String("static") || setup == QLatin1String("Prism"))
            db->exec(QStringLiteral("INSERT INTO devicetypes (iddevicetypes, typename) "
                                    "VALUES (?, ?)"),
                     {20, setup});
        const int device = db->addDevice(version, setup, 2);
        // A null QVariant sequence binds SQL NULL, unlike the empty string of the unknown-name
        // row.
        db->exec(QStringLiteral("UPDATE devices SET rate = ?, tarsk_active_channels = ? "
                                "WHERE iddevice = ?"),
                 {rates, sequence, device});
        QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    }
    DeviceOptions editor;
    // The spy is attached before setVersion so the frequency emitted while loading is caught.
    QSignalSpy frequency(&editor, &DeviceOptions::frequencyChanged);
    if (setup != QLatin1String("none"))
        editor.setVersion(version);

    const devops options = editor.getDeviceOptions();
    QCOMPARE(int(options.type), type);
    QCOMPARE(options.port, port);
    QCOMPARE(options.auxPort, port < 0 ? -1 : (port == 0 ? 0 : 3501));
    QCOMPARE(options.ip, port > 0 ? QStringLiteral("127.0.0.1") : QString());
    QCOMPARE(options.rate, rate);
    QCOMPARE(editor.currentRate(), currentRate);
    QCOMPARE(options.activeChannels, active);
    QCOMPARE(options.logSpectrum, type == 6);
    QCOMPARE(options.asStaticChannel, port < 0 ? -1 : 0);

    auto *rateBox = child<QComboBox>(&editor, "comboBoxRate");
    QStringList shown;
    for (int i = 0; i < rateBox->count(); ++i)
        shown << rateBox->itemText(i);
    QCOMPARE(shown, rateEntries);
    // With a version loaded but an empty rate list, the last frequency emitted must be 0.
    if (rateEntries.isEmpty() && setup != QLatin1String("none")) {
        QVERIFY(!frequency.isEmpty());
        QCOMPARE(frequency.last().first().toInt(), 0);
    }
    if (!rateEntries.isEmpty()) {
        // Each out-of-range index, -1 and one past the end, is tried after moving to the last
        // entry, so the fall-back to index 0 is a visible change.
        for (int outOfRange : {-1, int(rateEntries.size())}) {
            rateBox->setCurrentIndex(rateEntries.size() - 1);
            editor.setCurRateIndex(outOfRange);
            QCOMPARE(editor.currentRateIndex(), 0);
        }
    }
}

void TestDeviceOptions::typeChangeShowsItsFields_data()
{
    QTest::addColumn<QString>("typeName");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("hidden");

    const QStringList asStatic{"checkBoxAsStatic", "spinBoxAsStaticChannel"};
    const QStringList ports{"lineEditDevicePort", "lineEditAuxPort", "comboBoxRate"};
    // Each row names the widgets that must be visible and hidden for that type; Static hides the
    // as-static controls that WaveDynamic shows, and Modbus shows its period and the identify
    // button but no ports.
    QTest::newRow("static") << "Static" << (ports + QStringList{"toolButton_iden"})
                            << (asStatic
                                + QStringList{"lineEditChannelSeq", "spinBoxModbusPeriod"});
    QTest::newRow("wave-dynamic") << "WaveDynamic" << (ports + asStatic)
                                  << QStringList{"lineEditChannelSeq", "spinBoxModbusPeriod"};
    QTest::newRow("5 Hz") << "EMU_5Hz" << (ports + QStringList{"lineEditChannelSeq"})
                          << (asStatic + QStringList{"spinBoxModbusPeriod"});
    QTest::newRow("modbus") << "Modbus 1Hz" << QStringList{"spinBoxModbusPeriod", "toolButton_iden"}
                            << (ports + asStatic);
    QTest::newRow("websocket") << "WebSocket" << asStatic
                               << (ports + QStringList{"toolButton_iden", "spinBoxModbusPeriod"});
}

void TestDeviceOptions::typeChangeShowsItsFields()
{
    QFETCH(QString, typeName);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, hidden);
    db->addDevice(version, typeName, 1);
    DeviceOptions editor;
    // Shown first, because isVisible() is false for every child of a hidden window.
    editor.show();
    QSignalSpy typeChanged(&editor, &DeviceOptions::deviceTypeChanged);
    editor.setVersion(version);
    // Loading emits deviceTypeChanged with the type that deviceTypeFromName gives for the stored
    // name.
    QVERIFY(!typeChanged.isEmpty());
    QCOMPARE(typeChanged.last().first().toInt(), int(deviceTypeFromName(typeName)));
    for (const QString &name : shown)
        QVERIFY2(editor.findChild<QWidget *>(name)->isVisible(), qPrintable(name));
    for (const QString &name : hidden)
        QVERIFY2(!editor.findChild<QWidget *>(name)->isVisible(), qPrintable(name));
    if (typeName == QLatin1String("Modbus 1Hz"))
        QCOMPARE(child<QSpinBox>(&editor, "spinBoxModbusPeriod")->minimum(), 200);
}

void TestDeviceOptions::mappedFieldNeedsValidText_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored"); // after Return

    QTest::newRow("port") << "lineEditDevicePort"
                          << "deviceport"
                          << "4000"
                          << "4000";
    // 65536 is one past the largest port, so after Return the column keeps 3500 and the field
    // shows it again.
    QTest::newRow("port too high") << "lineEditDevicePort"
                                   << "deviceport"
                                   << "65536"
                                   << "3500";
    QTest::newRow("address") << "lineEditDeviceIp"
                             << "deviceip"
                             << "10.0.0.7"
                             << "10.0.0.7";
    // A three-part address is refused the same way, restoring 127.0.0.1.
    QTest::newRow("bad address") << "lineEditDeviceIp"
                                 << "deviceip"
                                 << "10.0.0"
                                 << "127.0.0.1";
    QTest::newRow("sequence") << "lineEditChannelSeq"
                              << "tarsk_active_channels"
                              << "3210"
                              << "3210";
    // A sequence naming channel 8 is refused as a whole, so 0123 stays.
    QTest::newRow("channel 8") << "lineEditChannelSeq"
                               << "tarsk_active_channels"
                               << "0128"
                               << "0123";
}

void TestDeviceOptions::mappedFieldNeedsValidText()
{
    QFETCH(QString, field);
    QFETCH(QString, column);
    QFETCH(QString, text);
    QFETCH(QString, stored);
    // EMU_5Hz is one of the types that show the channel sequence field.
    const int device = db->addDevice(version, QStringLiteral("EMU_5Hz"), 1);
    DeviceOptions editor;
    editor.setVersion(version);
    auto *edit = editor.findChild<QLineEdit *>(field);
    edit->setText(text); // past the validator, as a paste of a whole text
    // Return commits the text; only valid text reaches the devices row, otherwise both the column
    // and the field keep the old value.
    QTest::keyClick(edit, Qt::Key_Return);
    // The column fills %1 here, and the device id fills the remaining %2 in the next line.
    const QString sql = QStringLiteral("SELECT %1 FROM devices WHERE iddevice = %2").arg(column);
    // QTRY_COMPARE retries until its default timeout, so a write that lands after an event-loop
    // turn still passes.
    QTRY_COMPARE(sqlite3(sql.arg(device)), stored);
    QTRY_COMPARE(edit->text(), stored);
}

// Channel rows before, the model chosen, the rows after, how many of them
// are new with an empty `finder_params` row.
void TestDeviceOptions::modelChoice_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("numbers");
    QTest::addColumn<int>("newParams");

    QTest::newRow("8 channels over 4") << 4 << "GX-8"
                                       << "0,1,2,3,4,5,6,7" << 4;
    QTest::newRow("4 channels over 8") << 8 << "GX-4"
                                       << "0,1,2,3" << 0;
    QTest::newRow("equal count") << 4 << "SL-4"
                                 << "0,1,2,3" << 0;
}

void TestDeviceOptions::modelChoice()
{
    QFETCH(int, channels);
    QFETCH(QString, model);
    QFETCH(QString, numbers);
    QFETCH(int, newParams);
    // A Static device with the row's channel count; the channel ids taken before the change mark
    // which rows are old.
    const int device = db->addDevice(version, QStringLiteral("Static"), channels);
    const QVector<int> oldChannels = db->intChannelIds(device);
    DeviceOptions editor;
    editor.setVersion(version);
    QSignalSpy changed(&editor, &DeviceOptions::deviceChanged);
    auto *models = child<QComboBox>(&editor, "comboBoxModel");
    const int entry = modelEntry(models, model);
    QVERIFY(entry >= 0);

    // Selecting the entry applies the model at once, and deviceChanged is emitted exactly once.
    models->setCurrentIndex(entry);
    QCOMPARE(channelNumbers(device), numbers);
    QCOMPARE(changed.count(), 1);
    // Kept channels keep their rows (and parameters).
    const QString kept = sqlite3(QStringLiteral("SELECT COUNT(*) FROM intchannels WHERE "
                                                "idchannel <= %1 AND fk_device = %2")
                                         .arg(oldChannels.last())
                                         .arg(device));
    // Old rows kept equal min(old, new): growing from 4 to 8 keeps 4 and adds 4, shrinking from 8
    // to 4 keeps 4 and drops 4.
    QCOMPARE(kept.toInt(), qMin(channels, numbers.count(QLatin1Char(',')) + 1));
    // New channels, with ids above the last old one, each get an empty finder_params row; with no
    // orphans left, dropped channels take their parameter rows with them.
    QCOMPARE(sqlite3(QStringLiteral("SELECT COUNT(*) FROM intchannels c JOIN finder_params p "
                                    "ON p.idparam = c.fk_param WHERE c.idchannel > %1 AND "
                                    "p.params = ''")
                             .arg(oldChannels.last())),
             QString::number(newParams));
    QCOMPARE(orphanParams(), QStringLiteral("0"));
    // The model's type, ports, rates and count; the address typed stays.
    QCOMPARE(sqlite3(QStringLiteral("SELECT d.deviceip, d.channelsnumber, d.rate, o.caption "
                                    "LIKE '%1%' FROM devices d JOIN originaldevices o ON "
                                    "o.idoriginal = d.fk_original AND o.fk_type = "
                                    "d.fk_devicetypes WHERE iddevice = %2")
                             .arg(model)
                             .arg(device)),
             QStringLiteral("127.0.0.1|%1|%2|1")
                     .arg(numbers.count(QLatin1Char(',')) + 1)
                     .arg(model.startsWith(QLatin1String("GX")) ? "1:2:5" : "100:500:1000"));
    QCOMPARE(editor.getDeviceOptions().channels, numbers.count(QLatin1Char(',')) + 1);

    // The model the device already has changes nothing.
    const QString before = dump();
    // Moving to -1 first makes choosing the same entry a real index change, so the handler runs
    // again and must write nothing.
    models->setCurrentIndex(-1);
    models->setCurrentIndex(entry);
    QCOMPARE(dump(), before);
}

void TestDeviceOptions::failedModelChoiceLeavesFileUnchanged()
{
    const int device = db->addDevice(version, QStringLiteral("Static"), 4);
    // The combo box must start on the stored model, asserted below to be a GX-4 entry.
    db->exec(QStringLiteral("UPDATE devices SET fk_original = 12 WHERE iddevice = ?"), {device});
    // The second new channel (number 5) is refused.
    db->exec(QStringLiteral("CREATE TRIGGER refuse_five BEFORE INSERT ON intchannels "
                            "WHEN NEW.number = 5 BEGIN SELECT RAISE(ABORT, 'channel refused'); "
                            "END"));
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    DeviceOptions editor;
    editor.setVersion(version);
    QSignalSpy log(&editor, &DeviceOptions::logMessage);
    auto *models = child<QComboBox>(&editor, "comboBoxModel");
    const QString stored = models->currentText();
    QVERIFY(stored.startsWith(QLatin1String("GX-4")));
    const QString before = dump();

    // GX-8 over four channels inserts numbers 4 to 7; the trigger aborts at 5, and the whole
    // change rolls back: file, combo-box selection, and a log line carrying SQLite's message.
    models->setCurrentIndex(modelEntry(models, QStringLiteral("GX-8")));
    QCOMPARE(dump(), before);
    QCOMPARE(models->currentText(), stored);
    QVERIFY(!log.isEmpty());
    QVERIFY(log.first().first().toString().contains(QLatin1String("channel refused")));
}

// A device model whose channel count no interrogator can have is refused
// before anything is asked or written; the largest one is applied.
void TestDeviceOptions::modelChannelCountBound_data()
{
    QTest::addColumn<QVariant>("channelsNumber");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("largest") << QVariant(256) << true;
    QTest::newRow("one more") << QVariant(257) << false;
    QTest::newRow("5000") << QVariant(5000) << false;
    // 2^32 + 4 would wrap to 4, a valid count, if cut to 32 bits; like int max, it is expected to
    // be refused rather than read as 4.
    QTest::newRow("int max") << QVariant(2147483647) << false;
    QTest::newRow("2^32 + 4") << QVariant(Q_INT64_C(4294967300)) << false;
    // A count of 0 and a text value are refused like counts above 256.
    QTest::newRow("none") << QVariant(0) << false;
    QTest::newRow("text") << QVariant("eight") << false;
}

void TestDeviceOptions::modelChannelCountBound()
{
    QFETCH(QVariant, channelsNumber);
    QFETCH(bool, accepted);
    const int device = db->addDevice(version, QStringLiteral("Static"), 4);
    // A 'Bulk' model of the Static type, with the row's QVariant bound as its channel count.
    db->exec(QStringLiteral("INSERT INTO originaldevices (caption, channels_number, fk_type, ip, "
                            "port, auxport, rate) SELECT 'Bulk', ?, iddevicetypes, '10.0.0.9', "
                            "3500, 3501, '1' FROM devicetypes WHERE typename = 'Static'"),
             {channelsNumber});
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));

    ScriptedPrompt prompt;
    DeviceOptions editor(nullptr, &prompt);
    editor.setVersion(version);
    QSignalSpy errors(&editor, &DeviceOptions::errorMessage);
    auto *models = child<QComboBox>(&editor, "comboBoxModel");
    const QString before = dump();

    models->setCurrentIndex(modelEntry(models, QStringLiteral("Bulk")));
    // The bound is checked before any question: nothing is asked even for 256, where four channels
    // grow and nothing is dropped.
    QVERIFY(prompt.requests().isEmpty());
    if (accepted) {
        QVERIFY(errors.isEmpty());
        QCOMPARE(channelNumbers(device).count(QLatin1Char(',')) + 1, 256);
        return;
    }
    // On refusal the file is unchanged, the selection is cleared to -1, and one error names the
    // declared count as text.
    QCOMPARE(dump(), before);
    QCOMPARE(models->currentIndex(), -1);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(),
             QStringLiteral("The device model declares %1 channels; an interrogator has 1 to 256. "
                            "The model is not applied.")
                     .arg(channelsNumber.toString()));
}

void TestDeviceOptions::modelChoiceAsksBeforeDroppingSwitchesAndSensors()
{
    // Eight channels, a 4-position switch on channel 6, a sensor on the switch's second position,
    // one sensor on channel 7 and one on channel 0.
    const int device = db->addDevice(version, QStringLiteral("Static"), 8);
    const QVector<int> channels = db->intChannelIds(device);
    const int sw = db->addSwitch(version, device, channels[6], 4);
    ConfigFixture::Sensor onSwitch;
    onSwitch.switchId = sw;
    onSwitch.switchChannelId = db->switchChannelIds(sw)[1];
    db->addSensor(version, onSwitch);
    ConfigFixture::Sensor direct;
    direct.intChannelId = channels[7];
    db->addSensor(version, direct);
    direct.intChannelId = channels[0];
    db->addSensor(version, direct);
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));

    ScriptedPrompt prompt;
    DeviceOptions editor(nullptr, &prompt);
    editor.setVersion(version);
    auto *models = child<QComboBox>(&editor, "comboBoxModel");
    const QString before = dump();
    // GX-4 keeps channels 0 to 3, so the switch and the two sensors reached through channels 6 and
    // 7 would go; before any answer is queued, the question counts them, nothing is written and
    // the selection is cleared.
    models->setCurrentIndex(modelEntry(models, QStringLiteral("GX-4")));
    QCOMPARE(prompt.requests().size(), 1);
    const QString question = prompt.requests().first().text;
    QVERIFY2(question.contains(QLatin1String("4 channel")), qPrintable(question));
    QVERIFY2(question.contains(QLatin1String("1 optical switch")), qPrintable(question));
    QVERIFY2(question.contains(QLatin1String("2 sensor")), qPrintable(question));
    QCOMPARE(dump(), before);
    QCOMPARE(models->currentIndex(), -1);

    // Yes goes on; clearing the rest asks about the sensor left on
    // channel 0, and No keeps everything.
    prompt.answer(int(QMessageBox::Yes));
    models->setCurrentIndex(modelEntry(models, QStringLiteral("GX-4")));
    QCOMPARE(channelNumbers(device), QStringLiteral("0,1,2,3"));
    QCOMPARE(sqlite3(QStringLiteral("SELECT COUNT(*) FROM switches")), QStringLiteral("0"));
    // Clearing the model then asks about the sensor still on channel 0, the third question in all,
    // and the channels stay as they were.
    editor.onClearOriginalModel();
    QCOMPARE(prompt.requests().size(), 3);
    QVERIFY(prompt.requests().last().text.contains(QLatin1String("1 sensor")));
    QCOMPARE(channelNumbers(device), QStringLiteral("0,1,2,3"));
}

void TestDeviceOptions::clearDevice()
{
    const int device = db->addDevice(version, QStringLiteral("Static"), 4);
    // A model and a rate are stored so the clear has something to remove; the rate is expected to
    // survive it.
    db->exec(QStringLiteral("UPDATE devices SET fk_original = 12, rate = '1:2' WHERE iddevice = ?"),
             {device});
    DeviceOptions editor;
    editor.setVersion(version);
    child<QLineEdit>(&editor, "lineEdit_serial")->setText(QStringLiteral("SN1"));
    QSignalSpy changed(&editor, &DeviceOptions::deviceChanged);
    child<QToolButton>(&editor, "toolButtonClearModel")->click();

    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).toInt(), device);
    // quote() prints NULL for SQL NULL, so the row shows columns set to NULL rather than emptied;
    // channelsnumber becomes 0 and rate keeps '1:2'.
    QCOMPARE(sqlite3(QStringLiteral("SELECT quote(deviceip), quote(deviceport), quote(auxport), "
                                    "channelsnumber, quote(fk_devicetypes), quote(fk_original), "
                                    "rate FROM devices")),
             QStringLiteral("NULL|NULL|NULL|0|NULL|NULL|1:2"));
    // With this test's single device, all channels and their parameter rows are gone.
    QCOMPARE(sqlite3(QStringLiteral("SELECT COUNT(*) FROM intchannels")), QStringLiteral("0"));
    QCOMPARE(sqlite3(QStringLiteral("SELECT COUNT(*) FROM finder_params")), QStringLiteral("0"));
    QCOMPARE(child<QComboBox>(&editor, "comboBoxModel")->currentIndex(), -1);
    QCOMPARE(child<QComboBox>(&editor, "comboBoxDeviceType")->currentIndex(), -1);
    QVERIFY(child<QLineEdit>(&editor, "lineEdit_serial")->text().isEmpty());
    QVERIFY(child<QLineEdit>(&editor, "lineEditDevicePort")->text().isEmpty());
}

// The interrogator's answer (empty: silence), then the fields and model
// it leads to, or the message.
void TestDeviceOptions::identification_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("fields"); // version|serial|date
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("log");

    const QString badFormat = QStringLiteral("Некорректный формат строки идентификации. Проверьте "
                                             "настройки прибора или установите параметры вручную.");
    const QString noModel
            = QStringLiteral("Не удалось определить модель прибора. Выберите модель вручную.");
    // After :ACK come five fields; the name's second word is the version, followed by count,
    // serial and date, and this family with count 8 leads to the GX-8 entry.
    QTest::newRow("family and count")
            << QByteArray(":ACK:x:Gratex 1.0:8:SN7:2025-05-01\r\n") << "1.0|SN7|2025-05-01"
            << "GX-8" << QString() << QString();
    // A one-word name carries no version, and the name itself matches a model.
    QTest::newRow("model name, one word") << QByteArray(":ACK:x:VX-5:4:SN8:2024\r\n") << "|SN8|2024"
                                          << "VX-5" << QString() << QString();
    // A name and count that match no model still fill the fields and report noModel.
    QTest::newRow("count without model") << QByteArray(":ACK:x:Spectrel 2.1:2:SN9:2023\r\n")
                                         << "2.1|SN9|2023" << QString() << noModel << QString();
    // Without the date the line is refused as a whole, and no field is filled.
    QTest::newRow("four fields") << QByteArray(":ACK:x:Gratex 1.0:8:SN7\r\n") << "||" << QString()
                                 << badFormat << QString();
    // NACK and silence go to logMessage, not to errorMessage.
    QTest::newRow("rejected") << QByteArray(":NACK\r\n") << "||" << QString() << QString()
                              << QStringLiteral("Прибор отклонил запрос параметров. Возможно, "
                                                "команда не поддерживается.");
    QTest::newRow("silence") << QByteArray() << "||" << QString() << QString()
                             << QStringLiteral("Не удалось установить связь с прибором. "
                                               "Проверьте подключение.");
}

void TestDeviceOptions::identification()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, fields);
    QFETCH(QString, model);
    QFETCH(QString, error);
    QFETCH(QString, log);

    FakeInterrogator device(FakeInterrogator::Tcp);
    QVERIFY(device.listen());
    device.addStep({FakeInterrogator::anything(), reply});
    // The editor reads the interrogator port from this key, so its request reaches the fake
    // device.
    QSettings(settingsFilePath(), QSettings::IniFormat)
            .setValue(QStringLiteral("core/interrogator_service_port"), device.port());
    const int deviceId = db->addDevice(version, QStringLiteral("Static"), 4);
    DeviceOptions editor;
    editor.setVersion(version);
    QSignalSpy errors(&editor, &DeviceOptions::errorMessage);
    QSignalSpy logs(&editor, &DeviceOptions::logMessage);
    child<QToolButton>(&editor, "toolButton_iden")->click();

    auto *serial = child<QLineEdit>(&editor, "lineEdit_serial");
    // Waits for any outcome (an error, a log line or a filled serial), with 10 s to cover the
    // silence row.
    QTRY_VERIFY_WITH_TIMEOUT(errors.count() + logs.count() > 0 || !serial->text().isEmpty(), 10000);
    // Whatever the reply, the request sent is the identification command.
    QCOMPARE(device.received(), QByteArray(":IDEN?\r\n"));
    QCOMPARE(errors.isEmpty() ? QString() : errors.first().first().toString(), error);
    QCOMPARE(logs.isEmpty() ? QString() : logs.first().first().toString(), log);
    QCOMPARE(QStringList({child<QLineEdit>(&editor, "lineEdit_soft_version")->text(),
                          child<QLineEdit>(&editor, "lineEdit_serial")->text(),
                          child<QLineEdit>(&editor, "lineEdit_assembly")->text()})
                     .join(QLatin1Char('|')),
             fields);
    // LEFT JOIN keeps the device row when no model is linked, giving an empty caption.
    const QString stored = sqlite3(
            QStringLiteral("SELECT o.caption FROM devices d LEFT JOIN originaldevices o ON "
                           "o.idoriginal = d.fk_original WHERE d.iddevice = %1")
                    .arg(deviceId));
    QVERIFY2(model.isEmpty() ? stored.isEmpty() : stored.startsWith(model), qPrintable(stored));
}

void TestDeviceOptions::emulatorOptions()
{
    const QString folder = QDir::currentPath();
    ScriptedPrompt prompt;
    // The queued folder is the answer the folder picker gets.
    prompt.answer(folder);
    DeviceOptions editor(nullptr, &prompt);
    auto *emulating = child<QCheckBox>(&editor, "checkBoxEmulating");
    auto *address = child<QLineEdit>(&editor, "lineEditDeviceIp");
    auto *specDir = child<QLineEdit>(&editor, "lineEditSpecDir");
    QVERIFY(address->isEnabled());
    QVERIFY(!specDir->isEnabled());

    const auto stored = [](const char *key) {
        return QSettings(settingsFilePath(), QSettings::IniFormat).value(QLatin1String(key));
    };
    emulating->setChecked(true);
    // The stored status is 2, the value of Qt::Checked, and 0 once unchecked; address and spectrum
    // folder swap their enabled state.
    QCOMPARE(stored("interrogator_emulation/status").toInt(), 2);
    QVERIFY(!address->isEnabled());
    QVERIFY(specDir->isEnabled());

    editor.on_pushButtonSpecDir_clicked();
    QCOMPARE(prompt.requests().last().kind, QStringLiteral("folder"));
    QCOMPARE(stored("interrogator_emulation/default_path").toString(), folder);
    specDir->setText(folder + QStringLiteral("/no-such-folder"));
    // editingFinished is emitted by hand, as leaving the field would emit it.
    emit specDir->editingFinished();
    // A missing folder is reported, the text returns to the last accepted folder, and the setting
    // keeps that folder.
    QCOMPARE(prompt.requests().last().text, QStringLiteral("Выбранная директория не существует"));
    QCOMPARE(specDir->text(), folder);
    QCOMPARE(stored("interrogator_emulation/default_path").toString(), folder);

    emulating->setChecked(false);
    QCOMPARE(stored("interrogator_emulation/status").toInt(), 0);
    QVERIFY(address->isEnabled());
}

// The reply to the read command (empty: none), then what is written back.
void TestDeviceOptions::changeIp_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("message");

    // head is 13 bytes, three fixed bytes then ten filler bytes; with the block it makes the
    // 701-byte reply.
    const QByteArray head = QByteArray::fromHex("84FF02") + QByteArray(10, '\x11');
    const QString done = QStringLiteral("New params has been written successfully, ip = "
                                        "192.168.5.9, mask = 255.255.252.0, gate = 192.168.4.1. "
                                        "Reboot the device to apply changes");
    // Bytes before the header are expected to be skipped.
    QTest::newRow("junk before the marker")
            << 5 << QByteArray("junk") + head + settingsBlock() << true << done;
    // Type 6 is expected to work like type 5.
    QTest::newRow("log type") << 6 << head + settingsBlock() << true << done;
    // One byte short of the 701 that header and block need, so no block is read and nothing is
    // written.
    QTest::newRow("700 bytes") << 5 << (head + settingsBlock()).left(700) << false
                               << QStringLiteral("Can not get TORNIK structure from the device");
    // Only the magic's last byte differs, and that alone stops the write.
    QTest::newRow("bad magic") << 5 << head + settingsBlock(QByteArray::fromHex("01CCBBAB"))
                               << false
                               << QStringLiteral("Old params has been get, but it is invalid");
}

void TestDeviceOptions::changeIp()
{
    QFETCH(int, type);
    QFETCH(QByteArray, reply);
    QFETCH(bool, written);
    QFETCH(QString, message);

    FakeInterrogator device(FakeInterrogator::Udp);
    // Bound to a port probed free, so the fake device listens on a known number.
    QVERIFY(device.listen(freeUdpPort()));
    device.addStep({FakeInterrogator::anything(), reply});
    devops options;
    options.ip = QStringLiteral("127.0.0.1");
    options.port = device.port();
    // A second free port for auxPort; both datagrams are expected to come from it.
    options.auxPort = freeUdpPort();
    options.type = DeviceType(type);
    ScriptedPrompt prompt;
    prompt.answer(int(QMessageBox::Yes));
    // Yes is queued for the confirmation question.
    ChangeIpTab tab(options, nullptr, &prompt);
    QSignalSpy log(&tab, &ChangeIpTab::logMessage);
    child<QLineEdit>(&tab, "lineEditIp")->setText(QStringLiteral("192.168.5.9"));
    child<QLineEdit>(&tab, "lineEditMask")->setText(QStringLiteral("255.255.252.0"));
    child<QLineEdit>(&tab, "lineEditDGateway")->setText(QStringLiteral("192.168.4.1"));
    auto *apply = child<QPushButton>(&tab, "pushButtonApply");
    apply->click();
    // Apply is disabled while the exchange runs and is enabled again when it ends.
    QVERIFY(!apply->isEnabled());
    // The addresses are those of the moment Apply was pressed.
    child<QLineEdit>(&tab, "lineEditIp")->setText(QStringLiteral("10.9.9.9"));

    // A generous wait, since rows without a usable answer end only when the tab gives up.
    QTRY_VERIFY_WITH_TIMEOUT(apply->isEnabled(), 10000);
    QCOMPARE(log.last().first().toString(), message);
    QTest::qWait(20); // a write would be on its way
    QVERIFY(device.datagrams().size() >= 1);
    // The first datagram is the read command, sent from the aux port.
    QCOMPARE(device.datagrams().first(), QByteArray::fromHex("FF8401000000000000000002B0"));
    QCOMPARE(device.peerPorts().first(), quint16(options.auxPort));
    if (!written) {
        QCOMPARE(device.datagrams().size(), 1);
        return;
    }
    QCOMPARE(log.first().first().toString(),
             QStringLiteral("Old params has been get, ip = 10.1.2.3, mask = 255.0.0.0, "
                            "gate = 10.0.0.1"));
    QTRY_COMPARE(device.datagrams().size(), 2);
    const QByteArray write = device.datagrams().at(1);
    QCOMPARE(device.peerPorts().at(1), quint16(options.auxPort));
    // 701 bytes: the 13-byte header and a 688-byte block carrying the address, mask and gateway
    // typed before the edit, at 4, 680 and 684, with the magic and the patterned 672 bytes
    // unchanged.
    QCOMPARE(write.size(), 701);
    QCOMPARE(write.left(13), QByteArray::fromHex("FF8501000000000000000002B0"));
    const QByteArray block = write.mid(13);
    QCOMPARE(block.mid(4, 4), QByteArray::fromHex("C0A80509"));
    QCOMPARE(block.mid(680, 4), QByteArray::fromHex("FFFFFC00"));
    QCOMPARE(block.mid(684, 4), QByteArray::fromHex("C0A80401"));
    QCOMPARE(block.mid(8, 672), settingsBlock().mid(8, 672));
    QCOMPARE(block.left(4), QByteArray::fromHex("01CCBBAA"));
}

void TestDeviceOptions::changeIpRefused_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QString>("message");

    const QString notFilled = QStringLiteral("IP, Mask or Gateway field are not filled");
    QTest::newRow("untouched form") << "0.0.0.0"
                                    << "255.255.255.0" << 5 << QVariant() << false << notFilled;
    QTest::newRow("mask of all ones") << "10.0.0.2"
                                      << "255.255.255.255" << 5 << QVariant() << false << notFilled;
    QTest::newRow("mask with a gap") << "10.0.0.2"
                                     << "255.0.255.0" << 5 << QVariant() << false << notFilled;
    // No ends the attempt without a log line.
    QTest::newRow("no") << "10.0.0.2"
                        << "255.255.255.0" << 5 << QVariant(int(QMessageBox::No)) << true
                        << QString();
    // The Static type gets past the question but is refused before anything is sent.
    QTest::newRow("static device")
            << "10.0.0.2"
            << "255.255.255.0" << 1 << QVariant(int(QMessageBox::Yes)) << true
            << QStringLiteral("Current type of device is not supported");
}

void TestDeviceOptions::changeIpRefused()
{
    QFETCH(QString, ip);
    QFETCH(QString, mask);
    QFETCH(int, type);
    QFETCH(QVariant, answer);
    QFETCH(bool, asked);
    QFETCH(QString, message);

    FakeInterrogator device(FakeInterrogator::Udp);
    QVERIFY(device.listen());
    devops options;
    options.ip = QStringLiteral("127.0.0.1");
    options.port = device.port();
    options.auxPort = freeUdpPort();
    options.type = DeviceType(type);
    ScriptedPrompt prompt;
    if (answer.isValid())
        prompt.answer(answer);
    ChangeIpTab tab(options, nullptr, &prompt);
    QSignalSpy log(&tab, &ChangeIpTab::logMessage);
    child<QLineEdit>(&tab, "lineEditIp")->setText(ip);
    child<QLineEdit>(&tab, "lineEditMask")->setText(mask);
    child<QPushButton>(&tab, "pushButtonApply")->click();
    QCOMPARE(prompt.requests().size(), asked ? 1 : 0);
    QCOMPARE(log.isEmpty() ? QString() : log.first().first().toString(), message);
    // A short wait so a datagram in flight would arrive; none is expected, and Apply must be
    // enabled again.
    QTest::qWait(50);
    QVERIFY(device.datagrams().isEmpty());
    QVERIFY(child<QPushButton>(&tab, "pushButtonApply")->isEnabled());
}

// A reply from another port of the device's host is no answer.
void TestDeviceOptions::changeIpIgnoresOtherPorts()
{
    FakeInterrogator device(FakeInterrogator::Udp);
    QVERIFY(device.listen());
    devops options;
    options.ip = QStringLiteral("127.0.0.1");
    options.port = device.port();
    options.auxPort = freeUdpPort();
    options.type = DeviceEmu5Hz;
    QUdpSocket stranger;
    QVERIFY(stranger.bind(QHostAddress(QHostAddress::LocalHost), 0));
    // A well-formed reply, but one sent from the stranger's port rather than the device's.
    const QByteArray reply = QByteArray::fromHex("84FF02") + QByteArray(10, '\0') + settingsBlock();
    // The fake device answers nothing itself; its request signal makes the stranger send the reply
    // to the aux port instead.
    device.addStep({FakeInterrogator::anything(), QByteArray()});
    connect(&device, &FakeInterrogator::requestReceived, &stranger, [&] {
        stranger.writeDatagram(reply, QHostAddress::LocalHost, quint16(options.auxPort));
    });
    ScriptedPrompt prompt;
    prompt.answer(int(QMessageBox::Yes));
    ChangeIpTab tab(options, nullptr, &prompt);
    tab.findChild<QLineEdit *>(QStringLiteral("lineEditIp"))->setText(QStringLiteral("10.0.0.2"));
    QSignalSpy log(&tab, &ChangeIpTab::logMessage);
    tab.findChild<QPushButton *>(QStringLiteral("pushButtonApply"))->click();
    // The reply from the wrong port counts as no answer, so the read fails and the only datagram
    // received is the read command.
    QTRY_VERIFY_WITH_TIMEOUT(!log.isEmpty(), 10000);
    QCOMPARE(log.first().first().toString(),
             QStringLiteral("Can not get TORNIK structure from the device"));
    QCOMPARE(device.datagrams().size(), 1);
}

VARNEX_WIDGET_TEST_MAIN(TestDeviceOptions)
#include "tst_deviceoptions.moc"
