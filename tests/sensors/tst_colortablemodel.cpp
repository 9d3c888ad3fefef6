/*
 * Tests how SensorsColorTableModel judges a version's sensors, on a real SQLite configuration that
 * ConfigFixture builds. Each judgement case places sensors on a fresh version's two interrogator
 * channels or on a two-position switch. It then checks each row's fault, the colour and tips on
 * both end columns, grey text for inactive sensors, and whether acquisition is allowed. gate
 * checks that allowsAcquisition weighs rows the model has not fetched yet, writes made through
 * another connection and edits not yet submitted. gateWhenJudgementFails and perRowChecksAgree
 * check refusal when judging fails and agreement with per-row SQL. initTestCase must run first: it
 * creates the file and the formula, and opens the default connection.
 */
#include "colortablefixture.h"
#include "configfixture.h"
#include "sensors/sensorscolortablemodel.h"
#include "tests/widgettestmain.h"

#include <QBrush>
#include <QFile>
#include <QHash>
#include <QTemporaryFile>
#include <QtTest>

#include <memory>

using Fault = SensorsColorTableModel::Fault;

namespace {

// The fixture writes this file and perRowChecksAgree points the sqlite3 tool at it, so the tool
// reads exactly the rows the model judged.
const QString dbFile = QStringLiteral("colortable.sqlite");

// One sensor of a judgement case. The channel is an index into the
// version's two interrogator channels (-1: none); a position (>= 0) puts the
// sensor behind the switch instead. `supplier` names the sensor its formula
// variable takes from: "" none, "-" a dependency row without supplier.
struct SensorWindow
{
    // Unique within a case: judgement finds rows and suppliers by this name.
    QString name;
    // Window edges in the model's units. An overlap is inclusive, so equal edges on one channel
    // already overlap.
    double bottom;
    double top;
    // With the default 0, a case's sensors share the first channel unless they change it.
    int channel = 0;
    // Takes precedence over channel in judgement: a sensor with a position gets no interrogator
    // channel.
    int position = -1;
    // False gives grey text. In these cases it also exempts the sensor from the overlap and
    // missing-dependency faults, but not from the empty-window fault.
    bool active = true;
    // Puts the sensor into the second version made for the case, which the judged version must
    // ignore.
    bool otherVersion = false;
    QString supplier;
};

// A sensor on the first channel, active, in the judged version, with no switch and no supplier.
// Each case copies one of these and changes a single field.
SensorWindow window(const QString &name, double bottom, double top)
{
    SensorWindow win;
    win.name = name;
    win.bottom = bottom;
    win.top = top;
    return win;
}

// Sensor name -> fault; sensors not named are valid.
using FaultsByName = QHash<QString, int>;

} // namespace

// Lets QTest::addColumn and QFETCH carry these types in the data table.
Q_DECLARE_METATYPE(QList<SensorWindow>)
Q_DECLARE_METATYPE(Fault)

class TestSensorTable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void judgement_data();
    void judgement();
    void gate();
    void gateWhenJudgementFails();
    void perRowChecksAgree_data();
    void perRowChecksAgree();

private:
    // One fixture and file for the whole run. Each judgement row adds its own versions to it, so
    // rows never see each other's sensors.
    std::unique_ptr<ConfigFixture> db;
    // Only sensors with a supplier get this formula; its variable T is the one setDependency
    // fills.
    int formulaWithVariable = -1;
};

void TestSensorTable::initTestCase()
{
    db = std::make_unique<ConfigFixture>(dbFile);
    // A formula with coefficient k and variable T. A sensor that uses it needs a supplier for T.
    formulaWithVariable
            = db->addFormula(QStringLiteral("thermal"), {QStringLiteral("k")},
                             {QStringLiteral("T")}, QStringLiteral("result = k*(WL - T);"));
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    // Opened after the fixture has written the file, so that models built without a database read
    // it.
    QVERIFY(ConfigFixture::openDefaultConnection(dbFile));
}

void TestSensorTable::cleanupTestCase()
{
    // The connection is closed before the fixture that owns the file is released.
    ConfigFixture::closeDefaultConnection();
    db.reset();
}

void TestSensorTable::judgement_data()
{
    QTest::addColumn<QList<SensorWindow>>("windows");
    QTest::addColumn<bool>("deleteSupplier");
    QTest::addColumn<FaultsByName>("expected");

    // FaultsByName stores int, so each Fault is cast when it goes into the hash.
    const auto faults = [](std::initializer_list<std::pair<QString, Fault>> list) {
        FaultsByName hash;
        for (const auto &entry : list)
            hash.insert(entry.first, int(entry.second));
        return hash;
    };
    SensorWindow a = window("A", 1540, 1545);
    SensorWindow b = window("B", 1545, 1550);

    // A ends at 1545 where B begins. Because the checks use bottom <= top and top >= bottom,
    // touching windows count as an overlap.
    QTest::newRow("touching windows") << QList<SensorWindow>{a, b} << false
                                      << faults({{"A", Fault::Overlap}, {"B", Fault::Overlap}});
    SensorWindow apart = b;
    // A gap of 0.001 between 1545 and 1545.001 is enough to clear the fault.
    apart.bottom = 1545.001;
    QTest::newRow("apart by a picometre") << QList<SensorWindow>{a, apart} << false << faults({});
    SensorWindow otherChannel = b;
    otherChannel.channel = 1;
    QTest::newRow("other channel") << QList<SensorWindow>{a, otherChannel} << false << faults({});
    SensorWindow inactive = b;
    inactive.active = false;
    QTest::newRow("other inactive") << QList<SensorWindow>{a, inactive} << false << faults({});
    SensorWindow otherVersion = b;
    otherVersion.otherVersion = true;
    QTest::newRow("other version") << QList<SensorWindow>{a, otherVersion} << false << faults({});
    // A and B share switch position 0 and overlap. C spans both windows but sits on position 1, so
    // C stays valid.
    SensorWindow switchedA = a, switchedB = b, elsewhere = window("C", 1540, 1550);
    switchedA.position = switchedB.position = 0;
    elsewhere.position = 1;
    QTest::newRow("shared switch position")
            << QList<SensorWindow>{switchedA, switchedB, elsewhere} << false
            << faults({{"A", Fault::Overlap}, {"B", Fault::Overlap}});
    SensorWindow unplaced = b;
    // Neither a channel nor a switch: the sensor is placed nowhere and so is compared with
    // nothing.
    unplaced.channel = -1;
    QTest::newRow("no channel without switch")
            << QList<SensorWindow>{a, unplaced} << false << faults({});
    // bottom == top is empty, and the empty-window fault applies even to an inactive sensor.
    SensorWindow point = window("P", 1550, 1550);
    point.active = false;
    QTest::newRow("empty window, inactive")
            << QList<SensorWindow>{point} << false << faults({{"P", Fault::EmptyWindow}});
    SensorWindow inverted = window("I", 1550, 1540);
    SensorWindow wide = window("W", 1540, 1560);
    QTest::newRow("overlap before empty window")
            << QList<SensorWindow>{inverted, wide} << false
            << faults({{"I", Fault::Overlap}, {"W", Fault::Overlap}});
    SensorWindow owner = window("O", 1540, 1545);
    // A non-empty supplier gives O the formula. "-" names no sensor, so judgement never calls
    // setDependency and T stays unsupplied.
    owner.supplier = "-";
    QTest::newRow("missing dependency")
            << QList<SensorWindow>{owner} << false << faults({{"O", Fault::MissingDependency}});
    SensorWindow idleOwner = owner;
    idleOwner.active = false;
    QTest::newRow("missing dependency, owner inactive")
            << QList<SensorWindow>{idleOwner} << false << faults({});
    // S is inactive and feeds O. Only the owner O is faulted; S itself has no fault.
    SensorWindow supplier = window("S", 1550, 1555);
    supplier.active = false;
    SensorWindow fed = owner;
    fed.supplier = "S";
    QTest::newRow("inactive supplier") << QList<SensorWindow>{supplier, fed} << false
                                       << faults({{"O", Fault::InactiveSupplier}});
    // Changing the local after the previous row was streamed leaves that row's copy inactive.
    supplier.active = true;
    // Deleting the supplier empties the dependency's supplier.
    QTest::newRow("deleted supplier") << QList<SensorWindow>{supplier, fed} << true
                                      << faults({{"O", Fault::MissingDependency}});
}

// Builds one data row's sensors in fresh versions, optionally deletes supplier S, then reads every
// row of the judged version back through the model.
void TestSensorTable::judgement()
{
    QFETCH(QList<SensorWindow>, windows);
    QFETCH(bool, deleteSupplier);
    QFETCH(FaultsByName, expected);

    const int version = db->addVersion();
    // Only sensors marked otherVersion go here, on the same channel ids as the judged version.
    const int other = db->addVersion();
    const int device = db->addDevice(version, QStringLiteral("Static"), 2);
    const QVector<int> channels = db->intChannelIds(device);
    // A switch on the second interrogator channel. positions indexes its channels by
    // SensorWindow::position.
    const int sw = db->addSwitch(version, device, channels[1], 2);
    const QVector<int> positions = db->switchChannelIds(sw);
    QHash<QString, int> ids;
    for (const SensorWindow &win : windows) {
        ConfigFixture::Sensor sensor;
        sensor.name = win.name;
        sensor.bottom = win.bottom;
        sensor.top = win.top;
        sensor.active = win.active;
        if (win.position >= 0) {
            sensor.switchId = sw;
            sensor.switchChannelId = positions[win.position];
        } else if (win.channel >= 0) {
            sensor.intChannelId = channels[win.channel];
        }
        sensor.formulaId = win.supplier.isEmpty() ? 0 : formulaWithVariable;
        ids.insert(win.name, db->addSensor(win.otherVersion ? other : version, sensor));
    }
    // Runs after every sensor exists, so a supplier listed after its owner still resolves. A
    // supplier that names no sensor, such as "-", adds no dependency.
    for (const SensorWindow &win : windows) {
        if (ids.contains(win.supplier))
            db->setDependency(ids[win.name], QStringLiteral("T"), ids[win.supplier], 1);
    }
    // Deletes S only from the judged version, after its dependency was stored.
    if (deleteSupplier)
        db->exec(QStringLiteral("DELETE FROM sensors WHERE name = 'S' AND fk_version = ?"),
                 {version});
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));

    SensorsColorTableModel model;
    model.setVersion(version);
    const int nameColumn = model.fieldIndex(QStringLiteral("name"));
    const int bottomColumn = model.fieldIndex(QStringLiteral("bottom"));
    const int lastColumn = model.columnCount() - 1;
    // Rows are matched by name, so the test assumes nothing about row order. Every row must belong
    // to a listed sensor.
    for (int row = 0; row < model.rowCount(); ++row) {
        const QString name = model.index(row, nameColumn).data().toString();
        const SensorWindow &win
                = *std::find_if(windows.cbegin(), windows.cend(),
                                [&](const SensorWindow &s) { return s.name == name; });
        // Names absent from expected mean Fault::None.
        const Fault fault = Fault(expected.value(name, int(Fault::None)));
        QCOMPARE(model.fault(row), fault);
        // Every column answers for the whole row.
        for (int column : {nameColumn, lastColumn}) {
            const QModelIndex index = model.index(row, column);
            if (fault == Fault::None) {
                QVERIFY(!index.data(Qt::BackgroundRole).isValid());
                QVERIFY(!index.data(Qt::ToolTipRole).isValid());
            } else {
                // A faulty row gets one fixed red background, and all three tip roles give the
                // fault's message text.
                QCOMPARE(index.data(Qt::BackgroundRole).value<QColor>(), QColor(0xff, 0x5a, 0x5a));
                for (int role : {Qt::ToolTipRole, Qt::StatusTipRole, Qt::WhatsThisRole})
                    QCOMPARE(index.data(role).toString(), SensorsColorTableModel::message(fault));
            }
            const QBrush text = index.data(Qt::ForegroundRole).value<QBrush>();
            // Grey text follows activity alone, whether or not the row has a fault.
            QCOMPARE(text.color() == QColor(Qt::lightGray), !win.active);
        }
        // Colouring must leave the edit and display values unchanged.
        QCOMPARE(model.index(row, nameColumn).data(Qt::EditRole).toString(), win.name);
        QCOMPARE(model.index(row, bottomColumn).data(Qt::DisplayRole).toDouble(), win.bottom);
    }
    // Acquisition is allowed exactly when no sensor of the version has a fault.
    QCOMPARE(model.allowsAcquisition(), expected.isEmpty());
}

// Exercises allowsAcquisition with no version, with an empty version, with faults beyond the
// fetched rows, with writes from another connection and with unsubmitted edits.
void TestSensorTable::gate()
{
    SensorsColorTableModel model;
    QVERIFY(model.allowsAcquisition()); // no version chosen
    const int empty = db->addVersion();
    model.setVersion(empty);
    QVERIFY(model.allowsAcquisition());

    // 400 sensors one after another on one channel; the 301st touches the
    // next one, past the rows the model has fetched.
    const int version = db->addVersion();
    const int device = db->addDevice(version, QStringLiteral("Static"), 1);
    // One transaction for the 400 inserts.
    db->begin();
    QVector<int> ids;
    for (int i = 0; i < 400; ++i) {
        ConfigFixture::Sensor sensor;
        sensor.intChannelId = db->intChannelIds(device).first();
        // Sensor i covers [1500 + 0.2i, 1500 + 0.2i + 0.1]. For i = 300 the top is 1560.2, which
        // equals sensor 301's bottom, so the two touch.
        sensor.bottom = 1500.0 + 0.2 * i;
        sensor.top = sensor.bottom + (i == 300 ? 0.2 : 0.1);
        ids.append(db->addSensor(version, sensor));
    }
    db->commit();
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    model.setVersion(version);
    QVERIFY(model.canFetchMore());
    // Fewer than 300 rows are fetched yet acquisition is refused: the judgement covers the rows
    // the model has not fetched.
    QVERIFY(model.rowCount() < 300);
    QVERIFY(!model.allowsAcquisition());

    // Changes through another connection show at the next call. The model
    // reads to the end first, so that its open read lets the other
    // connection write.
    while (model.canFetchMore())
        model.fetchMore();
    QVERIFY(!model.allowsAcquisition());
    // Shrinking sensor 300 to width 0.1 removes the only overlap. The very next call must see it
    // without a refetch.
    QVERIFY(db->exec(QStringLiteral("UPDATE sensors SET top = bottom + 0.1 WHERE idsensor = ?"),
                     {ids[300]}));
    QVERIFY(model.allowsAcquisition());
    QVERIFY(db->exec(QStringLiteral("UPDATE sensors SET active = 0 WHERE idsensor = ?"), {ids[1]}));
    // Sensor 1 is inactive with bottom == top, which is still an empty window. Row 1 holds ids[1],
    // as the fault(1) check assumes.
    QVERIFY(db->exec(QStringLiteral("UPDATE sensors SET top = bottom WHERE idsensor = ?"),
                     {ids[1]}));
    QVERIFY(!model.allowsAcquisition());
    QCOMPARE(model.fault(1), Fault::EmptyWindow);

    // A window edited in the model and not yet submitted is judged as shown.
    QVERIFY(db->exec(QStringLiteral("UPDATE sensors SET top = bottom + 0.1 WHERE idsensor = ?"),
                     {ids[1]}));
    QVERIFY(model.allowsAcquisition());
    const int top = model.fieldIndex(QStringLiteral("top"));
    const int bottom = model.fieldIndex(QStringLiteral("bottom"));
    // Sets row 2's top to its own bottom in the model only. The fault is judged from the value
    // shown, and revertAll drops it again.
    QVERIFY(model.setData(model.index(2, top), model.index(2, bottom).data()));
    QCOMPARE(model.fault(2), Fault::EmptyWindow);
    QVERIFY(!model.allowsAcquisition());
    model.revertAll();
    QVERIFY(model.allowsAcquisition());
}

// Uses its own file and named connection, so dropping a table cannot disturb the shared database.
void TestSensorTable::gateWhenJudgementFails()
{
    const QString file = QStringLiteral("colortable-broken.sqlite");
    ConfigFixture broken(file);
    const int version = broken.addVersion();
    ConfigFixture::Sensor sensor;
    // An empty window makes the row faulty while the checks still work, so the first refusal comes
    // from a fault.
    sensor.top = sensor.bottom; // red while the checks run
    broken.addSensor(version, sensor);
    QVERIFY2(broken.error().isEmpty(), qPrintable(broken.error()));
    const QString connection = QStringLiteral("broken");
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        other.setDatabaseName(file);
        QVERIFY(other.open());
        SensorsColorTableModel model(nullptr, other);
        model.setVersion(version);
        QVERIFY(!model.allowsAcquisition());
        // Dropped through the fixture. The model's next judgement then fails, warns as expected
        // below, and still refuses acquisition.
        QVERIFY(broken.exec(QStringLiteral("DROP TABLE sensordepends")));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("Cannot judge.*sensordepends")));
        QVERIFY(!model.allowsAcquisition());
        // The row shows as the base model has it: no colour.
        QVERIFY(!model.index(0, 1).data(Qt::BackgroundRole).isValid());
    }
    // Done after the block, so that the model and the QSqlDatabase handle using the connection are
    // gone first.
    QSqlDatabase::removeDatabase(connection);
}

void TestSensorTable::perRowChecksAgree_data()
{
    QTest::addColumn<int>("sensors");
    // 1000 sensors run past the rows fetched at once, as gate shows with 400.
    QTest::newRow("40") << 40;
    QTest::newRow("1000") << 1000;
}

// The checks run row by row by the sqlite3 tool, with their statements as
// the table once ran them, give the same faults as the model.
void TestSensorTable::perRowChecksAgree()
{
    QFETCH(int, sensors);
    const int version = buildJudgedVersion(*db, sensors);
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));

    SensorsColorTableModel model;
    model.setVersion(version);
    // Fetches every row, so that each sensor's fault is read from the model.
    while (model.canFetchMore())
        model.fetchMore();
    QCOMPARE(model.rowCount(), sensors);

    QHash<int, Fault> modelFaults;
    QString script;
    for (int row = 0; row < model.rowCount(); ++row) {
        // Column 0 holds idsensor, the key the tool output is matched on.
        const int id = model.index(row, 0).data().toInt();
        if (model.fault(row) != Fault::None)
            modelFaults.insert(id, model.fault(row));
        // Four statements per sensor print tagged lines: O for overlap, E for empty window, M for
        // missing dependency, and S with the supplier's active flag, or 0 when the supplier row is
        // gone.
        script += QStringLiteral(
                          "SELECT 'O|%1' WHERE EXISTS (SELECT t1.idsensor FROM sensors as t1 "
                          "CROSS JOIN sensors as t2 WHERE t1.idsensor != t2.idsensor AND "
                          "((t1.use_switch = 0 AND t1.fk_intchannel IS NOT NULL) OR  "
                          "(t1.use_switch = 1 AND t1.fk_switch IS NOT NULL AND t1.fk_channel "
                          "IS NOT NULL)) AND ((t2.use_switch = 0 AND t2.fk_intchannel IS NOT "
                          "NULL) OR  (t2.use_switch = 1 AND t2.fk_switch IS NOT NULL AND "
                          "t2.fk_channel IS NOT NULL)) AND (t1.fk_intchannel = t2.fk_intchannel "
                          "OR t1.fk_intchannel IS NULL OR t2.fk_intchannel IS NULL) AND "
                          "(t1.fk_switch = t2.fk_switch OR (t1.fk_switch IS NULL AND "
                          "t2.fk_switch IS NULL)) AND (t1.fk_channel = t2.fk_channel OR "
                          "(t1.fk_channel IS NULL AND t2.fk_channel IS NULL)) AND t1.fk_version "
                          "= t2.fk_version AND t1.active = 1 AND t2.active = 1 AND t1.bottom <= "
                          "t2.top AND t1.top >= t2.bottom AND t1.idsensor = %1);\n"
                          "SELECT 'E|%1' FROM sensors WHERE idsensor = %1 AND bottom >= top;\n"
                          "SELECT 'M|%1' WHERE EXISTS (SELECT sensordepends.iddepend FROM "
                          "sensordepends, sensors WHERE sensordepends.fk_owner = %1 AND "
                          "(sensordepends.fk_thermo | sensordepends.fk_type IS NULL) AND "
                          "(sensors.idsensor =  %1 AND sensors.active == true));\n"
                          "SELECT 'S|%1|' || COALESCE((SELECT active FROM sensors WHERE "
                          "idsensor = d.fk_thermo), 0) FROM (SELECT sensordepends.fk_thermo FROM "
                          "sensordepends, sensors WHERE sensordepends.fk_owner = %1 AND "
                          "(sensordepends.fk_thermo | sensordepends.fk_type IS NOT NULL) AND "
                          "(sensors.idsensor = %1 AND sensors.active == true)) d;\n")
                          .arg(id);
    }
    QTemporaryFile scriptFile;
    QVERIFY(scriptFile.open());
    scriptFile.write(script.toUtf8());
    scriptFile.close();
    const QString output
            = ConfigFixture::sqlite3(dbFile, QStringLiteral(".read %1").arg(scriptFile.fileName()));
    QVERIFY2(!output.startsWith(QLatin1String("sqlite3 failed")), qPrintable(output));

    // The first failing check of a sensor decides, in the order O, E, M, S.
    QHash<int, Fault> toolFaults;
    // An S line counts as a fault only when its flag is 0. Because each sensor's lines follow the
    // statement order, the first fault kept per id is the one in O, E, M, S order.
    for (const QString &line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(QLatin1Char('|'));
        const int id = parts[1].toInt();
        Fault fault = Fault::None;
        if (parts[0] == QLatin1String("O"))
            fault = Fault::Overlap;
        else if (parts[0] == QLatin1String("E"))
            fault = Fault::EmptyWindow;
        else if (parts[0] == QLatin1String("M"))
            fault = Fault::MissingDependency;
        else if (parts[2].toInt() == 0)
            fault = Fault::InactiveSupplier;
        if (fault != Fault::None && !toolFaults.contains(id))
            toolFaults.insert(id, fault);
    }
    // Guards against a comparison that passes only because both sides are empty.
    QVERIFY(!toolFaults.isEmpty());
    QCOMPARE(modelFaults, toolFaults);
    QVERIFY(!model.allowsAcquisition());
}

VARNEX_WIDGET_TEST_MAIN(TestSensorTable)
#include "tst_colortablemodel.moc"
