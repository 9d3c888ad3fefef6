/*
 * Tests for DbConfigProvider, which loads one configuration version from the sqlite database on
 * the default connection into public fields: device settings, channels and switches, sensors,
 * search parameters, formulas and Modbus supervisers. Each test function builds its rows through
 * ConfigFixture on a new file in init, then constructs a provider for a version either directly or
 * through LoadedProvider, which records logMessage, errorMessage and updated emissions. Failed
 * loads are checked to leave version -1 and empty collections; several tests switch foreign keys
 * off to write keys beyond 32 bits and check the per-row messages. markHealthFlagValidity is
 * checked against a quadratic reference on random lists.
 */
#include "config/dbconfigprovider.h"
#include "config/healthflagcheck.h"
#include "config/staticchannelparams.h"
#include "configfixture.h"

#include <QRandomGenerator>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

namespace {

// One file name shared by the fixture and the default connection.
const QString dbFile = QStringLiteral("provider.sqlite");

// A provider loaded with its messages captured: made with version 0 (which
// loads nothing), connected, then loaded through setVersion().
struct LoadedProvider
{
    // The lambdas capture this, so a LoadedProvider must stay where it was constructed; the tests
    // keep it as a local.
    explicit LoadedProvider(int version)
        : provider(std::make_unique<DbConfigProvider>(0))
    {
        QObject::connect(provider.get(), &ConfigProvider::logMessage,
                         [this](const QString &text) { logs.append(text); });
        QObject::connect(provider.get(), &ConfigProvider::errorMessage,
                         [this](const QString &text) { errors.append(text); });
        QObject::connect(provider.get(), &ConfigProvider::updated, [this] { ++updates; });
        provider->setVersion(version);
    }
    // Lets tests write loaded->field for provider members and loaded.logs for captured messages.
    DbConfigProvider *operator->() const { return provider.get(); }

    std::unique_ptr<DbConfigProvider> provider;
    QStringList logs;
    QStringList errors;
    // One increment per updated emission; tests expect one per successful load and none after a
    // failed one.
    int updates = 0;
};

// Sensor names in the provider's order, so ordering can be compared as a list.
QStringList names(const ConfigurationSensors &sensors)
{
    QStringList result;
    for (const ConfigSensor &sensor : sensors)
        result.append(sensor.name);
    return result;
}

// The window is one unit wide: bottom 1560 gives top 1561, as searchParameters checks.
ConfigFixture::Sensor directSensor(const QString &name, int channelId, double bottom)
{
    ConfigFixture::Sensor sensor;
    sensor.name = name;
    sensor.intChannelId = channelId;
    sensor.bottom = bottom;
    sensor.top = bottom + 1.0;
    return sensor;
}

// Placed only by switch and position; intChannelId stays at the fixture default unless a test sets
// it.
ConfigFixture::Sensor switchedSensor(const QString &name, int switchId, int positionId,
                                     double bottom)
{
    ConfigFixture::Sensor sensor;
    sensor.name = name;
    sensor.switchId = switchId;
    sensor.switchChannelId = positionId;
    sensor.bottom = bottom;
    sensor.top = bottom + 1.0;
    return sensor;
}

// The pairwise rule the linear clash check must reproduce.
void markPairwise(QVector<QVector<ModbusSuperviser>> &lists)
{
    // A flag starts valid only when its offset is zero or more; a negative offset is never valid.
    for (auto &list : lists) {
        for (auto &flag : list) {
            if (flag.data_offset >= 0)
                flag.valid = true;
        }
    }
    // Any other flag in any of the lists with the same offset invalidates it, whatever its table:
    // offsets 4 and 4 in two different lists leave both invalid.
    for (int l = 0; l < lists.size(); ++l) {
        for (int i = 0; i < lists[l].size(); ++i) {
            for (int m = 0; m < lists.size(); ++m) {
                for (int j = 0; j < lists[m].size(); ++j) {
                    // Skips comparing a flag with itself, so a single flag at a free offset stays
                    // valid.
                    if ((l != m || i != j) && lists[m][j].data_offset == lists[l][i].data_offset)
                        lists[l][i].valid = false;
                }
            }
        }
    }
}

} // namespace

// Each test gets a new file from init and closes the default connection in cleanup.
class TestDbConfigProvider : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void versionZeroLoadsNothing();
    void invalidVersions_data();
    void invalidVersions();
    void deviceFieldsAndPlainScheme();
    void channelNamesWithSwitch();
    void switchKinds_data();
    void switchKinds();
    void switchConfigsInChannelOrder();
    void switchOnForeignChannelIsReported();
    void sensorsSorted();
    void sensorsSortedBehindSwitch();
    void sensorNameTexts();
    void configSensorFields();
    void formulasCoefficientsDependencies();
    void deletedSwitchIsReported();
    void searchParameters();
    void invalidDeviceRows_data();
    void invalidDeviceRows();
    void invalidSensorRows_data();
    void invalidSensorRows();
    void missingSwitchTables_data();
    void missingSwitchTables();
    void gaussianWidths_data();
    void gaussianWidths();
    void supervisers();
    void reloadReplacesEverything();
    void healthFlagCheckMatchesPairwiseRule();
    void foreignKeysAndCascade();
    void demoDatabase();

private:
    std::unique_ptr<ConfigFixture> db;
};

void TestDbConfigProvider::init()
{
    db = std::make_unique<ConfigFixture>(dbFile);
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    QVERIFY(ConfigFixture::openDefaultConnection(dbFile));
}

void TestDbConfigProvider::cleanup()
{
    ConfigFixture::closeDefaultConnection();
    db.reset();
}

void TestDbConfigProvider::versionZeroLoadsNothing()
{
    // A version exists, so the provider made with 0 below proves that 0 loads nothing even when
    // there is data.
    const int version = db->buildVersion({});
    Q_UNUSED(version)
    DbConfigProvider provider(0);
    QVERIFY(!provider.isValid());
    // Unlike a failed load, which sets -1, version 0 stays 0.
    QCOMPARE(provider.version, 0);
    QCOMPARE(provider.deviceId, -1);
    QVERIFY(provider.getConfigSensors().isEmpty());
    QVERIFY(provider.formulaStrings.isEmpty());
}

void TestDbConfigProvider::invalidVersions_data()
{
    // setup picks the broken row to build; log and error hold the one expected message, or "" for
    // none.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("error");
    QTest::newRow("no device") << "nodevice"
                               << "Device is not found in DataBase [DB Config Provider]."
                               << "";
    QTest::newRow("device without type") << "notype"
                                         << "Device is not found in DataBase [DB Config Provider]."
                                         << "";
    QTest::newRow("lower-case type name") << "lowercase"
                                          << "Device Type is not valid [DB Config Provider]."
                                          << "";
    QTest::newRow("channel count mismatch")
            << "mismatch"
            << ""
            << "Number of Database Channels is not equal Number of Device Channels "
               "[DB Config Provider].";
    QTest::newRow("no channels") << "nochannels"
                                 << ""
                                 << "Number of Database Channels is not equal Number of Device "
                                    "Channels [DB Config Provider].";
}

void TestDbConfigProvider::invalidVersions()
{
    QFETCH(QString, setup);
    QFETCH(QString, log);
    QFETCH(QString, error);
    const int version = db->addVersion();
    if (setup == QLatin1String("notype")) {
        // A device whose type is empty is reported the same way as no device at all.
        db->addDevice(version, QString(), 2);
    } else if (setup == QLatin1String("lowercase")) {
        // Type id 50 is named in lower case; type names are matched with case, so the device type
        // is refused.
        db->exec(QStringLiteral("INSERT INTO devicetypes (iddevicetypes, typename) "
                                "VALUES (50, 'static')"));
        const int device = db->addDevice(version, QStringLiteral("Static"), 2);
        db->exec(QStringLiteral("UPDATE devices SET fk_devicetypes = 50 WHERE iddevice = ?"),
                 {device});
    } else if (setup == QLatin1String("mismatch")) {
        // Two channel rows against a stored count of 3: reported through errorMessage, not
        // logMessage.
        const int device = db->addDevice(version, QStringLiteral("Static"), 2);
        db->exec(QStringLiteral("UPDATE devices SET channelsnumber = 3 WHERE iddevice = ?"),
                 {device});
    } else if (setup == QLatin1String("nochannels")) {
        // Zero channel rows gives the same count error.
        db->addDevice(version, QStringLiteral("Static"), 0);
    }
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));

    LoadedProvider loaded(version);
    QVERIFY(!loaded->isValid());
    // Every failure here sets version to -1 and emits no updated.
    QCOMPARE(loaded->version, -1);
    QCOMPARE(loaded.updates, 0);
    QCOMPARE(loaded.logs, log.isEmpty() ? QStringList() : QStringList{log});
    QCOMPARE(loaded.errors, error.isEmpty() ? QStringList() : QStringList{error});
    QVERIFY(loaded->channelIds.isEmpty());
    QVERIFY(loaded->searchParams.isEmpty());
    QVERIFY(loaded->alarmSystemSupervisers.isEmpty());
    // Only the count mismatch checks the device fields, which keep a Static type and these port
    // values although the load failed.
    if (setup == QLatin1String("mismatch")) {
        QCOMPARE(loaded->deviceId, 0);
        QCOMPARE(loaded->devicePort, quint16(0));
        QCOMPARE(loaded->auxPort, quint16(3501));
        QCOMPARE(loaded->deviceType, DeviceStatic);
    }
}

void TestDbConfigProvider::deviceFieldsAndPlainScheme()
{
    const int version = db->addVersion();
    // Device with three channels, address and both ports given explicitly.
    const int device = db->addDevice(version, QStringLiteral("WaveDynamic"), 3,
                                     QStringLiteral("10.1.2.3"), 4000, 4001);
    // A second device row of the same version is ignored.
    db->addDevice(version, QStringLiteral("Static"), 1);
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    const QVector<int> channels = db->intChannelIds(device);

    DbConfigProvider provider(version);
    QVERIFY(provider.isValid());
    QCOMPARE(provider.deviceId, device);
    QCOMPARE(provider.deviceType, DeviceWaveDynamic);
    QCOMPARE(provider.deviceIp, QStringLiteral("10.1.2.3"));
    QCOMPARE(provider.devicePort, quint16(4000));
    QCOMPARE(provider.auxPort, quint16(4001));
    // Channel ids come in the fixture's order and are numbered 0, 1, 2.
    QCOMPARE(provider.channelIds, channels);
    QCOMPARE(provider.channelNumbers, (QVector<int>{0, 1, 2}));
    // Without a switch no channel definitions or switch configs are built.
    QVERIFY(provider.channelsDefinition.isEmpty());
    QVERIFY(provider.switchConfigs.isEmpty());
    QCOMPARE(provider.channelNames(),
             (QStringList{"Interro Channel 0", "Interro Channel 1", "Interro Channel 2"}));
    // getChannelIdsAsChannels builds a switchless scheme from the channel ids: switchId -1 and no
    // positions.
    const ChannelsDefinition plain = provider.getChannelIdsAsChannels();
    QCOMPARE(plain.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(plain[i].id, channels[i]);
        QCOMPARE(plain[i].number, i);
        QCOMPARE(plain[i].switchId, -1);
        QVERIFY(plain[i].switchChannels.isEmpty());
    }
}

void TestDbConfigProvider::channelNamesWithSwitch()
{
    const int version = db->addVersion();
    const int device = db->addDevice(version, QStringLiteral("Static"), 2);
    const QVector<int> channels = db->intChannelIds(device);
    // Switch named "S" on channel 1 with two positions; a second version carries a switch whose
    // name holds "%3 %1".
    const int sw = db->addSwitch(version, device, channels[1], 2, QStringLiteral("Classic"),
                                 QStringLiteral("ttyS9"), QStringLiteral("S"));
    const int other = db->addVersion();
    const int otherDevice = db->addDevice(other, QStringLiteral("Static"), 1);
    db->addSwitch(other, otherDevice, db->intChannelIds(otherDevice)[0], 1,
                  QStringLiteral("Classic"), QStringLiteral("ttyS9"), QStringLiteral("%3 %1"));
    DbConfigProvider provider(version);
    QVERIFY(provider.isValid());
    // Channel 1 expands into one name per switch position.
    QCOMPARE(provider.channelNames(),
             (QStringList{"Interro Channel 0", "Interro Channel 1 Switch S Channel 0",
                          "Interro Channel 1 Switch S Channel 1"}));
    QCOMPARE(provider.channelsDefinition.size(), 2);
    const IntChannelDef &own = provider.channelsDefinition[0];
    // A channel without a switch gets switchId 0 and a single position that is the channel itself.
    QCOMPARE(own.switchId, 0);
    QCOMPARE(own.switchChannels.size(), 1);
    QCOMPARE(own.switchChannels[0].id, channels[0]);
    QCOMPARE(own.switchChannels[0].number, 0);
    const IntChannelDef &switched = provider.channelsDefinition[1];
    QCOMPARE(switched.switchId, sw);
    QCOMPARE(switched.switchName, QStringLiteral("S"));
    QCOMPARE(switched.switchChannels.size(), 2);
    QCOMPARE(switched.switchChannels[1].id, db->switchChannelIds(sw)[1]);
    // Positions are active and start with no xValues.
    QVERIFY(switched.switchChannels[1].active);
    QVERIFY(switched.switchChannels[1].xValues.isEmpty());

    DbConfigProvider percent(other);
    // The switch name is inserted as written, not treated as argument placeholders.
    QCOMPARE(percent.channelNames(), QStringList{"Interro Channel 0 Switch %3 %1 Channel 0"});
}

void TestDbConfigProvider::switchKinds_data()
{
    // kind is the number stored in SwitchConfig, baudRate the rate it gets, address the text kept
    // as address.
    QTest::addColumn<QString>("typeName");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("baudRate");
    QTest::addColumn<QString>("address");
    QTest::newRow("Classic") << "Classic" << 1 << 19200 << "192.168.5.5:2001";
    QTest::newRow("Sercalo") << "Sercalo" << 2 << 9600 << "192.168.5.5:2001";
    QTest::newRow("Leoni") << "Leoni" << 3 << 57600 << "192.168.5.5:2001";
    QTest::newRow("TCP") << "TCP" << 4 << 57600 << "192.168.5.5:2001";
    // Unknown type names, and known ones in the wrong case, give kind 0, baud 1200 and an empty
    // address.
    QTest::newRow("unknown") << "Other" << 0 << 1200 << "";
    QTest::newRow("case matters") << "classic" << 0 << 1200 << "";
}

void TestDbConfigProvider::switchKinds()
{
    QFETCH(QString, typeName);
    QFETCH(QString, address);
    // Adds the type name only when it is missing, so types the schema already has are not
    // duplicated.
    db->exec(QStringLiteral("INSERT INTO switchtypes (name) SELECT ? WHERE NOT EXISTS "
                            "(SELECT 1 FROM switchtypes WHERE name = ?)"),
             {typeName, typeName});
    const int version = db->addVersion();
    const int device = db->addDevice(version, QStringLiteral("Static"), 1);
    db->addSwitch(version, device, db->intChannelIds(device)[0], 4, typeName,
                  QStringLiteral("192.168.5.5:2001"));
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    DbConfigProvider provider(version);
    QVERIFY(provider.isValid());
    QCOMPARE(provider.switchConfigs.size(), 1);
    QTEST(provider.switchConfigs[0].kind, "kind");
    QTEST(provider.switchConfigs[0].baudRate, "baudRate");
    QCOMPARE(provider.switchConfigs[0].address, address);
    // No serial port has that name.
    QVERIFY(provider.switchConfigs[0].port.isNull());
}

// Switch configs follow channel order, not insertion order, so channel 0's Sercalo switch comes
// first.
void TestDbConfigProvider::switchConfigsInChannelOrder()
{
    const int version = db->addVersion();
    const int device = db->addDevice(version, QStringLiteral("Static"), 3);
    const QVector<int> channels = db->intChannelIds(device);
    // The third channel's switch is inserted first.
    db->addSwitch(version, device, channels[2], 2, QStringLiteral("Leoni"));
    db->addSwitch(version, device, channels[0], 3, QStringLiteral("Sercalo"));
    DbConfigProvider provider(version);
    QVERIFY(provider.isValid());
    QCOMPARE(provider.switchConfigs.size(), 2);
    QCOMPARE(provider.switchConfigs[0].kind, int(SwitchConfig::KindSercalo));
    QCOMPARE(provider.switchConfigs[1].kind, int(SwitchConfig::KindLeoni));
    // Channel 1, without a switch, still gets its own single-position entry between the two
    // switched ones.
    QCOMPARE(provider.channelsDefinition[1].switchChannels.size(), 1);
    QCOMPARE(provider.channelsDefinition[1].switchChannels[0].id, channels[1]);
    QCOMPARE(provider.channelsDefinition[1].switchChannels[0].number, 1);
}

void TestDbConfigProvider::switchOnForeignChannelIsReported()
{
    const int version = db->addVersion();
    const int device = db->addDevice(version, QStringLiteral("Static"), 2);
    const int otherVersion = db->addVersion();
    const int otherDevice = db->addDevice(otherVersion, QStringLiteral("Static"), 1);
    // The switch belongs to this version but sits on a channel of another version's device.
    db->addSwitch(version, device, db->intChannelIds(otherDevice)[0], 2);
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    LoadedProvider loaded(version);
    // The whole load fails, with one logged message.
    QVERIFY(!loaded->isValid());
    QVERIFY(loaded->channelsDefinition.isEmpty());
    QCOMPARE(loaded.logs.size(), 1);
    QVERIFY(loaded.logs[0].endsWith(QLatin1String(" [DB Config Provider].")));
}

void TestDbConfigProvider::sensorsSorted()
{
    const int version = db->addVersion();
    const int device = db->addDevice(version, QStringLiteral("Static"), 2);
    const QVector<int> channels = db->intChannelIds(device);
    // Sensors are ordered by channel number, then by bottom wavelength.
    db->addSensor(version, directSensor(QStringLiteral("B1560"), channels[1], 1560));
    db->addSensor(version, directSensor(QStringLiteral("A0"), channels[0], 1570));
    db->addSensor(version, directSensor(QStringLiteral("B1530"), channels[1], 1530));
    // No interrogator channel: number -1, first of all.
    db->addSensor(version, directSensor(QStringLiteral("Lost"), 0, 1500));
    // On a channel of another device: number 5, beyond the count, last.
    const int other = db->addDevice(db->addVersion(), QStringLiteral("Static"), 6);
    db->addSensor(version, directSensor(QStringLiteral("Far"), db->intChannelIds(other)[5], 1));
    // An inactive sensor is left out of the list and of the serial numbers: six added, five
    // returned.
    ConfigFixture::Sensor inactive = directSensor(QStringLiteral("Off"), channels[0], 1);
    inactive.active = false;
    db->addSensor(version, inactive);
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));

    DbConfigProvider provider(version);
    QVERIFY(provider.isValid());
    QCOMPARE(names(provider.getConfigSensors()),
             (QStringList{"Lost", "A0", "B1530", "B1560", "Far"}));
    QCOMPARE(provider.sensorSerialNums().size(), 5);
}

void TestDbConfigProvider::sensorsSortedBehindSwitch()
{
    const int version = db->addVersion();
    const int device = db->addDevice(version, QStringLiteral("Static"), 2);
    const QVector<int> channels = db->intChannelIds(device);
    const int sw = db->addSwitch(version, device, channels[1], 3);
    const QVector<int> positions = db->switchChannelIds(sw);
    // Positions 2, 0, 1, 2, 0, 1 get bottoms 1580 down to 1530 in steps of 10, so i = 0 gives
    // "P2@1580"; sorting by position then bottom must reverse the insertion order.
    const int order[] = {2, 0, 1, 2, 0, 1};
    for (int i = 0; i < 6; ++i) {
        const double bottom = 1580 - 10 * i;
        db->addSensor(version,
                      switchedSensor(QStringLiteral("P%1@%2").arg(order[i]).arg(bottom), sw,
                                     positions[order[i]], bottom));
    }
    // C0 has the highest bottom, 1590, yet comes first because channel 0 precedes channel 1.
    db->addSensor(version, directSensor(QStringLiteral("C0"), channels[0], 1590));
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));

    DbConfigProvider provider(version);
    QCOMPARE(names(provider.getConfigSensors()),
             (QStringList{"C0", "P0@1540", "P0@1570", "P1@1530", "P1@1560", "P2@1550", "P2@1580"}));
    const ConfigurationSensors sensors = provider.getConfigSensors();
    QCOMPARE(sensors[1].intChannelId, channels[1]);
    QCOMPARE(sensors[1].intChannelNumber, 1);
    QCOMPARE(sensors[1].switchChannelNumber, 0);
    // The fixture's default switch name.
    QCOMPARE(sensors[1].switchName, QStringLiteral("SW"));
    // Direct sensors carry switch position number -1.
    QCOMPARE(sensors[0].switchChannelNumber, -1);
    // Channel 0 carries no switch: its sensors get that entry's empty name.
    QCOMPARE(sensors[0].switchName, QString());
}

void TestDbConfigProvider::sensorNameTexts()
{
    const int version = db->addVersion();
    const int device = db->addDevice(version, QStringLiteral("Static"), 3);
    const QVector<int> channels = db->intChannelIds(device);
    // Switch with six positions on channel 2; T1 sits on position 5 with a serial number.
    const int sw = db->addSwitch(version, device, channels[2], 6);
    ConfigFixture::Sensor t1
            = switchedSensor(QStringLiteral("T1"), sw, db->switchChannelIds(sw)[5], 1550);
    t1.serialNum = QStringLiteral("A7");
    db->addSensor(version, t1);
    db->addSensor(version, directSensor(QStringLiteral("T2"), channels[2], 1550));
    db->addSensor(version, directSensor(QStringLiteral("T3"), channels[1], 1550));

    DbConfigProvider provider(version);
    // On channel 2 the direct T2 comes before T1 on position 5, both at 1550.
    QCOMPARE(provider.sensorNames(false, false), (QStringList{"T3", "T2", "T1"}));
    // The first flag appends "(channel)" or "(channel-position)".
    QCOMPARE(provider.sensorNames(true, false), (QStringList{"T3 (1)", "T2 (2)", "T1 (2-5)"}));
    // The second flag appends "[S/N=serial]", printed even when the serial is empty.
    QCOMPARE(provider.sensorNames(true, true),
             (QStringList{"T3 (1) [S/N=]", "T2 (2) [S/N=]", "T1 (2-5) [S/N=A7]"}));
    QCOMPARE(provider.sensorNames(false, true).last(), QStringLiteral("T1 [S/N=A7]"));
}

void TestDbConfigProvider::configSensorFields()
{
    const int version = db->addVersion();
    const int device = db->addDevice(version, QStringLiteral("Static"), 1);
    ConfigFixture::Sensor s
            = directSensor(QStringLiteral("Full"), db->intChannelIds(device)[0], 1541.5);
    s.top = 1543.25;
    s.wlWindow = 0.75;
    s.averagePeriod = 7;
    s.preciseAverage = false;
    s.errorValue = -1.5;
    // A non-ASCII UTF-8 text must survive the load unchanged.
    s.units = QString::fromUtf8("\xC2\xB5\xCE\xB5");
    s.serialNum = QStringLiteral("X-1");
    s.adjustableBounds = true;
    const int id = db->addSensor(version, s);
    DbConfigProvider provider(version);
    const ConfigurationSensors sensors = provider.getConfigSensors();
    QCOMPARE(sensors.size(), 1);
    const ConfigSensor &c = sensors[0];
    QCOMPARE(c.sensorId, id);
    QCOMPARE(c.bottom, 1541.5);
    QCOMPARE(c.top, 1543.25);
    QCOMPARE(c.wlWindow, 0.75);
    QCOMPARE(c.useSwitch, false);
    // A direct sensor has no switch: switch and position ids are 0.
    QCOMPARE(c.switchId, 0);
    QCOMPARE(c.switchChannelId, 0);
    QCOMPARE(c.intChannelNumber, 0);
    QCOMPARE(c.averagePeriod, 7);
    QCOMPARE(c.preciseAverage, false);
    QCOMPARE(c.errorValue, -1.5);
    QCOMPARE(c.units, s.units);
    QCOMPARE(c.serialNum, QStringLiteral("X-1"));
    QCOMPARE(c.adjustableBounds, true);
    // With no switch on the device the name is "Unknown"; in sensorsSortedBehindSwitch a direct
    // sensor on a device with a switch gets an empty name.
    QCOMPARE(c.switchName, QStringLiteral("Unknown"));
}

void TestDbConfigProvider::formulasCoefficientsDependencies()
{
    const int version = db->addVersion();
    const int device = db->addDevice(version, QStringLiteral("Static"), 1);
    const int channel = db->intChannelIds(device)[0];
    // Formula with coefficients k and offset and dependencies T and P.
    const int formula = db->addFormula(QString::fromUtf8("dehnung \xC2\xB5"),
                                       {QStringLiteral("k"), QStringLiteral("offset")},
                                       {QStringLiteral("T"), QStringLiteral("P")},
                                       QStringLiteral("result = k*WL + offset - T - P;"));
    ConfigFixture::Sensor base = directSensor(QStringLiteral("Temp"), channel, 1520);
    const int temp = db->addSensor(version, base);
    ConfigFixture::Sensor strain = directSensor(QStringLiteral("Strain"), channel, 1530);
    strain.formulaId = formula;
    const int strainId = db->addSensor(version, strain);
    // Only k is set; offset has no value row.
    db->setCoefficient(strainId, QStringLiteral("k"), 2.5);
    // Dependency T points at the temperature sensor with kind 2; P is left unset.
    db->setDependency(strainId, QStringLiteral("T"), temp, 2);
    // A second coefficient row of the same name: the first row wins.
    db->exec(QStringLiteral("INSERT INTO coeffvalues (value, fk_coeffname, fk_sensor) "
                            "SELECT 99.0, idcoeffname, ? FROM coeffnames WHERE name = 'k'"),
             {strainId});
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));

    DbConfigProvider provider(version);
    const std::map<int, int> formulas = provider.getSensorsFormulas();
    // A sensor without a formula maps to 0.
    QCOMPARE(formulas.at(temp), 0);
    QCOMPARE(formulas.at(strainId), formula);
    QCOMPARE(provider.getFormulaStrings().at(formula),
             std::string("result = k*WL + offset - T - P;"));
    QCOMPARE(provider.getFormulNames().at(formula), std::string("dehnung \xC2\xB5"));

    const auto coefficients = provider.getSensorsCoefficients();
    // A sensor without a formula has an empty coefficient map.
    QVERIFY(coefficients.at(temp).empty());
    const SensorCoefficients &c = coefficients.at(strainId);
    QCOMPARE(c.size(), std::size_t(2));
    QCOMPARE(c.at("k"), 2.5);
    // A declared coefficient without a value row reads as 0.0.
    QCOMPARE(c.at("offset"), 0.0);

    const auto dependencies = provider.getSensorsDependencies();
    // Dependencies form a multimap keyed by sensor, one entry per dependency name, in the declared
    // order T then P.
    QCOMPARE(dependencies.count(strainId), std::size_t(2));
    QCOMPARE(dependencies.count(temp), std::size_t(0));
    auto it = dependencies.find(strainId);
    QCOMPARE(it->second.name, std::string("T"));
    QCOMPARE(it->second.sensorId, temp);
    QCOMPARE(it->second.kind, 2);
    ++it;
    QCOMPARE(it->second.name, std::string("P"));
    QCOMPARE(it->second.sensorId, 0); // not chosen yet
}

void TestDbConfigProvider::deletedSwitchIsReported()
{
    const int version = db->addVersion();
    const int device = db->addDevice(version, QStringLiteral("Static"), 2);
    const QVector<int> channels = db->intChannelIds(device);
    const int sw = db->addSwitch(version, device, channels[1], 2);
    ConfigFixture::Sensor s
            = switchedSensor(QStringLiteral("S"), sw, db->switchChannelIds(sw)[1], 1550);
    // The sensor row itself also names channel 0, which the provider falls back to.
    s.intChannelId = channels[0]; // what the sensor's own row holds
    db->addSensor(version, s);
    // Removes the switch the sensor was placed behind.
    db->exec(QStringLiteral("DELETE FROM switches WHERE idswitch = ?"), {sw});
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));

    LoadedProvider loaded(version);
    // The load stays valid and reports the two lookups that failed.
    QVERIFY(loaded->isValid());
    QCOMPARE(loaded.logs,
             (QStringList{"Switch interrogator channel is not found [DB Config Provider].",
                          "Number of channel is not found [DB Config Provider]."}));
    const ConfigurationSensors sensors = loaded->getConfigSensors();
    QCOMPARE(sensors.size(), 1);
    // The sensor falls back to its own channel: number 0, no position.
    QCOMPARE(sensors[0].intChannelId, channels[0]);
    QCOMPARE(sensors[0].intChannelNumber, 0);
    QCOMPARE(sensors[0].switchChannelNumber, -1);
}

void TestDbConfigProvider::searchParameters()
{
    const int version = db->addVersion();
    const int device = db->addDevice(version, QStringLiteral("Static"), 3);
    const QVector<int> channels = db->intChannelIds(device);
    const int sw = db->addSwitch(version, device, channels[1], 2);
    const QVector<int> positions = db->switchChannelIds(sw);
    // Channel 0 gets serialized static parameters: smoothing 40, inversion on.
    db->setIntChannelParams(channels[0], StaticChannelParams(40, true, false).serialize());
    // Channel 1 carries the switch, so only its positions' texts count.
    db->setIntChannelParams(channels[1], QByteArray("{\"smoothing\": 1}")); // not used
    // Position 1 gets its own text; slope_sigma 0 is below the accepted range.
    db->setSwitchChannelParams(positions[1],
                               QByteArray("{\"threshold\": 350, \"gain\": 2, "
                                          "\"wloffset\": -5, \"mantissa\": 0.25, "
                                          "\"filter_sigma\": 7, \"slope_sigma\": 0}"));
    // Unparsable text on channel 2 must fall back to defaults.
    db->setIntChannelParams(channels[2], QByteArray("not json"));
    ConfigFixture::Sensor high = directSensor(QStringLiteral("H"), channels[0], 1560);
    high.wlWindow = 2.5;
    high.alertThreshold = -40;
    high.finderAlgId = 5;
    db->addSensor(version, high);
    db->addSensor(version, directSensor(QStringLiteral("L"), channels[0], 1520));
    ConfigFixture::Sensor off = directSensor(QStringLiteral("Off"), channels[0], 1540);
    off.active = false;
    db->addSensor(version, off);
    db->addSensor(version, switchedSensor(QStringLiteral("P1"), sw, positions[1], 1545));
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));

    DbConfigProvider provider(version);
    const SearchParamsVector &params = provider.searchParams;
    // One entry per unswitched channel and per switch position: channel 0, positions 0 and 1,
    // channel 2 gives 4.
    QCOMPARE(params.size(), 4);
    QCOMPARE(params[0].intChannelId, channels[0]);
    QCOMPARE(params[0].switchId, -1);
    QCOMPARE(params[0].switchChannelId, -1);
    QCOMPARE(params[0].useSwitch, false);
    QCOMPARE(params[0].smoothing, 40);
    QCOMPARE(params[0].invertion, true);
    QCOMPARE(params[0].threshold, 200);
    QCOMPARE(params[0].peaks.size(), std::size_t(2));
    // Peaks are sorted by bottom: L at 1520 before H at 1560, with the inactive Off left out.
    QCOMPARE(params[0].peaks[0].bottom, 1520.0);
    QCOMPARE(params[0].peaks[1].bottom, 1560.0);
    QCOMPARE(params[0].peaks[1].top, 1561.0);
    QCOMPARE(params[0].peaks[1].wl_window, 2.5);
    QCOMPARE(params[0].peaks[1].alertthreshold, -40.0);
    QCOMPARE(params[0].peaks[1].finderAlgId, 5);
    // Position entries carry the switch and position, intChannelId -1 and useSwitch set.
    for (int p = 0; p < 2; ++p) {
        QCOMPARE(params[1 + p].switchId, sw);
        QCOMPARE(params[1 + p].switchChannelId, positions[p]);
        QCOMPARE(params[1 + p].intChannelId, -1);
        QCOMPARE(params[1 + p].useSwitch, true);
    }
    QCOMPARE(params[1].smoothing, 80); // the channel's own text is not used
    QVERIFY(params[1].peaks.empty());
    QCOMPARE(params[2].threshold, 350);
    QCOMPARE(params[2].gain, 2);
    QCOMPARE(params[2].wloffset, -5);
    QCOMPARE(params[2].mantissa, 0.25);
    // Keys missing from the text keep defaults: exponent 8.
    QCOMPARE(params[2].exponent, 8);
    QCOMPARE(params[2].filterSigma, 7);
    QCOMPARE(params[2].slopeSigma, 5); // below 1: the default stays
    // Channel 0's text has no filter_sigma, so the default 5 stays.
    QCOMPARE(params[0].filterSigma, 5);
    QCOMPARE(params[2].peaks.size(), std::size_t(1));
    QCOMPARE(params[3].intChannelId, channels[2]);
    // The unparsable text gives the default smoothing 80 and sigma 1.1.
    QCOMPARE(params[3].smoothing, 80);
    QCOMPARE(params[3].sigma, 1.1);
}

void TestDbConfigProvider::invalidDeviceRows_data()
{
    QTest::addColumn<QString>("update"); // binds the value, then the row's key
    QTest::addColumn<QString>("target"); // "device", "untyped" (device row) or "channel"
    QTest::addColumn<qlonglong>("value"); // added to the target's key when `relative`
    QTest::addColumn<bool>("relative");
    QTest::addColumn<QString>("column");
    const QString count
            = QStringLiteral("UPDATE devices SET channelsnumber = ? WHERE iddevice = ?");
    const QString port = QStringLiteral("UPDATE devices SET deviceport = ? WHERE iddevice = ?");
    const QString aux = QStringLiteral("UPDATE devices SET auxport = ? WHERE iddevice = ?");
    // 2^32: a value this far above a valid one truncates to it in 32 bits, e.g. 2^32 + 2 would
    // become the correct count 2, and must still be refused.
    const qlonglong wrap = qlonglong(1) << 32;
    QTest::newRow("channel count 2^31 - 1")
            << count << "device" << qlonglong(2147483647) << false << "devices.channelsnumber";
    QTest::newRow("negative channel count")
            << count << "device" << qlonglong(-1) << false << "devices.channelsnumber";
    QTest::newRow("channel count wrapping to the channels")
            << count << "device" << wrap + 2 << false << "devices.channelsnumber";
    // The sort reads the count of the version's first device row.
    QTest::newRow("channel count 2^31 - 1 of another device row")
            << count << "untyped" << qlonglong(2147483647) << false << "devices.channelsnumber";
    // Ports above 65535 do not fit a quint16; 65536 would wrap to 0.
    QTest::newRow("port 70000") << port << "device" << qlonglong(70000) << false
                                << "devices.deviceport";
    QTest::newRow("port 65536") << port << "device" << qlonglong(65536) << false
                                << "devices.deviceport";
    QTest::newRow("auxiliary port -1")
            << aux << "device" << qlonglong(-1) << false << "devices.auxport";
    // Relative rows add the key, so 2^32 + key would truncate to the row's own key.
    QTest::newRow("device key wrapping to itself")
            << "UPDATE devices SET iddevice = ? WHERE iddevice = ?"
            << "device" << wrap << true << "devices.iddevice";
    QTest::newRow("channel key wrapping to itself")
            << "UPDATE intchannels SET idchannel = ? WHERE idchannel = ?"
            << "channel" << wrap << true << "intchannels.idchannel";
}

void TestDbConfigProvider::invalidDeviceRows()
{
    QFETCH(QString, update);
    QFETCH(QString, target);
    QFETCH(qlonglong, value);
    QFETCH(bool, relative);
    QFETCH(QString, column);
    const int version = db->addVersion();
    // The untyped device is added first so it is the version's first device row, the one the sort
    // reads.
    const int untyped = db->addDevice(version, QString(), 0);
    const int device = db->addDevice(version, QStringLiteral("Static"), 2);
    const QVector<int> channels = db->intChannelIds(device);
    db->addSensor(version, directSensor(QStringLiteral("A"), channels[0], 1550));
    db->addSensor(version, directSensor(QStringLiteral("B"), channels[0], 1530));
    // Picks the row the update targets: the untyped device, channel 0 or the typed device.
    const int key = target == QLatin1String("untyped") ? untyped
            : target == QLatin1String("channel")       ? channels[0]
                                                       : device;
    if (relative)
        value += key;
    // Keys are rewritten without their references following.
    db->exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
    db->exec(update, {value, key});
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));

    LoadedProvider loaded(version);
    QVERIFY(!loaded->isValid());
    QCOMPARE(loaded->version, -1);
    QCOMPARE(loaded.updates, 0);
    QVERIFY(loaded.errors.isEmpty());
    // The message quotes the full 64-bit value, e.g. "Value 4294967298 of devices.channelsnumber
    // is out of range".
    const QString message
            = QStringLiteral("Value %1 of %2 is out of range").arg(QString::number(value), column);
    // Exactly one message, and the load fails without errorMessage or updated.
    QCOMPARE(loaded.logs.size(), 1);
    QVERIFY2(loaded.logs[0].startsWith(message), qPrintable(loaded.logs[0]));
    QVERIFY(loaded.logs[0].endsWith(QLatin1String(" [DB Config Provider].")));
}

void TestDbConfigProvider::invalidSensorRows_data()
{
    QTest::addColumn<QString>("update"); // binds the value, then sensor B's key
    QTest::addColumn<qlonglong>("value");
    QTest::addColumn<QString>("wrapsTo"); // "": absolute value; else 2^32 + that key
    QTest::addColumn<QString>("column");
    QTest::addColumn<bool>("sensorKept");
    // Sensor B's key becomes 2^32 plus the key of the other version's sensor, which has a formula
    // and coefficient 7.0.
    QTest::newRow("sensor key wrapping to another sensor")
            << "UPDATE sensors SET idsensor = ? WHERE idsensor = ?" << qlonglong(0) << "other"
            << "sensors.idsensor" << false;
    // Negative sensor keys are refused directly.
    QTest::newRow("negative sensor key")
            << "UPDATE sensors SET idsensor = ? WHERE idsensor = ?" << qlonglong(-5) << ""
            << "sensors.idsensor" << false;
    QTest::newRow("channel reference wrapping to the channel")
            << "UPDATE sensors SET fk_intchannel = ? WHERE idsensor = ?" << qlonglong(0)
            << "channel"
            << "sensors.fk_intchannel" << false;
    QTest::newRow("formula reference wrapping to the formula")
            << "UPDATE sensors SET fk_formula = ? WHERE idsensor = ?" << qlonglong(0) << "formula"
            << "sensors.fk_formula" << false;
    // A direct sensor with switch reference -1 is refused.
    QTest::newRow("switch reference of a direct sensor")
            << "UPDATE sensors SET fk_switch = ? WHERE idsensor = ?" << qlonglong(-1) << ""
            << "sensors.fk_switch" << false;
    // A bad dependency source drops only that dependency, keeping sensor B.
    QTest::newRow("dependency source wrapping to a sensor")
            << "UPDATE sensordepends SET fk_thermo = ? WHERE fk_owner = ?" << qlonglong(0)
            << "other"
            << "sensordepends.fk_thermo" << true;
}

// Sensor B of three on one channel gets an out-of-range key: B is left out
// with one message, as a sensor and as a window, so that sensors and windows
// still pair up; a bad dependency row drops only that dependency.
void TestDbConfigProvider::invalidSensorRows()
{
    QFETCH(QString, update);
    QFETCH(qlonglong, value);
    QFETCH(QString, wrapsTo);
    QFETCH(QString, column);
    QFETCH(bool, sensorKept);
    // The other version's sensor with coefficient k = 7.0 is the target the wrapped keys point at.
    const int otherVersion = db->addVersion();
    const int otherDevice = db->addDevice(otherVersion, QStringLiteral("Static"), 1);
    const int formula = db->addFormula(QStringLiteral("f"), {QStringLiteral("k")},
                                       {QStringLiteral("T")}, QStringLiteral("result = k*WL;"));
    ConfigFixture::Sensor foreign
            = directSensor(QStringLiteral("Foreign"), db->intChannelIds(otherDevice)[0], 1500);
    foreign.formulaId = formula;
    const int other = db->addSensor(otherVersion, foreign);
    db->setCoefficient(other, QStringLiteral("k"), 7.0);

    const int version = db->addVersion();
    const int device = db->addDevice(version, QStringLiteral("Static"), 1);
    const int channel = db->intChannelIds(device)[0];
    const int a = db->addSensor(version, directSensor(QStringLiteral("A"), channel, 1530));
    ConfigFixture::Sensor bSensor = directSensor(QStringLiteral("B"), channel, 1540);
    bSensor.formulaId = formula;
    const int b = db->addSensor(version, bSensor);
    db->setCoefficient(b, QStringLiteral("k"), 2.0);
    // B depends on A as T with kind 2; B has no other dependency.
    db->setDependency(b, QStringLiteral("T"), a, 2);
    db->addSensor(version, directSensor(QStringLiteral("C"), channel, 1550));
    const QHash<QString, int> keys{{QStringLiteral("other"), other},
                                   {QStringLiteral("channel"), channel},
                                   {QStringLiteral("formula"), formula}};
    // wrapsTo "other" gives value = 2^32 + the other sensor's key.
    if (!wrapsTo.isEmpty())
        value = (qlonglong(1) << 32) + keys.value(wrapsTo);
    db->exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
    db->exec(update, {value, b});
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));

    LoadedProvider loaded(version);
    // A bad sensor row leaves the load valid.
    QVERIFY(loaded->isValid());
    QCOMPARE(loaded.logs.size(), 1);
    QVERIFY2(loaded.logs[0].startsWith(
                     QStringLiteral("Value %1 of %2 is out of range").arg(value).arg(column)),
             qPrintable(loaded.logs[0]));
    const QStringList expected = sensorKept ? QStringList{"A", "B", "C"} : QStringList{"A", "C"};
    QCOMPARE(names(loaded->getConfigSensors()), expected);
    QCOMPARE(loaded->searchParams.size(), 1);
    // Peaks and sensors must stay paired: two without B, three with it.
    QCOMPARE(int(loaded->searchParams[0].peaks.size()), expected.size());
    // A truncated key must not pull in the other version's coefficients.
    QVERIFY(loaded->getSensorsCoefficients().count(other) == 0);
    if (sensorKept) {
        QCOMPARE(loaded->getSensorsCoefficients().at(b).at("k"), 2.0);
        // B keeps its coefficient but loses its only dependency.
        QCOMPARE(loaded->getSensorsDependencies().count(b), std::size_t(0));
    }
}

void TestDbConfigProvider::missingSwitchTables_data()
{
    // withSwitch adds a switch and a sensor behind it; dropped lists the tables removed.
    QTest::addColumn<bool>("withSwitch");
    QTest::addColumn<QStringList>("dropped");
    const QStringList all{"switches", "switchtypes", "channels"};
    QTest::newRow("no switch, all switch tables dropped") << false << all;
    QTest::newRow("no switch, switch positions dropped") << false << QStringList{"channels"};
    QTest::newRow("no switch, switch types dropped") << false << QStringList{"switchtypes"};
    QTest::newRow("switch, all switch tables dropped") << true << all;
    QTest::newRow("switch, switch positions dropped") << true << QStringList{"channels"};
}

void TestDbConfigProvider::missingSwitchTables()
{
    QFETCH(bool, withSwitch);
    QFETCH(QStringList, dropped);
    const int version = db->addVersion();
    const int device = db->addDevice(version, QStringLiteral("Static"), 2);
    const QVector<int> channels = db->intChannelIds(device);
    db->setIntChannelParams(channels[0], StaticChannelParams(40, true, false).serialize());
    db->addSensor(version, directSensor(QStringLiteral("A"), channels[0], 1550));
    db->addSensor(version, directSensor(QStringLiteral("B"), channels[0], 1530));
    db->addSensor(version, directSensor(QStringLiteral("C"), channels[1], 1540));
    if (withSwitch) {
        const int sw = db->addSwitch(version, device, channels[1], 2);
        db->addSensor(version,
                      switchedSensor(QStringLiteral("P"), sw, db->switchChannelIds(sw)[1], 1560));
    }
    // Dropped after the rows are written, so the provider meets a schema without them.
    for (const QString &table : dropped)
        db->exec(QStringLiteral("DROP TABLE %1").arg(table));
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));

    LoadedProvider loaded(version);
    // Without a switch the missing tables do not matter; with one the load fails.
    QCOMPARE(loaded->isValid(), !withSwitch);
    QVERIFY(loaded.errors.isEmpty());
    if (withSwitch) {
        QCOMPARE(loaded.logs.size(), 1);
        // The message names the version and the missing tables in the order dropped, joined by ",
        // ".
        QCOMPARE(loaded.logs[0],
                 QStringLiteral("Version %1 uses optical switches, but these switch tables "
                                "are missing: %2 [DB Config Provider].")
                         .arg(QString::number(version), dropped.join(QLatin1String(", "))));
        QVERIFY(loaded->searchParams.isEmpty());
        return;
    }
    QVERIFY2(loaded.logs.isEmpty(), qPrintable(loaded.logs.join(QLatin1Char('\n'))));
    QCOMPARE(loaded.updates, 1);
    QVERIFY(loaded->channelsDefinition.isEmpty());
    QVERIFY(loaded->switchConfigs.isEmpty());
    // Two channels give two entries: channel 0 with A and B, channel 1 with C.
    QCOMPARE(loaded->searchParams.size(), 2);
    QCOMPARE(loaded->searchParams[0].intChannelId, channels[0]);
    QCOMPARE(loaded->searchParams[0].smoothing, 40);
    QCOMPARE(loaded->searchParams[0].invertion, true);
    QCOMPARE(loaded->searchParams[0].peaks.size(), std::size_t(2));
    QCOMPARE(loaded->searchParams[1].peaks.size(), std::size_t(1));
    // Sorted by channel, then bottom: B at 1530, A at 1550, then C.
    QCOMPARE(names(loaded->getConfigSensors()), (QStringList{"B", "A", "C"}));
}

void TestDbConfigProvider::gaussianWidths_data()
{
    // text is stored on both a channel and a switch position; warned lists the keys expected to
    // warn.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("filterSigma");
    QTest::addColumn<int>("slopeSigma");
    QTest::addColumn<QStringList>("warned"); // the keys warned about, in order
    // The largest width accepted.
    const int max = maxGaussianSigma;
    // Builds the JSON text holding both widths.
    const auto widths = [](int filter, int slope) {
        return QStringLiteral("{\"filter_sigma\": %1, \"slope_sigma\": %2}")
                .arg(filter)
                .arg(slope)
                .toUtf8();
    };
    QTest::newRow("largest accepted") << widths(max, 1) << max << 1 << QStringList();
    // Only the value above the largest warns; slope 9 in range is kept.
    QTest::newRow("one above the largest")
            << widths(max + 1, 9) << 5 << 9 << QStringList{"filter_sigma"};
    // Each warned value falls back to 5.
    QTest::newRow("1e8 (a kernel of gigabytes)")
            << QByteArray("{\"filter_sigma\": 1e8, \"slope_sigma\": 1e8}") << 5 << 5
            << QStringList{"filter_sigma", "slope_sigma"};
    QTest::newRow("2^28 (a kernel size that overflows)")
            << QByteArray("{\"slope_sigma\": 268435456}") << 5 << 5 << QStringList{"slope_sigma"};
    QTest::newRow("zero") << QByteArray("{\"filter_sigma\": 0}") << 5 << 5
                          << QStringList{"filter_sigma"};
    QTest::newRow("negative") << QByteArray("{\"slope_sigma\": -3}") << 5 << 5
                              << QStringList{"slope_sigma"};
    QTest::newRow("fraction") << QByteArray("{\"filter_sigma\": 7.5}") << 5 << 5
                              << QStringList{"filter_sigma"};
    // Non-number values are ignored with no warning and keep 5.
    QTest::newRow("not a number ignored silently")
            << QByteArray("{\"filter_sigma\": \"7\", \"slope_sigma\": null}") << 5 << 5
            << QStringList();
}

// The widths come from one channel and one switch position; each bad value
// warns once per row and load.
void TestDbConfigProvider::gaussianWidths()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, warned);
    const int version = db->addVersion();
    const int device = db->addDevice(version, QStringLiteral("Static"), 2);
    const QVector<int> channels = db->intChannelIds(device);
    // One position, so exactly two rows are read: channel 0 and position 0.
    const int sw = db->addSwitch(version, device, channels[1], 1);
    db->setIntChannelParams(channels[0], text);
    db->setSwitchChannelParams(db->switchChannelIds(sw)[0], text);
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));

    LoadedProvider loaded(version);
    QVERIFY(loaded->isValid());
    QCOMPARE(loaded->searchParams.size(), 2);
    for (const SearchParams &params : qAsConst(loaded->searchParams)) {
        QTEST(params.filterSigma, "filterSigma");
        QTEST(params.slopeSigma, "slopeSigma");
    }
    QStringList expected;
    // Expected order: every warned key for the channel, then every warned key for the position,
    // e.g. "filter_sigma interrogator channel 7", then "filter_sigma switch channel 9".
    for (const QString &owner :
         {QStringLiteral("interrogator channel %1").arg(channels[0]),
          QStringLiteral("switch channel %1").arg(db->switchChannelIds(sw)[0])}) {
        for (const QString &key : qAsConst(warned))
            expected.append(key + QLatin1Char(' ') + owner);
    }
    QStringList actual;
    for (const QString &log : qAsConst(loaded.logs)) {
        // For a log shaped like "\"filter_sigma\" of interrogator channel 7 is ...", key is the
        // text between the first two quotes and owner the text between " of " and " is ".
        const QString key = log.section(QLatin1Char('"'), 1, 1);
        const QString owner
                = log.section(QStringLiteral(" of "), 1).section(QLatin1String(" is "), 0, 0);
        QVERIFY2(log.contains(QLatin1String("is not a whole number from 1 to")), qPrintable(log));
        actual.append(key + QLatin1Char(' ') + owner);
    }
    QCOMPARE(actual, expected);
}

void TestDbConfigProvider::supervisers()
{
    const int version = db->addVersion();
    const int device = db->addDevice(version, QStringLiteral("Static"), 2);
    const QVector<int> channels = db->intChannelIds(device);
    const int sw = db->addSwitch(version, device, channels[1], 2);
    const int a = db->addSensor(version, directSensor(QStringLiteral("A"), channels[0], 1530));
    const int b = db->addSensor(version, directSensor(QStringLiteral("B"), channels[0], 1540));
    // Sensor A at holding-register offset 100, sensor B at input-register offset 0.
    db->addSensorSuperviser(version, a, ModbusDataWavelength, ModbusTableHoldingRegisters, 100);
    db->addSensorSuperviser(version, b, ModbusDataEngineeringValue, ModbusTableInputRegisters, 0);
    // Alarm flags at 100, 100 and 101: the two at 100 invalidate each other; 101 is valid.
    db->addAlarmSuperviser(ConfigFixture::SensorFlags, version, a, 2, 100);
    db->addAlarmSuperviser(ConfigFixture::SensorFlags, version, b, 2, 100);
    db->addAlarmSuperviser(ConfigFixture::SensorFlags, version, b, 2, 101);
    // A negative offset is never valid.
    db->addAlarmSuperviser(ConfigFixture::IntChannelFlags, version, channels[0], 2, -1);
    // Same offset as system flag 4, in another register table: both invalid.
    db->addAlarmSuperviser(ConfigFixture::SwChannelFlags, version, db->switchChannelIds(sw)[0], 1,
                           4);
    const int emptyVersion = db->addVersion();
    db->addDevice(emptyVersion, QStringLiteral("Static"), 1);
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));

    DbConfigProvider provider(version);
    QCOMPARE(provider.sensorSupervisers.size(), 2);
    const SensorSuperviser &first = provider.sensorSupervisers[0];
    QCOMPARE(first.fk_sensor, a);
    QCOMPARE(first.dataKind, int(ModbusDataWavelength));
    QCOMPARE(first.table, int(ModbusTableHoldingRegisters));
    QCOMPARE(first.offset, 100);
    QCOMPARE(first.valid, false);

    QCOMPARE(provider.alarmSensorSupervisers.size(), 3);
    QCOMPARE(provider.alarmSensorSupervisers[0].valid, false);
    QCOMPARE(provider.alarmSensorSupervisers[1].valid, false);
    QCOMPARE(provider.alarmSensorSupervisers[2].valid, true);
    QCOMPARE(provider.alarmSensorSupervisers[2].ref, b);
    // Sensor alarm flags read back as discrete inputs.
    QCOMPARE(provider.alarmSensorSupervisers[2].table, int(ModbusTableDiscreteInputs));
    QCOMPARE(provider.alarmIntChannelSupervisers.size(), 1);
    QCOMPARE(provider.alarmIntChannelSupervisers[0].valid, false);
    QCOMPARE(provider.alarmSwChannelSupervisers.size(), 1);
    QCOMPARE(provider.alarmSwChannelSupervisers[0].valid, false);
    // 16 system flags, each with ref equal to its offset; only offset 4 is invalid, from the
    // switch position flag.
    QCOMPARE(provider.alarmSystemSupervisers.size(), 16);
    for (const ModbusSuperviser &flag : provider.alarmSystemSupervisers) {
        QCOMPARE(flag.ref, flag.data_offset);
        QCOMPARE(flag.valid, flag.data_offset != 4);
    }

    // With no other flags all 16 system flags are valid.
    DbConfigProvider empty(emptyVersion);
    QVERIFY(empty.isValid());
    QVERIFY(empty.alarmSensorSupervisers.isEmpty());
    QCOMPARE(empty.alarmSystemSupervisers.size(), 16);
    for (const ModbusSuperviser &flag : empty.alarmSystemSupervisers)
        QVERIFY(flag.valid);
}

void TestDbConfigProvider::reloadReplacesEverything()
{
    // Three channels, one of them switched with 4 positions, and 20 sensors.
    ConfigFixture::Layout layout;
    layout.channels = 3;
    layout.switchedChannels = 1;
    layout.positionsPerSwitch = 4;
    layout.sensors = 20;
    const int version = db->buildVersion(layout);
    const int other = db->buildVersion(ConfigFixture::Layout());
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));

    LoadedProvider loaded(version);
    QVERIFY(loaded->isValid());
    QCOMPARE(loaded.updates, 1);
    QVERIFY(loaded.logs.isEmpty());
    const QStringList namesBefore = loaded->sensorNames(true, true);
    const int paramsBefore = loaded->searchParams.size();
    // 2 unswitched channels plus 4 positions gives 6 entries.
    QCOMPARE(paramsBefore, 6);
    QCOMPARE(namesBefore.size(), 20);

    // update() reloads the same version, emits updated again and gives identical results.
    loaded->update();
    QCOMPARE(loaded.updates, 2);
    QCOMPARE(loaded->sensorNames(true, true), namesBefore);
    QCOMPARE(loaded->searchParams.size(), paramsBefore);
    QCOMPARE(loaded->alarmSystemSupervisers.size(), 16);
    QCOMPARE(loaded->switchConfigs.size(), 1);
    QCOMPARE(loaded->channelsDefinition.size(), 3);

    // A formula deleted between loads does not survive the reload.
    const int formulaCount = int(loaded->getFormulaStrings().size());
    // Formulas are reloaded from the table each time, so an added one appears and a deleted one
    // disappears.
    db->exec(QStringLiteral("INSERT INTO formuls (name, formula) VALUES ('gone', 'result = 1;')"));
    loaded->update();
    QCOMPARE(int(loaded->getFormulaStrings().size()), formulaCount + 1);
    db->exec(QStringLiteral("DELETE FROM formuls WHERE name = 'gone'"));
    loaded->update();
    QCOMPARE(int(loaded->getFormulaStrings().size()), formulaCount);
    QCOMPARE(int(loaded->getFormulNames().size()), formulaCount);

    // Switching version clears the previous version's switch data; the default layout has 12
    // sensors.
    loaded->setVersion(other);
    QVERIFY(loaded->isValid());
    QCOMPARE(loaded->version, other);
    QVERIFY(loaded->channelsDefinition.isEmpty());
    QVERIFY(loaded->switchConfigs.isEmpty());
    QCOMPARE(loaded->getConfigSensors().size(), 12);

    // A version without rows fails: version -1, DeviceNotValid and empty collections.
    loaded->setVersion(9999);
    QVERIFY(!loaded->isValid());
    QCOMPARE(loaded->version, -1);
    QCOMPARE(loaded->deviceType, DeviceNotValid);
    QVERIFY(loaded->getConfigSensors().isEmpty());
    QVERIFY(loaded->formulaStrings.isEmpty());
}

void TestDbConfigProvider::healthFlagCheckMatchesPairwiseRule()
{
    // A fixed seed keeps every round reproducible.
    QRandomGenerator random(20261214);
    for (int round = 0; round < 500; ++round) {
        QVector<QVector<ModbusSuperviser>> lists(4);
        for (auto &list : lists) {
            // Up to 7 flags per list; offsets from -3 to 19 give negatives and many collisions,
            // tables 1 to 4 give collisions across tables.
            const int count = random.bounded(8);
            for (int i = 0; i < count; ++i) {
                ModbusSuperviser flag;
                flag.id = i;
                flag.data_offset = random.bounded(-3, 20);
                flag.table = random.bounded(1, 5);
                list.append(flag);
            }
        }
        QVector<QVector<ModbusSuperviser>> expected = lists;
        markPairwise(expected);
        // Marks the lists in place; the reference copy must match flag for flag.
        markHealthFlagValidity(lists[0], lists[1], lists[2], lists[3]);
        for (int l = 0; l < 4; ++l) {
            for (int i = 0; i < lists[l].size(); ++i)
                QCOMPARE(lists[l][i].valid, expected[l][i].valid);
        }
    }
}

void TestDbConfigProvider::foreignKeysAndCascade()
{
    ConfigFixture::Layout layout;
    layout.switchedChannels = 2;
    layout.positionsPerSwitch = 3;
    // Two versions with the same layout: two switched channels with three positions each.
    const int doomed = db->buildVersion(layout);
    const int kept = db->buildVersion(layout);
    db->exec(QStringLiteral("INSERT INTO feruloschedule (scheduletime, fk_version) "
                            "VALUES ('12:00', ?)"),
             {doomed});
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));

    // The default connection enforces foreign keys.
    QSqlQuery query(QSqlDatabase::database());
    QVERIFY(query.exec(QStringLiteral("PRAGMA foreign_keys")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 1);
    // An insert naming a version with no row must be refused.
    QVERIFY(!query.exec(
            QStringLiteral("INSERT INTO sensors (name, fk_version) VALUES ('x', 4242)")));

    const auto count = [this](const char *table) {
        return db->scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table)))
                .toInt();
    };
    const int params = count("finder_params");
    const int formulas = count("formuls");
    // Deleting the version row cascades to everything it owns.
    QVERIFY(query.prepare(QStringLiteral("DELETE FROM version WHERE idversion = ?")));
    query.bindValue(0, doomed);
    QVERIFY(query.exec());
    // Both versions have the same layout, so half the params rows remain.
    QCOMPARE(count("finder_params"), params / 2);
    // Formulas are shared, not owned by a version, and stay.
    QCOMPARE(count("formuls"), formulas);
    QCOMPARE(count("feruloschedule"), 0);
    QCOMPARE(
            db->scalar(QStringLiteral("SELECT COUNT(*) FROM sensors WHERE fk_version <> ?"), {kept})
                    .toInt(),
            0);
    QCOMPARE(count("devices"), 1);
    QCOMPARE(count("switches"), 2);
    // Left from the kept version: 1 device, 2 switches, 2 × 3 = 6 positions.
    QCOMPARE(count("channels"), 6);
    // 12 sensors with 3 coefficient values each.
    QCOMPARE(count("coeffvalues"), 12 * 3);
    QCOMPARE(count("sensordepends"), 6);
    QCOMPARE(count("devicetypes"), 9);
    // The kept version still loads with all 12 sensors.
    DbConfigProvider provider(kept);
    QVERIFY(provider.isValid());
    QCOMPARE(provider.getConfigSensors().size(), 12);
}

void TestDbConfigProvider::demoDatabase()
{
    QString error;
    // Loads the demo SQL script into the test file; its version 1 is loaded below.
    QVERIFY2(ConfigFixture::runSqlFile(db->connection(), ConfigFixture::demoSqlFilePath(), &error),
             qPrintable(error));
    LoadedProvider loaded(1);
    QVERIFY(loaded->isValid());
    QVERIFY(loaded.logs.isEmpty());
    QCOMPARE(loaded->deviceType, DeviceStatic);
    QCOMPARE(loaded->deviceIp, QStringLiteral("127.0.0.1"));
    QCOMPARE(loaded->channelNumbers, (QVector<int>{0, 1, 2, 3}));
    // The first four sensor names with their channel suffix.
    QCOMPARE(loaded->sensorNames(true, false).mid(0, 4),
             (QStringList{"T1 (0)", "E1 (0)", "E2 (0)", "T2 (1)"}));
    QCOMPARE(loaded->getConfigSensors().size(), 12);
    QCOMPARE(loaded->searchParams.size(), 4);
    // The last channel has three peaks and the default smoothing 80.
    QCOMPARE(loaded->searchParams[3].peaks.size(), std::size_t(3));
    QCOMPARE(loaded->searchParams[3].smoothing, 80);
    const auto coefficients = loaded->getSensorsCoefficients();
    QCOMPARE(coefficients.at(2).at("WL0"), 1545.0);
    QCOMPARE(coefficients.at(1).size(), std::size_t(3));
    const auto dependencies = loaded->getSensorsDependencies();
    QCOMPARE(dependencies.size(), std::size_t(8));
    QCOMPARE(dependencies.find(12)->second.sensorId, 10);
    QCOMPARE(loaded->getFormulaStrings().at(2),
             std::string("result = k*(WL - WL0) - kT*T + offset;"));
    QCOMPARE(loaded->sensorSupervisers.size(), 12);
    // The demo's flag offsets do not collide, so every sensor, channel and system flag is valid.
    for (const auto *list : {&loaded->alarmSensorSupervisers, &loaded->alarmIntChannelSupervisers,
                             &loaded->alarmSystemSupervisers}) {
        for (const ModbusSuperviser &flag : *list)
            QVERIFY(flag.valid);
    }
}

// No widgets here, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestDbConfigProvider)
#include "tst_dbconfigprovider.moc"
