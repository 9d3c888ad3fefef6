/*
 * Tests the alarm Modbus address editor widget and its superviser table models against a fresh
 * SQLite configuration file. `init` builds the file through `ConfigFixture` and then opens the
 * default connection, which the models and widget read through `QSqlDatabase::database()`.
 * `cleanup` closes that connection before dropping the fixture, so each test starts from a new
 * file. Tests insert superviser rows, build a widget wired to the shared `PickerPrompt`, and
 * capture the emitted `QVector<ModbusSuperviser>` lists with `QSignalSpy`. Spies can hold those
 * lists only because `initTestCase` registers the metatype first. Each test then checks the lists,
 * view marks and rows read back with the sqlite3 tool.
 */
#include "config/sensortreeitems.h"
#include "services/alarmmodbussettingswidget.h"
#include "services/modbussupervisersmodel.h"

#include "configfixture.h"
#include "pickerprompt.h"
#include "tests/widgettestmain.h"

#include <QAbstractItemDelegate>
#include <QBrush>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTest>

#include <memory>

namespace {

// One file name shared by the fixture, the default connection and every sqlite3 read-back; `init`
// recreates it for each test.
const QString dbFile = QStringLiteral("flags.sqlite");
constexpr int coils = 1; // modbustables.code
// Code of the discrete-input table, where nearly every superviser in these tests is placed.
constexpr int discreteInputs = 2;

// Keeps list order, so comparing the result also checks the order in which the widget emitted the
// entries.
QList<int> offsetsOf(const QVector<ModbusSuperviser> &list)
{
    QList<int> offsets;
    for (const ModbusSuperviser &superviser : list)
        offsets << superviser.data_offset;
    return offsets;
}

// Same walk as `offsetsOf`, collecting the clash flag so a whole list's validity compares in one
// `QCOMPARE`.
QList<bool> validityOf(const QVector<ModbusSuperviser> &list)
{
    QList<bool> valid;
    for (const ModbusSuperviser &superviser : list)
        valid << superviser.valid;
    return valid;
}

// Takes the first argument of the most recent emission; the spy must have caught at least one
// signal, or `last()` has nothing to return.
QVector<ModbusSuperviser> lastList(const QSignalSpy &spy)
{
    return spy.last().at(0).value<QVector<ModbusSuperviser>>();
}

} // namespace

// The health-flag address editor and its table models over a real
// configuration database, read back with the sqlite3 tool.
class TestAlarmModbusSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rowMarks();
    void switchChannelNames();
    void defaultOffset_data();
    void defaultOffset();
    void clashes_data();
    void clashes();
    void listsInOrder();
    void addFromPickers_data();
    void addFromPickers();
    void pickerCancelledOrEmpty();
    void deleteRows();
    void editOffset();
    void onlyOffsetEditable();

private:
    // All sixteen system flags moved to coils, out of the way.
    void moveSystemFlagsToCoils();
    // Builds a parentless widget for the given version with `prompt` attached, so the caller owns
    // it and picker requests are recorded and answered by `prompt`.
    std::unique_ptr<AlarmModbusSettingsWidget> makeWidget(int forVersion);

    // Recreated in every `init` and reset in `cleanup`, so no test sees another's rows.
    std::unique_ptr<ConfigFixture> db;
    int version = 0;
    QVector<int> sensors; // four sensors on channel 0
    QVector<int> channels; // interrogator channels 0..3
    int switchId = 0; // named "S1", 8 positions on channel 1
    // Channel ids of switch S1, indexed by position: `positions[4]` is position 4, which the model
    // labels "S1 [4]".
    QVector<int> positions;
    // Shared by all widgets built by `makeWidget`; `init` clears its recorded requests and ticked
    // ids so nothing leaks between tests.
    PickerPrompt prompt;
};

// `QSignalSpy` stores signal arguments as `QVariant`, which needs the vector type registered
// before any spy is created.
void TestAlarmModbusSettings::initTestCase()
{
    qRegisterMetaType<QVector<ModbusSuperviser>>();
}

void TestAlarmModbusSettings::init()
{
    // The fixture writes the schema and rows itself; the default connection is opened only after,
    // so the widget sees the finished data.
    db = std::make_unique<ConfigFixture>(dbFile);
    version = db->addVersion();
    const int device = db->addDevice(version, QStringLiteral("Static"), 4);
    channels = db->intChannelIds(device);
    switchId = db->addSwitch(version, device, channels[1], 8, QStringLiteral("Classic"),
                             QStringLiteral("ttyS0"), QStringLiteral("S1"));
    positions = db->switchChannelIds(switchId);
    // `sensors` is appended to below and persists across tests, so it must be emptied; the other
    // id members are reassigned outright.
    sensors.clear();
    for (int i = 0; i < 4; ++i) {
        ConfigFixture::Sensor sensor;
        sensor.name = QStringLiteral("T%1").arg(i);
        sensor.intChannelId = channels[0];
        // Gives each sensor its own two-value range, two apart: T0 gets 1530..1531, T1 1532..1533,
        // and so on.
        sensor.bottom = 1530 + 2 * i;
        sensor.top = sensor.bottom + 1;
        sensors << db->addSensor(version, sensor);
    }
    // The fixture collects errors instead of failing, so one check after all inserts catches any
    // failed step.
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    QVERIFY(ConfigFixture::openDefaultConnection(dbFile));
    prompt.clear();
    prompt.tick.clear();
}

void TestAlarmModbusSettings::cleanup()
{
    // The connection is closed before the fixture is destroyed, so no open handle remains on the
    // file it owns.
    ConfigFixture::closeDefaultConnection();
    db.reset();
}

void TestAlarmModbusSettings::moveSystemFlagsToCoils()
{
    // Points every system flag row at the table whose code is `coils`, found by subselect, so
    // their offsets stop counting on discrete inputs.
    QVERIFY(db->exec(QStringLiteral("UPDATE alarmsystemsupervisers SET fk_modbus_table = "
                                    "(SELECT idmodbustable FROM modbustables WHERE code = ?)"),
                     {coils}));
}

std::unique_ptr<AlarmModbusSettingsWidget> TestAlarmModbusSettings::makeWidget(int forVersion)
{
    auto widget = std::make_unique<AlarmModbusSettingsWidget>(nullptr, forVersion);
    widget->setUserPrompt(&prompt);
    return widget;
}

// Checks that `ModbusSupervisersModel` marks a row exactly when the last list holds that row's id
// with `valid` false.
void TestAlarmModbusSettings::rowMarks()
{
    db->addAlarmSuperviser(ConfigFixture::SensorFlags, version, sensors[0], discreteInputs, 100);
    db->addAlarmSuperviser(ConfigFixture::SensorFlags, version, sensors[1], discreteInputs, 101);
    ModbusSupervisersModel model(nullptr, QSqlDatabase::database(),
                                 QStringLiteral("idalarmsensorsuperviser"));
    model.setTable(QStringLiteral("alarmsensorsupervisers"));
    // Sorting by the id column makes row 0 the first inserted superviser and row 1 the second.
    model.setSort(0, Qt::AscendingOrder);
    QVERIFY(model.select());
    QCOMPARE(model.rowCount(), 2);
    const int firstId = model.record(0).value(0).toInt();
    const int secondId = model.record(1).value(0).toInt();

    // No list yet: nothing marked.
    QVERIFY(!model.data(model.index(0, 1), Qt::BackgroundRole).isValid());

    ModbusSuperviser bad;
    bad.id = firstId;
    bad.valid = false;
    ModbusSuperviser good;
    good.id = secondId;
    good.valid = true;
    // The list order is the reverse of the row order, so the mark is found by id, not by position.
    model.setSupervisers({good, bad});
    const QString tip = QStringLiteral("Intersection of supervisers");
    // Every column of the clashing row gets the brush and the same tip in the tool, status and
    // what's-this roles; the valid row gets neither.
    for (int column = 0; column < model.columnCount(); ++column) {
        const QModelIndex marked = model.index(0, column);
        QCOMPARE(model.data(marked, Qt::BackgroundRole).value<QBrush>(),
                 QBrush(QColor(255, 90, 90, 255)));
        for (int role : {Qt::ToolTipRole, Qt::StatusTipRole, Qt::WhatsThisRole})
            QCOMPARE(model.data(marked, role).toString(), tip);
        QVERIFY(!model.data(model.index(1, column), Qt::BackgroundRole).isValid());
        QVERIFY(!model.data(model.index(1, column), Qt::ToolTipRole).isValid());
    }
    // The display stays the stored value.
    QCOMPARE(model.data(model.index(0, 3)).toInt(), 100);

    // A row without a record in the list is drawn as stored.
    model.setSupervisers({good});
    // After a list that no longer names the first id, its row is plain again, so marks follow the
    // latest list only and do not accumulate.
    QVERIFY(!model.data(model.index(0, 0), Qt::BackgroundRole).isValid());
}

void TestAlarmModbusSettings::switchChannelNames()
{
    // Position 4 of S1; a position whose switch row is gone; a channel id
    // that names no channel.
    const int named = db->addAlarmSuperviser(ConfigFixture::SwChannelFlags, version, positions[4],
                                             discreteInputs, 100);
    // Foreign keys are turned off so a channel can name switch 777, which has no row, and a
    // superviser can reference channel 9002, which does not exist.
    QVERIFY(db->exec(QStringLiteral("PRAGMA foreign_keys = OFF")));
    QVERIFY(db->exec(QStringLiteral("INSERT INTO channels (idchannel, number, fk_switch) "
                                    "VALUES (9001, 2, 777)")));
    const int noSwitch = db->addAlarmSuperviser(ConfigFixture::SwChannelFlags, version, 9001,
                                                discreteInputs, 101);
    const int noChannel = db->addAlarmSuperviser(ConfigFixture::SwChannelFlags, version, 9002,
                                                 discreteInputs, 102);
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));

    ModbusSwChannelSupervisersModel model(nullptr, QSqlDatabase::database(),
                                          QStringLiteral("idalarmswchannelsuperviser"),
                                          QStringLiteral("fk_swchannel"));
    model.setTable(QStringLiteral("alarmswchannelsupervisers"));
    model.setSort(0, Qt::AscendingOrder);
    QVERIFY(model.select());
    // Three rows: the named position, the position without a switch, and the missing channel, in
    // insertion order by the id sort.
    QCOMPARE(model.rowCount(), 3);
    // Before any list every cell shows its stored id.
    QCOMPARE(model.data(model.index(0, 1)).toInt(), positions[4]);

    // Builds a list entry carrying only the id, the watched item `ref` and the clash flag, which
    // are the fields these checks read.
    auto record = [](int id, int ref, bool valid) {
        ModbusSuperviser superviser;
        superviser.id = id;
        superviser.ref = ref;
        superviser.valid = valid;
        return superviser;
    };
    // Column 1 turns into "switch name [position]" only where `ref` resolves through channel and
    // switch; 9001 (no switch) and 9002 (no channel) keep their raw ids.
    model.setSupervisers({record(named, positions[4], false), record(noSwitch, 9001, true),
                          record(noChannel, 9002, true)});
    QCOMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("S1 [4]"));
    QCOMPARE(model.data(model.index(1, 1)).toInt(), 9001);
    QCOMPARE(model.data(model.index(2, 1)).toInt(), 9002);
    // The clash mark holds in this model too; other columns show as stored.
    QVERIFY(model.data(model.index(0, 1), Qt::BackgroundRole).isValid());
    QCOMPARE(model.data(model.index(0, 3)).toInt(), 100);

    // A renamed switch shows after the next list.
    QVERIFY(db->exec(QStringLiteral("UPDATE switches SET name = 'S9' WHERE idswitch = ?"),
                     {switchId}));
    // Marked valid this time, so only the label is under test; the name is looked up again when a
    // list arrives, giving "S9 [4]".
    model.setSupervisers({record(named, positions[4], true)});
    QCOMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("S9 [4]"));
}

// -2 marks "no such row" because -1 is a storable offset, used by the "all -1" row. In "largest
// plus one", sensors 0..4 and system flag 15 at 19 give 19 + 1 = 20; the coil at 500 is on another
// table. "all -1" has largest -1, so 0.
void TestAlarmModbusSettings::defaultOffset_data()
{
    QTest::addColumn<QList<int>>("sensorOffsets"); // discrete inputs
    QTest::addColumn<int>("systemOffset"); // flag 15 on discrete inputs, -2: none there
    QTest::addColumn<int>("coilOffset"); // a channel flag on coils, -2: none
    QTest::addColumn<int>("expected");

    QTest::newRow("empty") << QList<int>{} << -2 << -2 << 0;
    QTest::newRow("other table only") << QList<int>{} << -2 << 500 << 0;
    QTest::newRow("largest plus one") << QList<int>{0, 1, 2, 3, 4} << 19 << 500 << 20;
    QTest::newRow("gaps not reused") << QList<int>{300} << -2 << -2 << 301;
    QTest::newRow("all -1") << QList<int>{-1, -1} << -2 << -2 << 0;
}

void TestAlarmModbusSettings::defaultOffset()
{
    QFETCH(QList<int>, sensorOffsets);
    QFETCH(int, systemOffset);
    QFETCH(int, coilOffset);
    QFETCH(int, expected);

    // System flags go to coils first so their own offsets do not count; one flag is then brought
    // back on purpose when `systemOffset` asks for it.
    moveSystemFlagsToCoils();
    for (int offset : sensorOffsets)
        db->addAlarmSuperviser(ConfigFixture::SensorFlags, version, sensors[0], discreteInputs,
                               offset);
    if (systemOffset > -2)
        QVERIFY(db->exec(QStringLiteral("UPDATE alarmsystemsupervisers SET fk_modbus_table = 2, "
                                        "data_offset = ? WHERE code = 15"),
                         {systemOffset}));
    if (coilOffset > -2)
        db->addAlarmSuperviser(ConfigFixture::IntChannelFlags, version, channels[0], coils,
                               coilOffset);
    // Another version's flags do not count.
    const int other = db->addVersion(QStringLiteral("other"));
    db->addAlarmSuperviser(ConfigFixture::SensorFlags, other, sensors[0], discreteInputs, 9000);
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));

    auto widget = makeWidget(version);
    QCOMPARE(widget->getDefaultOffset(discreteInputs), expected);
}

// Each row lists expected `valid` flags per entry. In "across lists", sensor 8 and switch channel
// 8 both clash while sensor 7 stays valid. In "negative", -1 is invalid even alone. In "system
// flag", sensor 15 clashes with system flag 15 on coils although the tables differ, while 16 is
// free.
void TestAlarmModbusSettings::clashes_data()
{
    QTest::addColumn<bool>("systemOutOfReach");
    QTest::addColumn<QList<int>>("sensorOffsets");
    QTest::addColumn<QList<int>>("swOffsets");
    QTest::addColumn<QList<bool>>("sensorValid");
    QTest::addColumn<QList<bool>>("swValid");

    QTest::newRow("distinct") << true << QList<int>{0, 1} << QList<int>{2}
                              << QList<bool>{true, true} << QList<bool>{true};
    QTest::newRow("same list") << true << QList<int>{5, 5} << QList<int>{6}
                               << QList<bool>{false, false} << QList<bool>{true};
    QTest::newRow("across lists") << true << QList<int>{7, 8} << QList<int>{8}
                                  << QList<bool>{true, false} << QList<bool>{false};
    QTest::newRow("negative") << true << QList<int>{-1} << QList<int>{3} << QList<bool>{false}
                              << QList<bool>{true};
    // The system flags sit on coils 0..15: another table clashes all the same.
    QTest::newRow("system flag") << false << QList<int>{15, 16} << QList<int>{}
                                 << QList<bool>{false, true} << QList<bool>{};
}

void TestAlarmModbusSettings::clashes()
{
    QFETCH(bool, systemOutOfReach);
    QFETCH(QList<int>, sensorOffsets);
    QFETCH(QList<int>, swOffsets);
    QFETCH(QList<bool>, sensorValid);
    QFETCH(QList<bool>, swValid);

    // Shifting every system offset by 1000 keeps them clear of 0..8 while leaving them on their
    // table.
    if (systemOutOfReach) {
        // Out of reach of the offsets under test.
        QVERIFY(db->exec(QStringLiteral("UPDATE alarmsystemsupervisers "
                                        "SET data_offset = data_offset + 1000")));
    } else {
        moveSystemFlagsToCoils();
    }
    // Uses `sensors[i]` and `positions[i]`, so the data rows can hold at most four sensor and
    // eight switch offsets.
    for (int i = 0; i < sensorOffsets.size(); ++i)
        db->addAlarmSuperviser(ConfigFixture::SensorFlags, version, sensors[i], discreteInputs,
                               sensorOffsets[i]);
    for (int i = 0; i < swOffsets.size(); ++i)
        db->addAlarmSuperviser(ConfigFixture::SwChannelFlags, version, positions[i], discreteInputs,
                               swOffsets[i]);
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));

    auto widget = makeWidget(version);
    QSignalSpy sensorLists(widget.get(), &AlarmModbusSettingsWidget::sensorSupervisersUpdated);
    QSignalSpy swLists(widget.get(), &AlarmModbusSettingsWidget::swchannelSupervisersUpdated);
    // Forces a fresh recomputation; `lastList` reads only the newest emission, so anything emitted
    // during construction does not affect the checks.
    widget->onSupervisersChanged();
    QCOMPARE(validityOf(lastList(sensorLists)), sensorValid);
    QCOMPARE(validityOf(lastList(swLists)), swValid);

    // Every invalid entry's row is marked in its view.
    const QVector<ModbusSuperviser> emitted = lastList(sensorLists);
    // Rows are matched to list entries by the id in column 0, so the view's sort order need not
    // match the list order.
    auto *view = widget->findChild<QTableView *>(QStringLiteral("tableViewSensorSupervisers"));
    QAbstractItemModel *model = view->model();
    QCOMPARE(model->rowCount(), emitted.size());
    for (int row = 0; row < model->rowCount(); ++row) {
        const int id = model->index(row, 0).data().toInt();
        const auto entry = std::find_if(emitted.cbegin(), emitted.cend(),
                                        [id](const ModbusSuperviser &s) { return s.id == id; });
        QVERIFY(entry != emitted.cend());
        // The offset cell is marked exactly when its entry clashes, and unmarked otherwise.
        QCOMPARE(model->index(row, 3).data(Qt::BackgroundRole).isValid(), !entry->valid);
    }
}

void TestAlarmModbusSettings::listsInOrder()
{
    db->addAlarmSuperviser(ConfigFixture::SensorFlags, version, sensors[2], discreteInputs, 40);
    db->addAlarmSuperviser(ConfigFixture::IntChannelFlags, version, channels[3], discreteInputs,
                           41);
    db->addAlarmSuperviser(ConfigFixture::SwChannelFlags, version, positions[1], discreteInputs,
                           42);
    const int other = db->addVersion(QStringLiteral("other"));
    db->addAlarmSuperviser(ConfigFixture::SensorFlags, other, sensors[0], discreteInputs, 50);
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));

    auto widget = makeWidget(version);
    QStringList order;
    // Slots 0..3 hold the sensor, interrogator channel, switch channel and system lists, in the
    // order the handlers below write them.
    QVector<QVector<ModbusSuperviser>> lists(4);
    connect(widget.get(), &AlarmModbusSettingsWidget::sensorSupervisersUpdated,
            [&](const QVector<ModbusSuperviser> &l) {
                order << "sensor";
                lists[0] = l;
            });
    connect(widget.get(), &AlarmModbusSettingsWidget::intchannelSupervisersUpdated,
            [&](const QVector<ModbusSuperviser> &l) {
                order << "int";
                lists[1] = l;
            });
    connect(widget.get(), &AlarmModbusSettingsWidget::swchannelSupervisersUpdated,
            [&](const QVector<ModbusSuperviser> &l) {
                order << "sw";
                lists[2] = l;
            });
    connect(widget.get(), &AlarmModbusSettingsWidget::systemSupervisersUpdated,
            [&](const QVector<ModbusSuperviser> &l) {
                order << "system";
                lists[3] = l;
            });

    // One `setVersion` call emits all four lists, in the fixed order sensor, int, sw, system,
    // which `order` records.
    widget->setVersion(version);
    QCOMPARE(order, (QStringList{"sensor", "int", "sw", "system"}));
    QCOMPARE(lists[0].size(), 1);
    QCOMPARE(lists[0][0].ref, sensors[2]);
    QCOMPARE(lists[0][0].table, discreteInputs);
    QCOMPARE(lists[1][0].ref, channels[3]);
    QCOMPARE(lists[2][0].ref, positions[1]);
    QCOMPARE(lists[3].size(), 16);
    // The system list holds one entry per flag code 0..15, in code order.
    for (int code = 0; code < 16; ++code)
        QCOMPARE(lists[3][code].ref, code); // the flag's code is its watched item

    // No version loaded: the three version-bound tables and lists are empty,
    // the system flags stay.
    order.clear();
    widget->setVersion(-1);
    // Even with no version every signal is still emitted once; only the three version-bound lists
    // come out empty.
    QCOMPARE(order.size(), 4);
    QVERIFY(lists[0].isEmpty() && lists[1].isEmpty() && lists[2].isEmpty());
    QCOMPARE(lists[3].size(), 16);
    for (const char *name : {"tableViewSensorSupervisers", "tableViewIntChannelSupervisers",
                             "tableViewSwChannelSupervisers"})
        QCOMPARE(widget->findChild<QTableView *>(name)->model()->rowCount(), 0);
    QCOMPARE(widget->findChild<QTableView *>("tableViewSystemSupervisers")->model()->rowCount(),
             16);

    widget->setVersion(other);
    // Loading the other version shows only its own sensor flag at 50, not this version's at 40.
    QCOMPARE(offsetsOf(lists[0]), QList<int>{50});
}

// `kind` picks which add method runs, `pickerTitle` is the title expected on the single picker
// request, and `sql` lists "ref:offset" pairs in offset order for the table that kind writes.
void TestAlarmModbusSettings::addFromPickers_data()
{
    QTest::addColumn<int>("kind"); // 0 sensors, 1 interrogator channels, 2 switch channels
    QTest::addColumn<QString>("pickerTitle");
    QTest::addColumn<QString>("sql"); // the picked ids in offset order

    QTest::newRow("sensors") << 0 << "Sensors Select"
                             << "SELECT group_concat(fk_sensor || ':' || data_offset, ' ') FROM "
                                "(SELECT * FROM alarmsensorsupervisers ORDER BY data_offset)";
    QTest::newRow("channels") << 1 << "Interrogator channel select"
                              << "SELECT group_concat(fk_intchannel || ':' || data_offset, ' ') "
                                 "FROM (SELECT * FROM alarmintchannelsupervisers "
                                 "ORDER BY data_offset)";
    QTest::newRow("switch channels")
            << 2 << "Dialog"
            << "SELECT group_concat(fk_swchannel || ':' || data_offset, ' ') FROM "
               "(SELECT * FROM alarmswchannelsupervisers ORDER BY data_offset)";
}

void TestAlarmModbusSettings::addFromPickers()
{
    QFETCH(int, kind);
    QFETCH(QString, pickerTitle);
    QFETCH(QString, sql);

    // The largest offset on discrete inputs is 300; the next rows take
    // 301, 302, 303 in the picker's order.
    db->addAlarmSuperviser(ConfigFixture::IntChannelFlags, version, channels[0], discreteInputs,
                           300);
    // The ticked items skip some ids (sensor 2, channel 0, positions 1, 3 and 4), so the expected
    // text shows exactly which items were written.
    const QVector<int> ids = kind == 0 ? QVector<int>{sensors[0], sensors[1], sensors[3]}
            : kind == 1                ? QVector<int>{channels[1], channels[2], channels[3]}
                                       : QVector<int>{positions[0], positions[2], positions[5]};
    for (int id : ids)
        prompt.tick.insert(id);
    prompt.answer(int(QDialog::Accepted));

    auto widget = makeWidget(version);
    QSignalSpy systemLists(widget.get(), &AlarmModbusSettingsWidget::systemSupervisersUpdated);
    if (kind == 0)
        widget->addSensorSuperviser();
    else if (kind == 1)
        widget->addIntChannelSuperviser();
    else
        widget->addSwChannelSuperviser();
    // One add asks the prompt exactly once, with the title given for that kind.
    QCOMPARE(prompt.requests().size(), 1);
    QCOMPARE(prompt.requests().at(0).title, pickerTitle);

    // For sensors this reads "s0:301 s1:302 s3:303", with the three sensor ids in place of s0, s1
    // and s3: offsets follow the largest existing one, 300, in picker order.
    QString expected = QStringLiteral("%1:301 %2:302 %3:303").arg(ids[0]).arg(ids[1]).arg(ids[2]);
    if (kind == 1)
        expected.prepend(QStringLiteral("%1:300 ").arg(channels[0]));
    QCOMPARE(ConfigFixture::sqlite3(dbFile, sql), expected);
    // DISTINCT over all three tables yields one line only if every row, old and new, has this
    // version and table id 2.
    QCOMPARE(ConfigFixture::sqlite3(dbFile,
                                    "SELECT DISTINCT fk_version || '/' || fk_modbus_table FROM ("
                                    "SELECT fk_version, fk_modbus_table FROM alarmsensorsupervisers"
                                    " UNION ALL SELECT fk_version, fk_modbus_table FROM "
                                    "alarmintchannelsupervisers UNION ALL SELECT fk_version, "
                                    "fk_modbus_table FROM alarmswchannelsupervisers)"),
             QStringLiteral("%1/2").arg(version));
    // The spy starts after construction, so this count shows that one add re-emits the system list
    // exactly once.
    QCOMPARE(systemLists.count(), 1);

    // The same items again: duplicates are allowed.
    prompt.answer(int(QDialog::Accepted));
    if (kind == 0)
        widget->addSensorSuperviser();
    else if (kind == 1)
        widget->addIntChannelSuperviser();
    else
        widget->addSwChannelSuperviser();
    QVERIFY(ConfigFixture::sqlite3(dbFile, sql)
                    .endsWith(QStringLiteral("%1:304 %2:305 %3:306")
                                      .arg(ids[0])
                                      .arg(ids[1])
                                      .arg(ids[2])));
}

void TestAlarmModbusSettings::pickerCancelledOrEmpty()
{
    auto widget = makeWidget(version);
    QSignalSpy lists(widget.get(), &AlarmModbusSettingsWidget::sensorSupervisersUpdated);
    prompt.tick.insert(sensors[0]);
    widget->addSensorSuperviser(); // rejected
    prompt.tick.clear();
    // Accepted this time, but with no ids ticked, so the picker returns an empty selection.
    prompt.answer(int(QDialog::Accepted));
    widget->addSensorSuperviser(); // nothing ticked
    QCOMPARE(prompt.requests().size(), 2);
    // Neither the rejected nor the empty pick writes rows or emits a sensor list.
    QCOMPARE(lists.count(), 0);
    QCOMPARE(ConfigFixture::sqlite3(dbFile, "SELECT count(*) FROM alarmsensorsupervisers"),
             QStringLiteral("0"));

    // No discrete-input table: the suffix alone is logged, nothing written.
    QVERIFY(db->exec(QStringLiteral("UPDATE modbustables SET code = 9 WHERE code = 2")));
    // Created only now, so the count covers just the add below, made while no table carries the
    // discrete-input code.
    QSignalSpy log(widget.get(), &AlarmModbusSettingsWidget::logMessage);
    prompt.tick.insert(sensors[0]);
    prompt.answer(int(QDialog::Accepted));
    widget->addSensorSuperviser();
    QCOMPARE(log.count(), 1);
    QCOMPARE(log.at(0).at(0).toString(), QStringLiteral(" [AlarmModbusSettingsWidget]."));
    QCOMPARE(lists.count(), 0);
}

void TestAlarmModbusSettings::deleteRows()
{
    // Two rows whose offsets are in the reverse of their insertion order, so the view's offset
    // sort puts `first` in row 1.
    const int first = db->addAlarmSuperviser(ConfigFixture::SwChannelFlags, version, positions[0],
                                             discreteInputs, 30);
    db->addAlarmSuperviser(ConfigFixture::SwChannelFlags, version, positions[1], discreteInputs,
                           20);
    auto widget = makeWidget(version);
    QSignalSpy lists(widget.get(), &AlarmModbusSettingsWidget::swchannelSupervisersUpdated);
    auto *view = widget->findChild<QTableView *>(QStringLiteral("tableViewSwChannelSupervisers"));

    // No current row: id 0 is deleted (nothing), then all is read again.
    widget->delSwChannelSuperviser();
    // Even an add or delete that removes nothing re-reads and emits the list once.
    QCOMPARE(lists.count(), 1);
    QCOMPARE(lastList(lists).size(), 2);

    // Sorted by offset: row 1 holds offset 30.
    view->setCurrentIndex(view->model()->index(1, 3));
    widget->delSwChannelSuperviser();
    QCOMPARE(lists.count(), 2);
    QCOMPARE(offsetsOf(lastList(lists)), QList<int>{20});
    // Confirms by id that the deleted row was the one at offset 30.
    QCOMPARE(ConfigFixture::sqlite3(dbFile,
                                    QStringLiteral("SELECT count(*) FROM alarmswchannelsupervisers "
                                                   "WHERE idalarmswchannelsuperviser = %1")
                                            .arg(first)),
             QStringLiteral("0"));
    // The view's model is refreshed as well, leaving the one row at offset 20.
    QCOMPARE(view->model()->rowCount(), 1);
}

void TestAlarmModbusSettings::editOffset()
{
    db->addAlarmSuperviser(ConfigFixture::SensorFlags, version, sensors[0], discreteInputs, 40);
    db->addAlarmSuperviser(ConfigFixture::SensorFlags, version, sensors[1], discreteInputs, 41);
    auto widget = makeWidget(version);
    QSignalSpy lists(widget.get(), &AlarmModbusSettingsWidget::sensorSupervisersUpdated);
    auto *view = widget->findChild<QTableView *>(QStringLiteral("tableViewSensorSupervisers"));
    QAbstractItemModel *model = view->model();

    // Move the flag at 41 onto 40: both clash, in the database and the lists.
    QVERIFY(model->setData(model->index(1, 3), 40));
    // `QTRY_COMPARE` runs the event loop until the count matches or times out, so an emission that
    // comes later through the loop is still caught.
    QTRY_COMPARE(lists.count(), 1);
    QCOMPARE(offsetsOf(lastList(lists)), (QList<int>{40, 40}));
    QCOMPARE(validityOf(lastList(lists)), (QList<bool>{false, false}));
    // The database is read directly, without order, since both rows now hold 40.
    QCOMPARE(ConfigFixture::sqlite3(dbFile,
                                    "SELECT group_concat(data_offset, ' ') FROM "
                                    "alarmsensorsupervisers"),
             QStringLiteral("40 40"));
    // Column 2 is marked too, so a clash marks cells beyond the offset column.
    QVERIFY(model->index(0, 2).data(Qt::BackgroundRole).isValid());
    QVERIFY(model->index(1, 2).data(Qt::BackgroundRole).isValid());
}

void TestAlarmModbusSettings::onlyOffsetEditable()
{
    db->addAlarmSuperviser(ConfigFixture::SensorFlags, version, sensors[0], discreteInputs, 40);
    db->addAlarmSuperviser(ConfigFixture::IntChannelFlags, version, channels[0], discreteInputs,
                           41);
    db->addAlarmSuperviser(ConfigFixture::SwChannelFlags, version, positions[0], discreteInputs,
                           42);
    auto widget = makeWidget(version);
    // A default option is enough here, since only whether the delegate creates an editor is
    // checked.
    QStyleOptionViewItem option;
    for (const char *name : {"tableViewSensorSupervisers", "tableViewIntChannelSupervisers",
                             "tableViewSwChannelSupervisers"}) {
        auto *view = widget->findChild<QTableView *>(name);
        QVERIFY(view->isColumnHidden(0));
        QVERIFY(view->isColumnHidden(4));
        QVERIFY(view->editTriggers().testFlag(QAbstractItemView::DoubleClicked));
        // Columns 0 and 4 are hidden, so 1..3 are the visible ones, and only column 3, the offset,
        // yields an editor.
        for (int column = 1; column <= 3; ++column) {
            const QModelIndex cell = view->model()->index(0, column);
            QWidget *editor
                    = view->itemDelegate(cell)->createEditor(view->viewport(), option, cell);
            QCOMPARE(editor != nullptr, column == 3);
            // Each editor is parented to the viewport, so deleting it at once keeps it from
            // staying behind as a child of the view.
            delete editor;
        }
    }
    auto *system = widget->findChild<QTableView *>("tableViewSystemSupervisers");
    // The system table takes no edit triggers at all, and its offset header sits in column 4
    // instead of column 3.
    QCOMPARE(system->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(system->isColumnHidden(0));
    QVERIFY(system->isColumnHidden(1));
    QCOMPARE(system->model()->headerData(4, Qt::Horizontal).toString(), QStringLiteral("Offset"));
}

// Supplies `main`, which runs the slots above as one widget test.
VARNEX_WIDGET_TEST_MAIN(TestAlarmModbusSettings)
#include "tst_alarmmodbussettings.moc"
