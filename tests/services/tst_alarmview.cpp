// The health status strip on real configuration files: its layout from the
// provider, the colours the supervisor's slots set, the reset groups, and
// the channel and switch-channel numbers it resolves to cells.

#include "config/dbconfigprovider.h"
#include "configfixture.h"
#include "services/alarmitem.h"
#include "services/alarmview.h"
#include "tests/widgettestmain.h"

#include <QtTest>

#include <memory>

namespace {

// -1 grey, 0 red, 1 dark green; -2 for a cell that is no AlarmItem.
int stateAt(const AlarmView &view, int column)
{
    // The strip is read on row 0 only, because every test here expects a single row.
    const QTableWidgetItem *cell = view.item(0, column);
    // A missing cell or a cell of another item type yields -2, so a wrong layout fails the
    // comparison instead of crashing the cast below.
    if (!cell || cell->type() != AlarmItem::itemType)
        return -2;
    // The cast is sound only because the type check above has passed.
    const int state = static_cast<const AlarmItem *>(cell)->state();
    // The colour must tell the same as the state.
    if (cell->background() != AlarmItem::brushOf(state))
        return -3;
    return state;
}

// The vector holds one entry per column, left to right, so one QCOMPARE checks both the column
// count and every cell's state; the part example gives 25 entries.
QVector<int> states(const AlarmView &view)
{
    QVector<int> all;
    for (int column = 0; column < view.columnCount(); ++column)
        all.append(stateAt(view, column));
    return all;
}

// Every cell grey except the given columns, which hold the given states.
QVector<int> greyExcept(int columns, const QMap<int, int> &set)
{
    // Every key in `set` must lie in 0..columns-1. For example, greyExcept(23, {{20, 0}}) is 22
    // entries of -1 with a 0 at index 20.
    QVector<int> all(columns, -1);
    for (auto it = set.cbegin(); it != set.cend(); ++it)
        all[it.key()] = it.value();
    return all;
}

} // namespace

class TestAlarmView : public QObject
{
    Q_OBJECT

private:
    // This is a relative path, so the database file is created in the working directory of the
    // test run.
    const QString dbPath = QStringLiteral("config.sqlite");
    std::unique_ptr<ConfigFixture> db;
    // Both stay -1 until a test adds them; init() sets `version` before each test, and `device` is
    // set only by tests that build a device.
    int version = -1;
    int device = -1;

    // A sensor on interrogator channel `channel`, or on position `position`
    // of switch `switchId` when that is above 0.
    void addSensor(int channel, int switchId = 0, int position = 0)
    {
        // The switch channel is looked up by its index in the switch's list of channel ids.
        // QVector::value gives 0 for an index past the end.
        ConfigFixture::Sensor sensor;
        if (switchId > 0) {
            sensor.switchId = switchId;
            sensor.switchChannelId = db->switchChannelIds(switchId).value(position);
        } else {
            // `channel` here is a channel id from intChannelIds(), not a channel number.
            sensor.intChannelId = channel;
        }
        db->addSensor(version, sensor);
    }

    // Two interrogator channels, a four-position switch on the first, and
    // three sensors: 16 + 2 + 4 + 3 columns.
    void buildPartExample()
    {
        // The part example yields 25 columns. Columns 16 and 17 are the two channels, 18 to 21 are
        // the four switch positions, and 22 to 24 are the three sensors.
        device = db->addDevice(version, QStringLiteral("Static"), 2);
        const QVector<int> channels = db->intChannelIds(device);
        const int sw = db->addSwitch(version, device, channels[0], 4);
        addSensor(0, sw, 0);
        addSensor(0, sw, 3);
        addSensor(channels[1]);
        // The fixture's error is checked once after all the inserts.
        QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    }

private slots:
    void init()
    {
        // Each test gets a fresh fixture and a fresh version, so no layout carries over from the
        // test before.
        db = std::make_unique<ConfigFixture>(dbPath);
        QVERIFY(ConfigFixture::openDefaultConnection(dbPath));
        version = db->addVersion();
    }

    void cleanup()
    {
        // The fixture is released before the default connection is closed.
        db.reset();
        ConfigFixture::closeDefaultConnection();
    }

    void withoutProviderShowsSystemCells()
    {
        // With no provider, only the 16 system cells exist.
        AlarmView view(false, nullptr);
        QCOMPARE(view.columnCount(), 16);
        QCOMPARE(view.rowCount(), 1);
        QCOMPARE(view.rowHeight(0), 10);
        QCOMPARE(view.columnWidth(15), 10);
        QCOMPARE(view.item(0, 0)->toolTip(), QStringLiteral("Device is connected"));
        QCOMPARE(view.item(0, 15)->toolTip(), QStringLiteral("Connection Error"));
        // With no item flags set, the cells cannot be selected or edited.
        QCOMPARE(view.item(0, 0)->flags(), Qt::NoItemFlags);
        QVERIFY(view.item(0, 0)->text().isEmpty());
        // update() only repaints, and all cells stay grey.
        view.update();
        QCOMPARE(states(view), QVector<int>(16, -1));
    }

    void layoutOfThePartExample()
    {
        buildPartExample();
        DbConfigProvider provider(version);
        QVERIFY(provider.isValid());
        AlarmView view(false, &provider);

        QCOMPARE(view.columnCount(), 25);
        QCOMPARE(states(view), QVector<int>(25, -1));
        QCOMPARE(view.item(0, 16)->toolTip(), QStringLiteral("Channel 0 is valid"));
        QCOMPARE(view.item(0, 17)->toolTip(), QStringLiteral("Channel 1 is valid"));
        QCOMPARE(view.item(0, 18)->toolTip(), QStringLiteral("Switch 0, Channel 0 is valid"));
        QCOMPARE(view.item(0, 21)->toolTip(), QStringLiteral("Switch 0, Channel 3 is valid"));
        QCOMPARE(view.item(0, 22)->toolTip(), QStringLiteral("Sensor 0 is valid"));
        QCOMPARE(view.item(0, 24)->toolTip(), QStringLiteral("Sensor 2 is valid"));

        // The first argument is the number of the interrogator channel the switch sits on.
        // Position 3 of the switch on channel 0 is column 18 + 3 = 21.
        view.setSwitchChannelValid(0, 3, true);
        view.setIntChannelValid(1, false);
        // Sensor 2 is column 22 + 2 = 24, and the last argument makes it green.
        view.setSensorValid(0, 0, 2, true, true);
        QCOMPARE(states(view), greyExcept(25, {{21, 1}, {17, 0}, {24, 1}}));
    }

    // A switch of one position has no cells and moves no later channel's.
    void oneChannelSwitchAddsNoCells()
    {
        device = db->addDevice(version, QStringLiteral("Static"), 2);
        const QVector<int> channels = db->intChannelIds(device);
        // This switch has one position, so it adds no cells. The three-position switch therefore
        // starts at column 18, and its tooltip still calls it Switch 1.
        const int single = db->addSwitch(version, device, channels[0], 1);
        const int triple = db->addSwitch(version, device, channels[1], 3);
        addSensor(0, single, 0);
        addSensor(0, triple, 2);
        QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
        DbConfigProvider provider(version);
        AlarmView view(false, &provider);

        QCOMPARE(view.columnCount(), 16 + 2 + 3 + 2);
        QCOMPARE(view.item(0, 18)->toolTip(), QStringLiteral("Switch 1, Channel 0 is valid"));
        view.setSwitchChannelValid(0, 0, true); // no cell of its own
        // Position 2 of the switch on channel 1 is column 18 + 2 = 20, and false makes it red.
        view.setSwitchChannelValid(1, 2, false);
        QCOMPARE(states(view), greyExcept(23, {{20, 0}}));
    }

    void systemFlags_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("falseState");
        // The order of this table is the column order of the 16 system cells. A falseState of 0
        // means false shows red, and -1 means false turns the cell back to grey.
        const struct
        {
            const char *slot;
            int falseState;
        } flags[] = {
                {"setDeviceConnected", 0}, {"setCommandConnected", 0},   {"setDeviceValid", 0},
                {"setSwitchesValid", 0},   {"setAcquisitionState", -1},  {"setDataWriting", -1},
                {"setDataReceived", 0},    {"setSpectrumWriting", -1},   {"setSpectrumReceived", 0},
                {"setModbusWriting", -1},  {"setExtDbWriting", -1},      {"setChannelsValid", -1},
                {"setSensorsFound", -1},   {"setSensorsCalculated", -1}, {"setSensorsValid", -1},
                {"setTcpAbort", 0}};
        for (int column = 0; column < 16; ++column)
            QTest::newRow(flags[column].slot) << QString::fromLatin1(flags[column].slot) << column
                                              << flags[column].falseState;
    }

    void systemFlags()
    {
        QFETCH(QString, slot);
        QFETCH(int, column);
        QFETCH(int, falseState);
        AlarmView view(false, nullptr);
        const QByteArray name = slot.toLatin1();

        // Each slot is invoked by name through the meta-object. The check fails if no invokable
        // method of that name takes one bool.
        QVERIFY(QMetaObject::invokeMethod(&view, name.constData(), Q_ARG(bool, true)));
        QCOMPARE(states(view), greyExcept(16, {{column, 1}}));
        QCOMPARE(view.item(0, column)->background().color(), QColor(Qt::darkGreen));
        QVERIFY(QMetaObject::invokeMethod(&view, name.constData(), Q_ARG(bool, false)));
        QCOMPARE(states(view), greyExcept(16, {{column, falseState}}));
        if (falseState == 0)
            QCOMPARE(view.item(0, column)->background().color(), QColor(Qt::red));
        else
            QCOMPARE(view.item(0, column)->background().color(), QColor(Qt::lightGray));
    }

    void resetGroups_data()
    {
        QTest::addColumn<bool>("device");
        QTest::addColumn<bool>("state");
        QTest::addColumn<bool>("config");
        QTest::addColumn<QVector<int>>("greyed");
        // These groups split the 25 columns of the part example with no overlap. The config group
        // also takes every per-entry column, 16 to 24, so "all" greys the whole strip.
        const QVector<int> device{0, 1, 2, 3, 6, 8, 15};
        const QVector<int> state{4, 5, 7, 9, 10};
        QVector<int> config{11, 12, 13, 14};
        for (int column = 16; column < 25; ++column)
            config.append(column);
        QTest::newRow("device") << true << false << false << device;
        QTest::newRow("state") << false << true << false << state;
        QTest::newRow("config") << false << false << true << config;
        QTest::newRow("all") << true << true << true << device + state + config;
        QTest::newRow("none") << false << false << false << QVector<int>();
    }

    void resetGroups()
    {
        QFETCH(bool, device);
        QFETCH(bool, state);
        QFETCH(bool, config);
        QFETCH(QVector<int>, greyed);
        buildPartExample();
        DbConfigProvider provider(version);
        AlarmView view(false, &provider);
        const QMetaObject *meta = view.metaObject();
        // Starting at methodOffset() skips QTableWidget's own methods. Every one-argument setter
        // declared on AlarmView gets true, which greens the 16 system cells without naming them.
        // The per-entry setters take more arguments, so they are set one by one below.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.parameterCount() == 1 && method.name().startsWith("set"))
                method.invoke(&view, Q_ARG(bool, true));
        }
        view.setIntChannelValid(0, true);
        view.setIntChannelValid(1, true);
        for (int position = 0; position < 4; ++position)
            view.setSwitchChannelValid(0, position, true);
        for (int sensor = 0; sensor < 3; ++sensor)
            view.setSensorValid(0, 0, sensor, true, true);
        // All 25 cells must be green before the reset, so any grey cell after it comes from
        // resetState alone.
        QCOMPARE(states(view), QVector<int>(25, 1));

        view.resetState(device, state, config);
        QVector<int> expected(25, 1);
        for (int column : greyed)
            expected[column] = -1;
        QCOMPARE(states(view), expected);

        // clearState greys every cell, including the groups that resetState left green.
        view.clearState();
        QCOMPARE(states(view), QVector<int>(25, -1));
    }

    void rebuildsOnUpdated()
    {
        buildPartExample();
        DbConfigProvider provider(version);
        AlarmView view(false, &provider);
        // These cells are green before the rebuild. The grey strip checked after the update shows
        // that no state survives it.
        view.setSensorValid(0, 0, 0, true, true);
        view.setDeviceConnected(true);

        // A three-position switch on the second channel, its sensor moved there.
        const QVector<int> channels = db->intChannelIds(device);
        const int sw = db->addSwitch(version, device, channels[1], 3);
        // The sensor on the second channel is moved onto position 1 of the new switch, so that
        // channel keeps a sensor, now through the switch.
        db->exec(QStringLiteral("UPDATE sensors SET use_switch = 1, fk_intchannel = NULL, "
                                "fk_switch = ?, fk_channel = ? WHERE fk_intchannel = ?"),
                 {sw, db->switchChannelIds(sw).value(1), channels[1]});
        QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
        // After update() the view has the new layout: 16 + 2 + 4 + 3 + 3 = 28 columns. The new
        // switch's cells are 22 to 24, and the sensors are 25 to 27.
        provider.update();

        QCOMPARE(view.columnCount(), 16 + 2 + 4 + 3 + 3);
        QCOMPARE(states(view), QVector<int>(28, -1));
        QCOMPARE(view.item(0, 22)->toolTip(), QStringLiteral("Switch 1, Channel 0 is valid"));
        QCOMPARE(view.item(0, 25)->toolTip(), QStringLiteral("Sensor 0 is valid"));
        // Position 2 of the switch on channel 1 is 22 + 2 = 24. Position 3 of the switch on
        // channel 0 is still 18 + 3 = 21.
        view.setSwitchChannelValid(1, 2, true);
        view.setSwitchChannelValid(0, 3, false);
        QCOMPARE(states(view), greyExcept(28, {{24, 1}, {21, 0}}));
    }

    void outOfRangeCallsChangeNothing_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QVariantList>("args");
        // In the part example, channel 1 has no switch, the switch on channel 0 has positions 0 to
        // 3, there is no channel 5, and the sensors are 0 to 2.
        QTest::newRow("unknown channel") << "int" << QVariantList{2};
        QTest::newRow("negative channel") << "int" << QVariantList{-1};
        QTest::newRow("channel without switch") << "switch" << QVariantList{1, 0};
        QTest::newRow("position past the switch") << "switch" << QVariantList{0, 4};
        QTest::newRow("unknown switch channel") << "switch" << QVariantList{5, 0};
        QTest::newRow("sensor past the row") << "sensor" << QVariantList{3};
        QTest::newRow("negative sensor") << "sensor" << QVariantList{-1};
    }

    void outOfRangeCallsChangeNothing()
    {
        QFETCH(QString, call);
        QFETCH(QVariantList, args);
        buildPartExample();
        DbConfigProvider provider(version);
        AlarmView view(false, &provider);
        if (call == "int")
            view.setIntChannelValid(args[0].toInt(), false);
        else if (call == "switch")
            view.setSwitchChannelValid(args[0].toInt(), args[1].toInt(), false);
        else
            view.setSensorValid(0, 0, args[0].toInt(), true, false);
        // Every call in the data table targets a cell that does not exist, so the whole strip must
        // stay grey.
        QCOMPARE(states(view), QVector<int>(25, -1));
    }

    // Channel numbers 1 and 2, switch positions 1 to 3: the supervisor's
    // numbers land on the cells of their entries.
    void schemeNumberedFromOne()
    {
        // The device is made with no channels, and its two channels are added by hand with the
        // numbers 1 and 2. The channel count is then set to match.
        device = db->addDevice(version, QStringLiteral("Static"), 0);
        const int first = db->addIntChannel(device, 1);
        const int second = db->addIntChannel(device, 2);
        db->exec(QStringLiteral("UPDATE devices SET channelsnumber = 2 WHERE iddevice = ?"),
                 {device});
        const int sw = db->addSwitch(version, device, first, 3);
        // This raises each switch channel's number by one, so the positions read 1 to 3.
        db->exec(QStringLiteral("UPDATE channels SET number = number + 1 WHERE fk_switch = ?"),
                 {sw});
        // Index 0 picks the first channel id in the list, which is the channel now numbered 1.
        addSensor(0, sw, 0);
        addSensor(second);
        QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
        DbConfigProvider provider(version);
        QVERIFY(provider.isValid());
        AlarmView view(false, &provider);
        QCOMPARE(view.columnCount(), 16 + 2 + 3 + 2);

        // Cells are found by channel and position number, not by list index, so number 0 matches
        // no cell here.
        view.setIntChannelValid(0, true); // no such channel
        view.setSwitchChannelValid(1, 0, true); // no such position
        QCOMPARE(states(view), QVector<int>(23, -1));
        // Channel number 2 is the second channel cell, column 17. Position 1 is the first switch
        // cell, 18, and position 3 is 18 + 2 = 20.
        view.setIntChannelValid(2, false);
        view.setSwitchChannelValid(1, 1, true);
        view.setSwitchChannelValid(1, 3, false);
        QCOMPARE(states(view), greyExcept(23, {{17, 0}, {18, 1}, {20, 0}}));
    }
};

VARNEX_WIDGET_TEST_MAIN(TestAlarmView)
#include "tst_alarmview.moc"
