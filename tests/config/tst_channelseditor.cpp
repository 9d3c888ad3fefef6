/*
 * Widget tests for the interrogator-channels editor and the sensor-finder preferences panel, run
 * against a new sqlite file that ConfigFixture builds in init for every test function and every
 * data row. Each test drives the widgets through clicks, property writes or model setData, then
 * reads the file back with the sqlite3 command-line tool, so the checks see the bytes really
 * stored. A ScriptedPrompt passed to the editor records each question or warning the editor
 * raises, with its kind and text, and returns the answer set beforehand with answer(). init must
 * build the fixture before opening the default connection on the same file, and cleanup closes
 * that connection before the fixture goes.
 */
#include "config/channelsettings.h"
#include "config/interchannelsconfiguration.h"
#include "config/sensorfinderpreferences.h"
#include "configfixture.h"
#include "tests/app/scriptedprompt.h"
#include "tests/widgettestmain.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableView>
#include <QtTest>

namespace {

// The same name is given to the fixture and to the default connection, so both work on one file.
const QString dbFile = QStringLiteral("channels.sqlite");
// Suffix that every editor log message ends with; failedInsertLeavesFileUnchanged checks messages
// against it.
const QString tag = QStringLiteral(" [Interrogator Channels Configuration]");

// What the sqlite3 command-line tool prints for `sql` on the test file.
QString sqlite3(const QString &sql)
{
    // Rows with several columns come back joined by '|', the sqlite3 default separator, which is
    // why expectations such as "2|1|2|2" or "%1||%2" are written that way.
    return ConfigFixture::sqlite3(dbFile, sql);
}

// A stored `params` text exactly, as upper-case hex of its bytes.
QString storedHex(int paramId)
{
    // Comparing in hex makes whitespace and the final newline count byte for byte, unlike the
    // trimmed text comparison in finderParams.
    return sqlite3(QStringLiteral("SELECT hex(params) FROM finder_params WHERE idparam = %1")
                           .arg(paramId));
}

QString hex(const QByteArray &text)
{
    // Upper case matches what SQLite's hex() prints, so the two strings can be compared directly.
    return QString::fromLatin1(text.toHex().toUpper());
}

// The value a field widget shows: "checked" for a check box, else "value".
QVariant shownValue(QWidget *field)
{
    // Check boxes keep their state in "checked", while integer and double spin boxes both use
    // "value", so one helper reads every field named in the data rows.
    return field->property(qobject_cast<QCheckBox *>(field) ? "checked" : "value");
}

// `finder_params` rows that no channel or switch position owns.
const QString orphanParams
        = QStringLiteral("SELECT COUNT(*) FROM finder_params WHERE idparam NOT IN "
                         "(SELECT fk_param FROM intchannels WHERE fk_param IS NOT NULL "
                         "UNION SELECT fk_param FROM channels WHERE fk_param IS NOT NULL)");

} // namespace

// Every test function and data row gets a new file from init, so no row sees another row's edits
// or inserts.
class TestChannelsEditor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void finderParams_data();
    void finderParams();
    void addChannel();
    void failedInsertLeavesFileUnchanged();
    void removeChannel_data();
    void removeChannel();
    void editNumber_data();
    void editNumber();

private:
    // Found by object name inside the editor's form; all row counts and selections below go
    // through this view's model.
    QTableView *list(InterChannelsConfiguration &editor)
    {
        return editor.findChild<QTableView *>(QStringLiteral("tableViewInterChannels"));
    }

    // Made in init and reset in cleanup, after the default connection is closed.
    std::unique_ptr<ConfigFixture> db;
    // The configuration version created in init; -1 until init has run.
    int version = -1;
    int device = -1; // "Dynamic", channels 0 and 1
    // Ids of the device's interrogator channels as intChannelIds returns them; tests use index 0
    // and 1 as channel numbers 0 and 1.
    QVector<int> channels;
};

// Every check reads the file back through the sqlite3 tool, so the whole class is skipped when it
// is not on the path.
void TestChannelsEditor::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
        QSKIP("the sqlite3 command-line tool is missing");
}

void TestChannelsEditor::init()
{
    // A new file per test: version, device and channels are added before the widgets open their
    // connection.
    db = std::make_unique<ConfigFixture>(dbFile);
    version = db->addVersion();
    device = db->addDevice(version, QStringLiteral("Dynamic"), 2);
    channels = db->intChannelIds(device);
    // Checked before the default connection opens, so a fixture failure reports the fixture's own
    // message.
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    QVERIFY(ConfigFixture::openDefaultConnection(dbFile));
}

void TestChannelsEditor::cleanup()
{
    // The reverse of init: the widgets' connection goes first, then the fixture that owns the
    // file.
    ConfigFixture::closeDefaultConnection();
    db.reset();
}

// Per family: a stored text, the values shown for it, the row left as it
// was by showing it (also in a new editor for the same type), and the exact
// text of one operator edit.
void TestChannelsEditor::finderParams_data()
{
    // type is the number given to setDeviceType, stored the raw params text, fields the widget
    // names in the order of shown, edit and value the one widget and value changed, and edited the
    // exact bytes expected afterwards.
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QVariantList>("shown");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("edited");

    const QStringList dynamic{"spinBoxThreshold", "spinBoxGain", "spinBoxWLOffset"};
    // An empty stored text shows the defaults 200, 0, 0; the edit writes JSON with keys in
    // alphabetical order, four-space indent and a final newline.
    QTest::newRow("dynamic, empty") << 2 << QByteArray() << dynamic << QVariantList{200, 0, 0}
                                    << "spinBoxGain" << QVariant(7)
                                    << QByteArray("{\n    \"gain\": 7,\n    \"threshold\": 200,\n"
                                                  "    \"wloffset\": 0\n}\n");
    // Threshold 100 shows as 200 and gain 300 as 255, so shown values are held to the widgets'
    // ranges; the unknown filter_sigma key survives the edit, and the clamped values are what get
    // written.
    QTest::newRow("wave dynamic, clamped, foreign key")
            << 4
            << QByteArray("{\"threshold\": 100, \"gain\": 300, \"wloffset\": -20, "
                          "\"filter_sigma\": 2.5}")
            << dynamic << QVariantList{200, 255, -20} << "spinBoxWLOffset" << QVariant(-5)
            << QByteArray("{\n    \"filter_sigma\": 2.5,\n    \"gain\": 255,\n"
                          "    \"threshold\": 200,\n    \"wloffset\": -5\n}\n");

    // The value that unchecks the smoothing toggle in the older static row.
    const QVariant off(false);
    const QStringList fixed{"checkBoxSmoothingToggle", "spinBoxSmoothing", "checkBoxInvertion"};
    // Static defaults: smoothing off, smoothing 80, no inversion.
    QTest::newRow("static, empty") << 1 << QByteArray() << fixed << QVariantList{false, 80, false}
                                   << "checkBoxInvertion" << QVariant(true)
                                   << QByteArray("{\n    \"invertion\": true,\n"
                                                 "    \"smoothing\": 80,\n"
                                                 "    \"use_smoothing\": false\n}\n");
    // Smoothing 5 shows as 20, raised to the spin box minimum; slope_sigma is kept and sorted
    // among the written keys.
    QTest::newRow("older static, clamped, foreign key")
            << 3
            << QByteArray("{\"smoothing\": 5, \"invertion\": true, \"use_smoothing\": true, "
                          "\"slope_sigma\": 1}")
            << fixed << QVariantList{true, 20, true} << "checkBoxSmoothingToggle" << off
            << QByteArray("{\n    \"invertion\": true,\n    \"slope_sigma\": 1,\n"
                          "    \"smoothing\": 20,\n    \"use_smoothing\": false\n}\n");

    // Field names of the 5 Hz families, types 5 and 6 in the rows below.
    const QStringList tarsk{"doubleSpinBoxMantissa", "spinBoxExponent", "spinBoxSigma"};
    // Empty text shows mantissa 0.5, exponent 8 and sigma 1.1.
    QTest::newRow("5 Hz, empty") << 5 << QByteArray() << tarsk << QVariantList{0.5, 8, 1.1}
                                 << "spinBoxSigma" << QVariant(2.25)
                                 << QByteArray("{\n    \"exponent\": 8,\n    \"mantissa\": 0.5,\n"
                                               "    \"sigma\": 2.25\n}\n");
    // Mantissa 0.456 shows as 0.46 and exponent 200 as 100; the written text keeps sigma as 3, not
    // 3.0, and keeps both unknown keys.
    QTest::newRow("5 Hz log, rounded, clamped, foreign keys")
            << 6
            << QByteArray("{\"mantissa\": 0.456, \"exponent\": 200, \"sigma\": 3, "
                          "\"filter_sigma\": 0.5, \"slope_sigma\": 2}")
            << tarsk << QVariantList{0.46, 100, 3.0} << "spinBoxExponent" << QVariant(9)
            << QByteArray("{\n    \"exponent\": 9,\n    \"filter_sigma\": 0.5,\n"
                          "    \"mantissa\": 0.46,\n    \"sigma\": 3,\n"
                          "    \"slope_sigma\": 2\n}\n");
}

void TestChannelsEditor::finderParams()
{
    QFETCH(int, type);
    QFETCH(QByteArray, stored);
    QFETCH(QStringList, fields);
    QFETCH(QVariantList, shown);
    QFETCH(QString, edit);
    QFETCH(QVariant, value);
    QFETCH(QByteArray, edited);

    // Stores the row's text on channel 0; the channel's fk_param, read next, is the params key the
    // panel gets bound to.
    db->setIntChannelParams(channels[0], stored);
    const int param = db->scalar(QStringLiteral("SELECT fk_param FROM intchannels "
                                                "WHERE idchannel = ?"),
                                 {channels[0]})
                              .toInt();
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));

    SensorFinderPreferences finder;
    QSignalSpy logged(&finder, &SensorFinderPreferences::logMessage);
    // Binding with type 2 first and switching type afterwards means the fields checked come from
    // an editor made after the row was bound, even when the row's type is also 2.
    finder.setDeviceType(2);
    finder.setParamsId(param);
    // A new editor shows the current row again, without writing it.
    finder.setDeviceType(type);
    // Delivers pending deferred deletions, so any editor replaced by setDeviceType and released
    // with deleteLater is gone before the checks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(finder.editor());
    // Changing type must not unbind the panel from the row.
    QCOMPARE(finder.boundParamsId(), param);
    for (int i = 0; i < fields.size(); ++i) {
        QWidget *field = finder.editor()->findChild<QWidget *>(fields[i]);
        QVERIFY2(field, qPrintable(fields[i]));
        QCOMPARE(shownValue(field), shown[i]);
    }
    // Showing must leave the stored bytes untouched, even where shown values were clamped or
    // rounded.
    QCOMPARE(storedHex(param), hex(stored));

    QWidget *field = finder.editor()->findChild<QWidget *>(edit);
    // Writing the property fires the widget's own change signal, which is how a check box or plain
    // spin box edit reaches the database.
    field->setProperty(qobject_cast<QCheckBox *>(field) ? "checked" : "value", value);
    // The 5 Hz boxes report an edit once the operator finishes it.
    if (auto *box = qobject_cast<QAbstractSpinBox *>(field))
        emit box->editingFinished();
    // The sqlite3 output drops the final newline, hence the trimmed comparison; the hex check
    // after it catches the newline and indentation.
    QCOMPARE(sqlite3(QStringLiteral("SELECT CAST(params AS TEXT) FROM finder_params "
                                    "WHERE idparam = %1")
                             .arg(param)),
             QString::fromUtf8(edited).trimmed());
    QCOMPARE(storedHex(param), hex(edited));
    // A successful edit logs nothing.
    QVERIFY(logged.isEmpty());

    // Without foreign keys the merged text is serialize()'s own.
    const QByteArray own = finder.editor()->settings();
    // With no stored text to merge from, mergedText must return the editor's text unchanged.
    QCOMPARE(SensorFinderPreferences::mergedText(QByteArray(), own), own);
}

// A new channel gets number -1 and its own empty parameter row, and is
// selected so that its parameters show; a device without channels lists none.
void TestChannelsEditor::addChannel()
{
    // Nothing is scripted on the prompt for the add.
    ScriptedPrompt prompt;
    InterChannelsConfiguration editor(nullptr, &prompt);
    QSignalSpy changed(&editor, &InterChannelsConfiguration::dataChanged);
    QSignalSpy logged(&editor, &InterChannelsConfiguration::logMessage);

    // A second version whose device has no channels; showing it must still emit dataChanged once
    // and list no rows.
    const int empty = db->addDevice(db->addVersion(QStringLiteral("Empty")), "Dynamic", 0);
    editor.setDeviceId(empty, 2);
    QCOMPARE(list(editor)->model()->rowCount(), 0);
    QCOMPARE(changed.count(), 1);

    editor.setDeviceId(device, 2);
    QCOMPARE(list(editor)->model()->rowCount(), 2);
    // Row count before the add; the add must create exactly one params row.
    const QString before = sqlite3(QStringLiteral("SELECT COUNT(*) FROM finder_params"));
    auto *add = editor.findChild<QPushButton *>("pushButtonAddInterChannel");
    QTest::mouseClick(add, Qt::LeftButton);
    // Shows the first logged message if any appears.
    QVERIFY2(logged.isEmpty(), qPrintable(logged.value(0).value(0).toString()));
    // The spy counts from construction: one emission for the empty device, two more for showing
    // this device and for the add.
    QCOMPARE(changed.count(), 3);
    // After the add the finder panel is bound to the new channel's params row, because the new
    // channel is selected.
    const int shownParams = editor.finderPreferences()->boundParamsId();
    QCOMPARE(sqlite3(QStringLiteral("SELECT COUNT(*) FROM finder_params")),
             QString::number(before.toInt() + 1));
    // Expected as device id, empty hex of an empty params text, then the params key equal to the
    // one bound, e.g. "7||12".
    QCOMPARE(sqlite3(QStringLiteral("SELECT c.fk_device, hex(p.params), p.idparam FROM "
                                    "intchannels c JOIN finder_params p ON c.fk_param = "
                                    "p.idparam WHERE c.number = -1")),
             QStringLiteral("%1||%2").arg(device).arg(shownParams));
    QCOMPARE(list(editor)->model()->rowCount(), 3);
    QCOMPARE(list(editor)->currentIndex().row(), 0); // -1 sorts first
    // The add must not leave a params row that no channel or switch position owns.
    QCOMPARE(sqlite3(orphanParams), QStringLiteral("0"));
}

void TestChannelsEditor::failedInsertLeavesFileUnchanged()
{
    // The trigger makes every insert into intchannels abort with that text, so the add fails
    // inside the database.
    QVERIFY(db->exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON intchannels "
                                    "BEGIN SELECT RAISE(ABORT, 'no channel here'); END")));
    ScriptedPrompt prompt;
    InterChannelsConfiguration editor(nullptr, &prompt);
    editor.setDeviceId(device, 2);
    QSignalSpy changed(&editor, &InterChannelsConfiguration::dataChanged);
    QSignalSpy logged(&editor, &InterChannelsConfiguration::logMessage);
    // The full .dump text captures schema and data, so any partial write, such as a params row
    // stored before the channel insert failed, shows as a difference.
    const QString before = sqlite3(QStringLiteral(".dump"));

    // The failure also reaches qWarning; ignoreMessage keeps it out of the output and fails the
    // test if it never appears.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no channel here"));
    // Calls the slot directly instead of clicking.
    editor.on_pushButtonAddInterChannel_clicked();
    QCOMPARE(logged.count(), 1);
    const QString message = logged.at(0).at(0).toString();
    // The database's own error text must reach the operator, tagged with the editor's suffix.
    QVERIFY2(message.contains("no channel here") && message.endsWith(tag), qPrintable(message));
    QCOMPARE(sqlite3(QStringLiteral(".dump")), before);
    // A failed add emits no dataChanged and leaves the two listed channels.
    QCOMPARE(changed.count(), 0);
    QCOMPARE(list(editor)->model()->rowCount(), 2);
}

// Channel 1 carries switch "SW" with two positions and a sensor on its
// position 0; channel 0 has a sensor of its own.
void TestChannelsEditor::removeChannel_data()
{
    // row is the table row selected, answer the scripted reply, question the texts the prompt must
    // contain, and left the counts after the click.
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("question");
    QTest::addColumn<QString>("left"); // channels, switches, positions, placed sensors

    // Answering No keeps both channels, the switch, its two positions and both placed sensors.
    QTest::newRow("answered No") << 0 << int(QMessageBox::No)
                                 << QStringList{"Remove channel 0",
                                                "1 sensor(s) on it lose their place."}
                                 << "2|1|2|2";
    // Removing channel 0 takes one channel and unplaces its direct sensor; the switch on channel 1
    // and its positions stay.
    QTest::newRow("plain channel")
            << 0 << int(QMessageBox::Yes)
            << QStringList{"Remove channel 0", "1 sensor(s) on it lose their place."} << "1|1|2|1";
    // Removing channel 1 also removes switch SW and its two positions, and unplaces the sensor on
    // position 0; the direct sensor on channel 0 stays placed.
    QTest::newRow("channel with a switch")
            << 1 << int(QMessageBox::Yes)
            << QStringList{"Remove channel 1", "switch \"SW\" on it goes too",
                           "1 sensor(s) on it lose their place."}
            << "1|0|0|1";
}

void TestChannelsEditor::removeChannel()
{
    QFETCH(int, row);
    QFETCH(int, answer);
    QFETCH(QStringList, question);
    QFETCH(QString, left);

    // Switch with two positions on channel 1; its position ids come from switchChannelIds.
    const int sw = db->addSwitch(version, device, channels[1], 2);
    ConfigFixture::Sensor direct;
    direct.intChannelId = channels[0];
    db->addSensor(version, direct);
    ConfigFixture::Sensor switched;
    switched.switchId = sw;
    switched.switchChannelId = db->switchChannelIds(sw)[0];
    db->addSensor(version, switched);
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    // Params row count before the removal, for the arithmetic at the end.
    const QString params = sqlite3(QStringLiteral("SELECT COUNT(*) FROM finder_params"));

    ScriptedPrompt prompt;
    InterChannelsConfiguration editor(nullptr, &prompt);
    editor.setDeviceId(device, 2);
    QSignalSpy changed(&editor, &InterChannelsConfiguration::dataChanged);
    QSignalSpy logged(&editor, &InterChannelsConfiguration::logMessage);

    // Nothing selected: nothing asked, nothing removed.
    editor.on_pushButtonDeleteInterChannel_clicked();
    QVERIFY(prompt.requests().isEmpty());

    // Selects column 1, the number column, of the row under test.
    list(editor)->setCurrentIndex(list(editor)->model()->index(row, 1));
    // The answer is scripted before the click so the question gets it.
    prompt.answer(answer);
    QTest::mouseClick(editor.findChild<QPushButton *>("pushButtonDeleteInterChannel"),
                      Qt::LeftButton);
    QCOMPARE(prompt.requests().size(), 1);
    QCOMPARE(prompt.requests().at(0).kind, QStringLiteral("question"));
    // Every expected part must appear in the one question asked.
    for (const QString &part : question)
        QVERIFY2(prompt.requests().at(0).text.contains(part),
                 qPrintable(prompt.requests().at(0).text));
    QVERIFY(logged.isEmpty());

    QCOMPARE(sqlite3(QStringLiteral("SELECT (SELECT COUNT(*) FROM intchannels), "
                                    "(SELECT COUNT(*) FROM switches), "
                                    "(SELECT COUNT(*) FROM channels), "
                                    "(SELECT COUNT(*) FROM sensors WHERE fk_intchannel IS NOT "
                                    "NULL OR fk_channel IS NOT NULL)")),
             left);
    QCOMPARE(sqlite3(orphanParams), QStringLiteral("0"));
    // The channel's own row plus one per switch position: removing channel 1 with two positions
    // drops 1 + 2 = 3 rows, channel 0 drops 1, answering No drops none.
    const int removedParams = answer == QMessageBox::Yes ? (row == 1 ? 3 : 1) : 0;
    QCOMPARE(sqlite3(QStringLiteral("SELECT COUNT(*) FROM finder_params")),
             QString::number(params.toInt() - removedParams));
    QCOMPARE(changed.count(), answer == QMessageBox::Yes ? 1 : 0);
    // The first digit of left is the number of channels remaining, which the list must show.
    QCOMPARE(list(editor)->model()->rowCount(), left.left(1).toInt());
}

// The operator's edit of channel 1's number (channels 0, 1, 2 on the device);
// an accepted edit also stores the channel count.
void TestChannelsEditor::editNumber_data()
{
    // value is what setData receives, as a number or as typed text.
    QTest::addColumn<QVariant>("value");
    // A non-empty refusal is text the one warning must contain.
    QTest::addColumn<QString>("refusal"); // empty: accepted
    // Channel numbers of the device after the edit, ascending.
    QTest::addColumn<QString>("numbers");

    // A number not yet used is accepted.
    QTest::newRow("free number") << QVariant(5) << QString() << "0 1 5";
    QTest::newRow("below 0") << QVariant(-1) << "\"-1\" is refused"
                             << "0 1 2";
    QTest::newRow("used") << QVariant(0) << "Channel 0 is already used"
                          << "0 1 2";
    QTest::newRow("not a number") << QVariant("x") << "\"x\" is refused"
                                  << "0 1 2";
    // Text that parses as a whole number is accepted like a number.
    QTest::newRow("typed number") << QVariant("7") << QString() << "0 1 7";
    // 2^32 is refused as text and, two rows below, as a 64-bit number, so the check does not let
    // it wrap to a 32-bit value.
    QTest::newRow("2^32 typed") << QVariant("4294967296") << "\"4294967296\" is refused"
                                << "0 1 2";
    QTest::newRow("11 digits typed") << QVariant("99999999999") << "\"99999999999\" is refused"
                                     << "0 1 2";
    QTest::newRow("2^32 as number")
            << QVariant(Q_INT64_C(4294967296)) << "\"4294967296\" is refused"
            << "0 1 2";
    // Fractions are refused rather than rounded.
    QTest::newRow("fraction") << QVariant("2.5") << "\"2.5\" is refused"
                              << "0 1 2";
    QTest::newRow("emptied") << QVariant("") << "\"\" is refused"
                             << "0 1 2";
}

void TestChannelsEditor::editNumber()
{
    QFETCH(QVariant, value);
    QFETCH(QString, refusal);
    QFETCH(QString, numbers);

    // Adds a third channel numbered 2; channelsnumber is zeroed so the check below can see whether
    // an accepted edit rewrote it.
    db->addIntChannel(device, 2);
    db->exec(QStringLiteral("UPDATE devices SET channelsnumber = 0"));
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));

    ScriptedPrompt prompt;
    InterChannelsConfiguration editor(nullptr, &prompt);
    editor.setDeviceId(device, 2);
    QSignalSpy changed(&editor, &InterChannelsConfiguration::dataChanged);
    QSignalSpy logged(&editor, &InterChannelsConfiguration::logMessage);

    QAbstractItemModel *model = list(editor)->model();
    // Rows are sorted by number, so row 2, column 1 holds channel number 2.
    const QModelIndex number = model->index(2, 1);
    QCOMPARE(number.data().toInt(), 2);
    // setData reports acceptance; a refused edit returns false and changes nothing.
    QCOMPARE(model->setData(number, value), refusal.isEmpty());

    QVERIFY(logged.isEmpty());
    QCOMPARE(sqlite3(QStringLiteral("SELECT group_concat(number, ' ') FROM (SELECT number FROM "
                                    "intchannels WHERE fk_device = %1 ORDER BY number)")
                             .arg(device)),
             numbers);
    // An accepted edit stores the count of channel rows, 3, not the highest number (5 or 7); a
    // refusal leaves the zero written above.
    QCOMPARE(sqlite3(QStringLiteral("SELECT channelsnumber FROM devices WHERE iddevice = %1")
                             .arg(device)),
             refusal.isEmpty() ? QStringLiteral("3") : QStringLiteral("0"));
    if (refusal.isEmpty()) {
        QVERIFY(prompt.requests().isEmpty());
        // At least one emission; the count may include more than one.
        QVERIFY(changed.count() >= 1);
    } else {
        // A refusal raises exactly one warning and emits no dataChanged.
        QCOMPARE(prompt.requests().size(), 1);
        QCOMPARE(prompt.requests().at(0).kind, QStringLiteral("warning"));
        QVERIFY2(prompt.requests().at(0).text.contains(refusal),
                 qPrintable(prompt.requests().at(0).text));
        QCOMPARE(changed.count(), 0);
    }
}

VARNEX_WIDGET_TEST_MAIN(TestChannelsEditor)
#include "tst_channelseditor.moc"
