/*
 * Widget tests for SwitchesConfiguration, the optical-switch editor. Each test runs against a
 * SQLite file that ConfigFixture fills and that the test reads back through the sqlite3
 * command-line tool, so every check compares what the editor wrote to disk, not what its own
 * models hold. init builds the file and opens the default connection before each test, and cleanup
 * closes it, so every test starts from version 2 with device 7. Tests hand the editor a
 * ScriptedPrompt instead of real dialogs and mostly call setDeviceId before setOptionsVersion.
 * They then drive buttons, delegates or setData and check the recorded prompt requests, the
 * logMessage and dataChanged signals, and the rows on disk.
 */
#include "config/qsqlreadonlydelegate.h"
#include "config/sensorfinderpreferences.h"
#include "config/switchesconfiguration.h"
#include "configfixture.h"
#include "tests/app/scriptedprompt.h"
#include "tests/widgettestmain.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlRelationalTableModel>
#include <QStandardPaths>
#include <QTableView>
#include <QtTest>

namespace {

// One name shared by the fixture, the default connection opened in init and the sqlite3 helper, so
// all three see the same file.
const QString dbFile = QStringLiteral("switches.sqlite");

// What the sqlite3 command-line tool prints for `sql` on the test file.
QString sqlite3(const QString &sql)
{
    // A separate process sees only what was committed to the file. With several columns the tool
    // joins them with '|', as in "SHWITCH|7|2|3|1", and it puts each row on its own line.
    return ConfigFixture::sqlite3(dbFile, sql);
}

// Looks a child up by objectName and returns null when none has that name.
QTableView *table(QWidget &editor, const char *name)
{
    return editor.findChild<QTableView *>(QLatin1String(name));
}

// Returns the first column whose horizontal header text equals `header`, scanning left to right,
// or -1 when none does. model->index(row, -1) is then invalid, which editInPlace catches with
// QVERIFY(index.isValid()).
int column(QSqlTableModel *model, const QString &header)
{
    for (int c = 0; c < model->columnCount(); ++c) {
        if (model->headerData(c, Qt::Horizontal).toString() == header)
            return c;
    }
    return -1;
}

} // namespace

// QtTest runs each private slot as a test and calls init and cleanup around every one. The fields
// hold the fixture and the ids init creates.
class TestSwitchesEditor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void addSwitchExample();
    // Each _data slot fills rows that QtTest feeds to the slot of the same name without the
    // suffix, one run per row.
    void addSwitchRefused_data();
    void addSwitchRefused();
    void failedSecondPositionLeavesFileUnchanged();
    void listsFollowVersionAndDevice();
    void editInPlace_data();
    void editInPlace();
    void failedEditIsReported();
    void removeSwitch_data();
    void removeSwitch();
    void readonlyColumn_data();
    void readonlyColumn();
    void withoutSwitchTables_data();
    void withoutSwitchTables();

private:
    // Held by pointer so that cleanup can drop it and init can build a new one for the next test.
    std::unique_ptr<ConfigFixture> db;
    // Ids filled in by init; they stay -1 until then.
    int version = -1;
    int device = -1;
};

void TestSwitchesEditor::initTestCase()
{
    // Every test reads the file through sqlite3, so without the tool the whole class is skipped
    // instead of failing test by test.
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
        QSKIP("the sqlite3 command-line tool is missing");
}

// Version 2 with device 7 (two channels, type "Static"), after a version 1
// whose six devices take the lower ids.
void TestSwitchesEditor::init()
{
    // The comparisons below only pass when the new version and device get ids 2 and 7, so leftover
    // rows from an earlier test would stop the run here.
    db = std::make_unique<ConfigFixture>(dbFile);
    const int older = db->addVersion(QStringLiteral("Older"));
    // Six devices under version 1 take ids 1 to 6. The device added to version 2 therefore gets id
    // 7, and no device id equals the version id.
    for (int i = 0; i < 6; ++i)
        db->exec(QStringLiteral("INSERT INTO devices (fk_version) VALUES (?)"), {older});
    version = db->addVersion();
    device = db->addDevice(version, QStringLiteral("Static"), 2);
    // The fixture collects its own errors; they are checked before the ids are compared, so a
    // failed insert is reported as itself.
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    QCOMPARE(version, 2);
    QCOMPARE(device, 7);
    // The editors are given no database handle, so they reach the file through this default
    // connection.
    QVERIFY(ConfigFixture::openDefaultConnection(dbFile));
}

void TestSwitchesEditor::cleanup()
{
    // The connection is closed before the fixture is dropped, so no connection is left on the file
    // when init builds the next one.
    ConfigFixture::closeDefaultConnection();
    db.reset();
}

void TestSwitchesEditor::addSwitchExample()
{
    // Stands in for every dialog. It records each request and answers from its script.
    ScriptedPrompt prompt;
    SwitchesConfiguration editor(nullptr, &prompt);
    // The spy is attached before the two setters, so the final count of 1 also proves that loading
    // a device and version emits no dataChanged.
    QSignalSpy changed(&editor, &SwitchesConfiguration::dataChanged);
    editor.setDeviceId(device, 1);
    editor.setOptionsVersion(version);
    // Counted after the editor has loaded, so the +3 below counts only the rows the add creates.
    const QString paramsBefore = sqlite3(QStringLiteral("SELECT COUNT(*) FROM finder_params"));

    // The answer to the "Channels count:" getInt request, which asks for a three-position switch.
    prompt.answer(3);
    QTest::mouseClick(editor.findChild<QPushButton *>(QStringLiteral("pushButtonAddSwitch")),
                      Qt::LeftButton);

    QCOMPARE(prompt.requests().size(), 1);
    QCOMPARE(prompt.requests().at(0).kind, QStringLiteral("getInt"));
    QCOMPARE(prompt.requests().at(0).title, QStringLiteral("New Switch"));
    QCOMPARE(prompt.requests().at(0).text, QStringLiteral("Channels count:"));
    // The new switch gets the name "SHWITCH", device 7, version 2 and 3 positions. It has no
    // interrogator channel: the last column prints 1 because fk_intchannel is NULL.
    QCOMPARE(sqlite3(QStringLiteral("SELECT name, fk_device_id, fk_version, channel_count, "
                                    "fk_intchannel IS NULL FROM switches")),
             QStringLiteral("SHWITCH|7|2|3|1"));
    const int switchId = sqlite3(QStringLiteral("SELECT idswitch FROM switches")).toInt();
    // Positions are numbered from 0, so three positions print "0,1,2".
    QCOMPARE(sqlite3(QStringLiteral("SELECT group_concat(number) FROM (SELECT number FROM "
                                    "channels WHERE fk_switch = %1 ORDER BY number)")
                             .arg(switchId)),
             QStringLiteral("0,1,2"));
    // One parameter row of its own per position.
    QCOMPARE(sqlite3(QStringLiteral("SELECT COUNT(DISTINCT c.fk_param) FROM channels c JOIN "
                                    "finder_params f ON f.idparam = c.fk_param")),
             QStringLiteral("3"));
    // Exactly three new parameter rows: one per position, none shared and no extras.
    QCOMPARE(sqlite3(QStringLiteral("SELECT COUNT(*) FROM finder_params")).toInt(),
             paramsBefore.toInt() + 3);

    QCOMPARE(editor.currentSwitchId(), switchId);
    QCOMPARE(editor.switchesModel()->rowCount(), 1);
    QCOMPARE(editor.channelsModel()->rowCount(), 3);
    // After the add, the last position (row 2 of 3) is current, and the finder preferences are
    // bound to that position's parameter row.
    QCOMPARE(table(editor, "tableViewChannels")->currentIndex().row(), 2);
    const int lastParams
            = sqlite3(QStringLiteral("SELECT fk_param FROM channels WHERE number = 2")).toInt();
    QCOMPARE(editor.finderPreferences()->boundParamsId(), lastParams);
    QCOMPARE(changed.count(), 1);
}

void TestSwitchesEditor::addSwitchRefused_data()
{
    QTest::addColumn<bool>("versionKnown");
    QTest::addColumn<bool>("deviceKnown");
    QTest::addColumn<int>("asked");

    // Only the cancelled case reaches the dialog. Without a version or a device, the editor
    // returns before asking anything.
    QTest::newRow("dialog cancelled") << true << true << 1;
    QTest::newRow("no version") << false << true << 0;
    QTest::newRow("no device") << true << false << 0;
}

void TestSwitchesEditor::addSwitchRefused()
{
    QFETCH(bool, versionKnown);
    QFETCH(bool, deviceKnown);
    QFETCH(int, asked);

    ScriptedPrompt prompt; // an empty script cancels
    SwitchesConfiguration editor(nullptr, &prompt);
    if (deviceKnown)
        editor.setDeviceId(device, 1);
    if (versionKnown)
        editor.setOptionsVersion(version);
    // The slot is called directly, so the refusal is tested in each state no matter whether the
    // button is enabled.
    editor.on_pushButtonAddSwitch_clicked();

    QCOMPARE(prompt.requests().size(), asked);
    // In all three rows the file keeps no switch and no position.
    QCOMPARE(sqlite3(QStringLiteral("SELECT COUNT(*) FROM switches")), QStringLiteral("0"));
    QCOMPARE(sqlite3(QStringLiteral("SELECT COUNT(*) FROM channels")), QStringLiteral("0"));
}

void TestSwitchesEditor::failedSecondPositionLeavesFileUnchanged()
{
    // The trigger aborts only the insert of position number 1. The switch row and position 0 are
    // written first, so an unchanged dump proves they were taken back out.
    QVERIFY(db->exec(QStringLiteral("CREATE TRIGGER refuse_second BEFORE INSERT ON channels "
                                    "WHEN NEW.number = 1 BEGIN "
                                    "SELECT RAISE(ABORT, 'second position refused'); END")));
    // The dump is taken after the trigger exists, so the trigger appears in both dumps and only
    // data changes would differ.
    const QString before = sqlite3(QStringLiteral(".dump"));

    ScriptedPrompt prompt;
    SwitchesConfiguration editor(nullptr, &prompt);
    QSignalSpy log(&editor, &SwitchesConfiguration::logMessage);
    QSignalSpy changed(&editor, &SwitchesConfiguration::dataChanged);
    editor.setDeviceId(device, 1);
    editor.setOptionsVersion(version);
    // Four positions, of which the second (number 1) fails.
    prompt.answer(4);
    editor.on_pushButtonAddSwitch_clicked();

    QCOMPARE(sqlite3(QStringLiteral(".dump")), before);
    // One log line: SQLite's RAISE text first, then the editor's " [Switch Configuration]" suffix.
    QCOMPARE(log.count(), 1);
    const QString message = log.at(0).at(0).toString();
    QVERIFY2(message.startsWith(QStringLiteral("second position refused"))
                     && message.endsWith(QStringLiteral(" [Switch Configuration]")),
             qPrintable(message));
    // The list shows no half-added switch, and no change is signalled.
    QCOMPARE(editor.switchesModel()->rowCount(), 0);
    QCOMPARE(changed.count(), 0);
}

void TestSwitchesEditor::listsFollowVersionAndDevice()
{
    const QVector<int> channels = db->intChannelIds(device);
    // A switch on the interrogator's second channel with 4 positions.
    const int sw = db->addSwitch(version, device, channels[1], 4);
    // Another version's interrogator with a switch of its own.
    const int otherVersion = db->addVersion(QStringLiteral("Other"));
    const int otherDevice = db->addDevice(otherVersion, QStringLiteral("Static"), 1);
    // This switch belongs to version 3's device and must never appear in version 2's list.
    db->addSwitch(otherVersion, otherDevice, db->intChannelIds(otherDevice)[0], 2);
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));

    ScriptedPrompt prompt;
    SwitchesConfiguration editor(nullptr, &prompt);
    editor.setDeviceId(device, 1);
    QCOMPARE(editor.switchesModel()->rowCount(), 0); // no version yet

    editor.setOptionsVersion(version);
    // Only the switch of version 2's device is listed, not the one under "Other".
    QCOMPARE(editor.switchesModel()->rowCount(), 1);
    // The first row becomes current, its four positions load, and the preferences are bound to
    // position 0's parameter row.
    QCOMPARE(editor.currentSwitchId(), sw);
    QCOMPARE(table(editor, "tableViewSwitches")->currentIndex().row(), 0);
    QCOMPARE(editor.channelsModel()->rowCount(), 4);
    // The query is filtered by switch as well as number, because the other switch also has a
    // position number 0.
    const int firstParams = sqlite3(QStringLiteral("SELECT fk_param FROM channels WHERE "
                                                   "fk_switch = %1 AND number = 0")
                                            .arg(sw))
                                    .toInt();
    QCOMPARE(editor.finderPreferences()->boundParamsId(), firstParams);

    // The other version's interrogator has a switch; a version without one
    // shows two empty lists.
    const int bare = db->addVersion(QStringLiteral("Bare"));
    const int bareDevice = db->addDevice(bare, QStringLiteral("Static"), 1);
    // Device then version, the same order as in setup. Loading a version with no switch empties
    // both lists and resets the ids to -1.
    editor.setDeviceId(bareDevice, 1);
    editor.setOptionsVersion(bare);
    QCOMPARE(editor.switchesModel()->rowCount(), 0);
    QCOMPARE(editor.channelsModel()->rowCount(), 0);
    QCOMPARE(editor.currentSwitchId(), -1);
    QCOMPARE(editor.finderPreferences()->boundParamsId(), -1);
}

void TestSwitchesEditor::editInPlace_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("stored");

    // Each row gives the column header, the value to type or pick, a query that reads it back, and
    // the expected sqlite3 output.
    QTest::newRow("name") << "Name"
                          << "North"
                          << "SELECT name FROM switches"
                          << "North";
    QTest::newRow("port") << "Com Port"
                          << "ttyUSB1"
                          << "SELECT comport FROM switches"
                          << "ttyUSB1";
    // The type is stored as a key into switchtypes, so the query joins back to the name that the
    // combo box offers.
    QTest::newRow("type") << "Type"
                          << "Sercalo"
                          << "SELECT t.name FROM switches s JOIN switchtypes t "
                             "ON t.idtype = s.fk_type"
                          << "Sercalo";
    // The combo box lists device 7's channels by number. The query prints number/device, so "1/7"
    // is channel number 1 of device 7.
    QTest::newRow("channel") << "Int Channel"
                             << "1"
                             << "SELECT i.number || '/' || i.fk_device FROM switches s "
                                "JOIN intchannels i ON i.idchannel = s.fk_intchannel"
                             << "1/7";
}

// Each edit goes through the list's delegate, as a double-click would.
void TestSwitchesEditor::editInPlace()
{
    QFETCH(QString, header);
    QFETCH(QString, value);
    QFETCH(QString, query);
    QFETCH(QString, stored);

    // A switch on the first interrogator channel with 2 positions.
    db->addSwitch(version, device, db->intChannelIds(device)[0], 2);
    // Channels of another interrogator are never offered.
    const int otherVersion = db->addVersion(QStringLiteral("Other"));
    // A three-channel device in another version. The combo count of 2 below shows that its
    // channels are left out.
    db->addDevice(otherVersion, QStringLiteral("Static"), 3);
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));

    ScriptedPrompt prompt;
    SwitchesConfiguration editor(nullptr, &prompt);
    QSignalSpy log(&editor, &SwitchesConfiguration::logMessage);
    QSignalSpy changed(&editor, &SwitchesConfiguration::dataChanged);
    editor.setDeviceId(device, 1);
    editor.setOptionsVersion(version);

    QTableView *view = table(editor, "tableViewSwitches");
    QSqlRelationalTableModel *model = editor.switchesModel();
    const QModelIndex index = model->index(0, column(model, header));
    QVERIFY(index.isValid());
    // The per-column delegate is used when one is set, and otherwise the view's general one. This
    // is the same choice the view makes when it opens an editor.
    QAbstractItemDelegate *delegate = view->itemDelegateForColumn(index.column());
    if (!delegate)
        delegate = view->itemDelegate();
    QStyleOptionViewItem option;
    // The widget has the viewport as parent. The unique_ptr deletes it at the end of the test,
    // which also removes it from the viewport.
    std::unique_ptr<QWidget> widget(delegate->createEditor(view->viewport(), option, index));
    QVERIFY(widget);
    // The editor is loaded with the current value first, as the view does, so that setModelData
    // writes a real change.
    delegate->setEditorData(widget.get(), index);
    // A combo box is set by an entry's text. Any other editor must be a line edit, or the test
    // fails.
    if (auto *combo = qobject_cast<QComboBox *>(widget.get())) {
        if (header == QLatin1String("Int Channel"))
            QCOMPARE(combo->count(), 2);
        // findText gives -1 when no entry matches, and the next line rejects that.
        combo->setCurrentIndex(combo->findText(value));
        QVERIFY(combo->currentIndex() >= 0);
    } else {
        auto *line = qobject_cast<QLineEdit *>(widget.get());
        QVERIFY(line);
        line->setText(value);
    }
    // The value is committed as the view would commit it, and the result is then read straight
    // from the file.
    delegate->setModelData(widget.get(), model, index);

    QCOMPARE(sqlite3(query), stored);
    // A successful edit logs nothing and signals at least one change.
    QCOMPARE(log.count(), 0);
    QVERIFY(changed.count() >= 1);
}

void TestSwitchesEditor::failedEditIsReported()
{
    // A switch of type "Classic" on port "ttyS0", named "West".
    db->addSwitch(version, device, db->intChannelIds(device)[0], 2, QStringLiteral("Classic"),
                  QStringLiteral("ttyS0"), QStringLiteral("West"));
    // The trigger refuses any update of a switch's name, whatever the new value.
    QVERIFY(db->exec(QStringLiteral("CREATE TRIGGER refuse_rename BEFORE UPDATE OF name ON "
                                    "switches BEGIN SELECT RAISE(ABORT, 'name is fixed'); END")));

    ScriptedPrompt prompt;
    SwitchesConfiguration editor(nullptr, &prompt);
    QSignalSpy log(&editor, &SwitchesConfiguration::logMessage);
    editor.setDeviceId(device, 1);
    editor.setOptionsVersion(version);
    QSqlRelationalTableModel *model = editor.switchesModel();
    const QModelIndex index = model->index(0, column(model, QStringLiteral("Name")));

    // setData reports the failure with false.
    QVERIFY(!model->setData(index, QStringLiteral("East")));

    QCOMPARE(sqlite3(QStringLiteral("SELECT name FROM switches")), QStringLiteral("West"));
    // The model also shows "West" again, not the refused "East".
    QCOMPARE(model->data(model->index(0, index.column())).toString(), QStringLiteral("West"));
    QCOMPARE(log.count(), 1);
    QVERIFY2(log.at(0).at(0).toString().endsWith(QStringLiteral(" [Switch Configuration]")),
             qPrintable(log.at(0).at(0).toString()));
}

void TestSwitchesEditor::removeSwitch_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("remaining");

    // switches | positions | parameter rows (two of them the interrogator channels')
    QTest::newRow("confirmed") << int(QMessageBox::Yes) << "0|0|2";
    QTest::newRow("declined") << int(QMessageBox::No) << "1|3|5";
}

void TestSwitchesEditor::removeSwitch()
{
    QFETCH(int, answer);
    QFETCH(QString, remaining);

    const QVector<int> channels = db->intChannelIds(device);
    // Three positions, matching the "3 positions" expected in the question.
    const int sw = db->addSwitch(version, device, channels[0], 3);
    ConfigFixture::Sensor sensor;
    sensor.switchId = sw;
    // The sensor sits on the switch's second position.
    sensor.switchChannelId = db->switchChannelIds(sw)[1];
    const int sensorId = db->addSensor(version, sensor);
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));

    ScriptedPrompt prompt;
    SwitchesConfiguration editor(nullptr, &prompt);
    QSignalSpy changed(&editor, &SwitchesConfiguration::dataChanged);
    editor.setDeviceId(device, 1);
    editor.setOptionsVersion(version);
    // The answer to the delete question, Yes or No from the data row.
    prompt.answer(answer);
    QTest::mouseClick(editor.findChild<QPushButton *>(QStringLiteral("pushButtonDeleteSwitch")),
                      Qt::LeftButton);

    QCOMPARE(prompt.requests().size(), 1);
    QCOMPARE(prompt.requests().at(0).kind, QStringLiteral("question"));
    // The question names the number of positions that will go with the switch.
    QVERIFY2(prompt.requests().at(0).text.contains(QStringLiteral("3 positions")),
             qPrintable(prompt.requests().at(0).text));
    QCOMPARE(sqlite3(QStringLiteral("SELECT (SELECT COUNT(*) FROM switches) || '|' || "
                                    "(SELECT COUNT(*) FROM channels) || '|' || "
                                    "(SELECT COUNT(*) FROM finder_params)")),
             remaining);
    // The sensor stays, without its place when the switch went.
    QCOMPARE(sqlite3(QStringLiteral("SELECT COUNT(*), fk_switch IS NULL FROM sensors WHERE "
                                    "idsensor = %1")
                             .arg(sensorId)),
             answer == QMessageBox::Yes ? QStringLiteral("1|1") : QStringLiteral("1|0"));
    if (answer == QMessageBox::Yes) {
        QCOMPARE(editor.switchesModel()->rowCount(), 0);
        QCOMPARE(editor.channelsModel()->rowCount(), 0);
        QCOMPARE(editor.currentSwitchId(), -1);
        QCOMPARE(editor.finderPreferences()->boundParamsId(), -1);
        QVERIFY(changed.count() >= 1);
    } else {
        // On No, the switch stays loaded with its three positions and no change is signalled.
        QCOMPARE(editor.channelsModel()->rowCount(), 3);
        QCOMPARE(changed.count(), 0);
    }
}

void TestSwitchesEditor::readonlyColumn_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<bool>("editable");

    QTest::newRow("Channels") << "Channels" << false;
    QTest::newRow("Name") << "Name" << true;
}

// A double-click opens an editor on every column but the position count.
void TestSwitchesEditor::readonlyColumn()
{
    QFETCH(QString, header);
    QFETCH(bool, editable);

    db->addSwitch(version, device, db->intChannelIds(device)[0], 2);
    ScriptedPrompt prompt;
    SwitchesConfiguration editor(nullptr, &prompt);
    editor.setDeviceId(device, 1);
    editor.setOptionsVersion(version);
    // The editor is given a size and shown, so that visualRect has real geometry and the mouse
    // events reach a cell.
    editor.resize(900, 500);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));

    QTableView *view = table(editor, "tableViewSwitches");
    const int c = column(editor.switchesModel(), header);
    QVERIFY(c >= 0);
    // Only the read-only column has a QSqlReadonlyDelegate.
    QCOMPARE(qobject_cast<QSqlReadonlyDelegate *>(view->itemDelegateForColumn(c)) != nullptr,
             !editable);
    const QModelIndex index = editor.switchesModel()->index(0, c);
    const QPoint centre = view->visualRect(index).center();
    // The click selects the cell, then the double-click asks the view to open its editor there.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, centre);

    // A line edit appears in the viewport only on the editable column.
    QCOMPARE(view->viewport()->findChild<QLineEdit *>() != nullptr, editable);
    // The position count stays 2 in either case.
    QCOMPARE(sqlite3(QStringLiteral("SELECT channel_count FROM switches")), QStringLiteral("2"));
}

// A database made for interrogators without switches: the editor stays
// empty and disabled, says so once however often a version is loaded, and
// offers no switch to add.
void TestSwitchesEditor::withoutSwitchTables_data()
{
    QTest::addColumn<QStringList>("dropped");
    // The three rows drop one table, the other, or all three.
    QTest::newRow("no switches") << QStringList{"switches"};
    QTest::newRow("no switch positions") << QStringList{"channels"};
    QTest::newRow("no switch tables") << QStringList{"switches", "switchtypes", "channels"};
}

void TestSwitchesEditor::withoutSwitchTables()
{
    QFETCH(QStringList, dropped);
    // Dropped before the editor is built, so it meets the reduced schema from the start.
    for (const QString &table : dropped)
        QVERIFY(db->exec(QStringLiteral("DROP TABLE %1").arg(table)));

    ScriptedPrompt prompt;
    SwitchesConfiguration editor(nullptr, &prompt);
    QSignalSpy log(&editor, &SwitchesConfiguration::logMessage);
    editor.setDeviceId(device, 1);
    editor.setOptionsVersion(version);
    // Loading a second time must not repeat the message.
    editor.setDeviceId(device, 1);
    editor.setOptionsVersion(version);

    QCOMPARE(log.count(), 1);
    // The message lists the missing tables in the order of the data row, joined by ", ", e.g.
    // "switches, switchtypes, channels".
    QCOMPARE(log.at(0).at(0).toString(),
             QStringLiteral("Optical switches cannot be edited: the configuration database lacks "
                            "the tables %1 [Switch Configuration]")
                     .arg(dropped.join(QLatin1String(", "))));
    QVERIFY(!table(editor, "tableViewSwitches")->isEnabled());
    QVERIFY(!editor.findChild<QPushButton *>(QStringLiteral("pushButtonAddSwitch"))->isEnabled());
    QCOMPARE(editor.switchesModel()->rowCount(), 0);
    QCOMPARE(editor.channelsModel()->rowCount(), 0);
    QCOMPARE(editor.currentSwitchId(), -1);
    // Even a direct call of the slot asks nothing when the tables are missing.
    editor.on_pushButtonAddSwitch_clicked();
    QVERIFY(prompt.requests().isEmpty());
}

VARNEX_WIDGET_TEST_MAIN(TestSwitchesEditor)
#include "tst_switcheseditor.moc"
