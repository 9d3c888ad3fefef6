/*
 * Tests AlarmControl's channel and value health checks against a configuration that
 * DbConfigProvider reads from a SQLite fixture. initTestCase builds the fixture once for every
 * test. init builds a provider, an AlarmControl with a fixed clock and a maximum data age, and a
 * FlagRecorder that collects what the control reports as text lines. Each test feeds spectra with
 * setRawData or sensor records with setValues, runs onTestChannels or onTestValues, and compares
 * the collected lines. freshnessLines gives the leading lines both checks produce; cleanup
 * destroys the recorder, the control and then the provider, in that order.
 */
#include "config/dbconfigprovider.h"
#include "services/alarmcontrol.h"

#include "configfixture.h"
#include "flagrecorder.h"
#include "tests/widgettestmain.h"

#include <QTest>

#include <qcustomplot.h>

#include <cmath>
#include <memory>

namespace {

// The only time the control sees, handed to it by setClock; each timestamp below is nowMs minus an
// age, so ages are exact in milliseconds.
constexpr qint64 nowMs = 1700000000000;
// Passed to setMaxDataAge; the freshness rows at 4999 and 5000 ms sit on either side of it.
constexpr qint64 maxAgeMs = 5000;

// Builds one spectrum for a channel or a switch position; useSwitch is set only for a positive
// switchId, so -1 marks a plain channel. Points run from 1500.0 in steps of 0.005, all at -40.0: 5
// points span 1500.000 to 1500.020. A negative ageMs puts the time after nowMs.
ChannelSensors spectrum(int intChannelId, int switchId, int switchChannelId, int points,
                        qint64 ageMs = 0)
{
    ChannelSensors result;
    result.intChannelId = intChannelId;
    result.switchId = switchId;
    result.switchChannelId = switchChannelId;
    result.useSwitch = switchId > 0;
    result.points = QSharedPointer<QCPGraphDataContainer>::create();
    for (int i = 0; i < points; ++i)
        result.points->add(QCPGraphData(1500.0 + i * 0.005, -40.0));
    result.time = QDateTime::fromMSecsSinceEpoch(nowMs - ageMs);
    return result;
}

// A record with a non-zero wavelength and a value other than the error value, so by default it
// counts as both found and calculated (the "1 1" lines of valueTestReportsEverySensor).
SensorDef record(int sensorId, qint64 ageMs = 0)
{
    SensorDef result;
    result.sensorId = sensorId;
    result.wavelength = 1550.1;
    result.value = 12.5;
    result.measureTime = QDateTime::fromMSecsSinceEpoch(nowMs - ageMs);
    return result;
}

// What either test reports about freshness; `received` is spectrumReceived
// or dataReceived. The fixture's version has a switch.
QStringList freshnessLines(bool fresh, const QString &received)
{
    QStringList lines;
    // Only stale data adds the resetState line, and it comes first. The flag is the bool as 1 or
    // 0, and tcpAbort carries its inverse: fresh gives "deviceConnected 1" … "tcpAbort 0".
    if (!fresh)
        lines << "resetState 0 0 1";
    const QString flag = QString::number(fresh);
    lines << "deviceConnected " + flag << "commandConnected " + flag << "deviceState 3"
          << "deviceState Continuous Acquisition"
          << "deviceValid " + flag << "switchesValid " + flag << received + " " + flag
          << "tcpAbort " + QString::number(!fresh);
    return lines;
}

} // namespace

// Channel 0 carries sensor A, channel 1 nothing, channel 2 a switch "SW" of
// four positions with sensor B on position 1 and sensor C on position 3. A
// second version has the same device and no sensors.
class TestHealthTests : public QObject
{
    Q_OBJECT

private slots:
    // Builds the fixture once; the tests only read it, so it is shared by all of them.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void channelTestReportsConfiguredChannelsOnly();
    void channelValidity_data();
    void channelValidity();
    void freshness_data();
    void freshness();
    void valueTestReportsEverySensor();
    void foundAndCalculated_data();
    void foundAndCalculated();
    void valuesPairedBySensorId_data();
    void valuesPairedBySensorId();
    void noConfiguredSensors();

private:
    ChannelsVector allSpectra() const;
    SensorDefVector allRecords() const;

    std::unique_ptr<ConfigFixture> db;
    int version = -1;
    int emptyVersion = -1;
    QVector<int> channels;
    // SW's switch-channel ids in position order, so positions[n] is position n.
    QVector<int> positions;
    int sensorA = -1, sensorB = -1, sensorC = -1;
    int switchId = -1;

    // Rebuilt by init for every test and destroyed in cleanup, so each test starts with an empty
    // recorder.
    std::unique_ptr<DbConfigProvider> provider;
    std::unique_ptr<AlarmControl> control;
    std::unique_ptr<FlagRecorder> recorder;
};

void TestHealthTests::initTestCase()
{
    db = std::make_unique<ConfigFixture>(QStringLiteral("health.sqlite"));
    version = db->addVersion();
    const int device = db->addDevice(version, QStringLiteral("Static"), 3);
    channels = db->intChannelIds(device);
    switchId = db->addSwitch(version, device, channels[2], 4, QStringLiteral("Classic"),
                             QStringLiteral("ttyS0"), QStringLiteral("SW"));
    positions = db->switchChannelIds(switchId);
    ConfigFixture::Sensor sensor;
    sensor.name = QStringLiteral("A");
    sensor.intChannelId = channels[0];
    sensorA = db->addSensor(version, sensor);
    // The Sensor value is reused: B and C are bound by switch and position with intChannelId 0,
    // and C keeps B's switchId.
    sensor.intChannelId = 0;
    sensor.switchId = switchId;
    sensor.name = QStringLiteral("B");
    sensor.switchChannelId = positions[1];
    sensorB = db->addSensor(version, sensor);
    sensor.name = QStringLiteral("C");
    sensor.switchChannelId = positions[3];
    sensorC = db->addSensor(version, sensor);

    emptyVersion = db->addVersion(QStringLiteral("No sensors"));
    const int emptyDevice = db->addDevice(emptyVersion, QStringLiteral("Static"), 3);
    // Same device and switch layout, no sensors; noConfiguredSensors switches to this version.
    db->addSwitch(emptyVersion, emptyDevice, db->intChannelIds(emptyDevice)[2], 4);
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    QVERIFY(ConfigFixture::openDefaultConnection(QStringLiteral("health.sqlite")));
}

void TestHealthTests::init()
{
    provider = std::make_unique<DbConfigProvider>(version);
    QVERIFY(provider->isValid());
    // Guards every expected line below, which assumes the provider sees exactly the three sensors.
    QCOMPARE(provider->getConfigSensors().size(), 3);
    control = std::make_unique<AlarmControl>(60000, 60000, provider.get());
    // With a constant clock, an item's age is exactly nowMs minus its time.
    control->setClock([] { return nowMs; });
    control->setMaxDataAge(maxAgeMs);
    // Built after the control it watches and destroyed before it in cleanup.
    recorder = std::make_unique<FlagRecorder>(control.get());
}

void TestHealthTests::cleanup()
{
    recorder.reset();
    control.reset();
    provider.reset();
}

void TestHealthTests::cleanupTestCase()
{
    ConfigFixture::closeDefaultConnection();
}

ChannelsVector TestHealthTests::allSpectra() const
{
    // Indices used by channelValidity: 0 is channel 0, 1 is channel 1, and 2 to 5 are SW's
    // positions 0 to 3, each with five points at nowMs.
    return {spectrum(channels[0], -1, -1, 5),
            spectrum(channels[1], -1, -1, 5),
            spectrum(channels[2], switchId, positions[0], 5),
            spectrum(channels[2], switchId, positions[1], 5),
            spectrum(channels[2], switchId, positions[2], 5),
            spectrum(channels[2], switchId, positions[3], 5)};
}

SensorDefVector TestHealthTests::allRecords() const
{
    return {record(sensorA), record(sensorB), record(sensorC)};
}

void TestHealthTests::channelTestReportsConfiguredChannelsOnly()
{
    // Channel 1 and switch positions 0 and 2 deliver spectra but carry no
    // sensor: they are neither tested nor reported.
    control->setRawData(allSpectra());
    control->onTestChannels();
    const QStringList expected = freshnessLines(true, "spectrumReceived")
            + QStringList{"intChannelValid 0 1",
                          QStringLiteral("intChannelValidID %1 1").arg(channels[0]),
                          "switchChannelValid SW 1 1",
                          "switchChannelValid 2 1 1",
                          QStringLiteral("switchChannelValidID %1 1").arg(positions[1]),
                          "switchChannelValid SW 3 1",
                          "switchChannelValid 2 3 1",
                          QStringLiteral("switchChannelValidID %1 1").arg(positions[3]),
                          "channelsValid 1"};
    // Each configured channel gives a name form, a number form and an id form: "switchChannelValid
    // SW 1 1" and "switchChannelValid 2 1 1" are position 1 of the switch on channel 2, valid.
    QCOMPARE(recorder->take(), expected);
}

void TestHealthTests::channelValidity_data()
{
    QTest::addColumn<int>("dropped"); // index into allSpectra(), -1 none
    QTest::addColumn<int>("emptied"); // index whose spectrum has no points, -1 none
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("all") << -1 << -1
                         << QStringList{"intChannelValid 0 1", "switchChannelValid 2 1 1",
                                        "switchChannelValid 2 3 1", "channelsValid 1"};
    // Index 5 is position 3, sensor C's: no points makes that position invalid, and channelsValid
    // follows it to 0.
    QTest::newRow("position 3 without points")
            << -1 << 5
            << QStringList{"intChannelValid 0 1", "switchChannelValid 2 1 1",
                           "switchChannelValid 2 3 0", "channelsValid 0"};
    QTest::newRow("channel 0 missing")
            << 0 << -1
            << QStringList{"intChannelValid 0 0", "switchChannelValid 2 1 1",
                           "switchChannelValid 2 3 1", "channelsValid 0"};
    // Index 1 is channel 1, which has no sensor, so emptying it changes nothing.
    QTest::newRow("unconfigured channel empty")
            << -1 << 1
            << QStringList{"intChannelValid 0 1", "switchChannelValid 2 1 1",
                           "switchChannelValid 2 3 1", "channelsValid 1"};
}

void TestHealthTests::channelValidity()
{
    QFETCH(int, dropped);
    QFETCH(int, emptied);
    QFETCH(QStringList, expected);

    ChannelsVector spectra = allSpectra();
    // Emptied before dropping, so both indices still refer to allSpectra's order; removeAt shifts
    // the entries behind it.
    if (emptied >= 0)
        spectra[emptied].points->clear();
    if (dropped >= 0)
        spectra.removeAt(dropped);
    control->setRawData(spectra);
    control->onTestChannels();
    // Only the named kinds of line are kept, in the order they came.
    const QStringList lines
            = recorder->take({"intChannelValid", "switchChannelValid", "channelsValid"});
    // The name form of switchChannelValid aside.
    QStringList numbered;
    for (const QString &line : lines) {
        if (!line.startsWith("switchChannelValid SW"))
            numbered << line;
    }
    QCOMPARE(numbered, expected);
}

void TestHealthTests::freshness_data()
{
    QTest::addColumn<bool>("spectra");
    QTest::addColumn<qint64>("ageMs");
    QTest::addColumn<bool>("fresh");

    // Each age runs for spectra and for values: 4999 ms is fresh, exactly 5000 ms is overdue, and
    // a time 20 ms ahead of the clock counts as fresh.
    for (const bool spectra : {true, false}) {
        const char *kind = spectra ? "spectra" : "values";
        QTest::addRow("%s 4999 ms", kind) << spectra << qint64(4999) << true;
        QTest::addRow("%s 5000 ms", kind) << spectra << qint64(5000) << false;
        QTest::addRow("%s from the future", kind) << spectra << qint64(-20) << true;
    }
}

void TestHealthTests::freshness()
{
    QFETCH(bool, spectra);
    QFETCH(qint64, ageMs);
    QFETCH(bool, fresh);

    if (spectra) {
        ChannelsVector data = allSpectra();
        // Only the first entry is back-dated and the rest stay at nowMs, so one aged entry decides
        // the outcome.
        data[0].time = QDateTime::fromMSecsSinceEpoch(nowMs - ageMs);
        control->setRawData(data);
        control->onTestChannels();
    } else {
        SensorDefVector data = allRecords();
        data[0].measureTime = QDateTime::fromMSecsSinceEpoch(nowMs - ageMs);
        control->setValues(data);
        control->onTestValues();
    }
    QStringList lines = recorder->take();
    const QStringList expected
            = freshnessLines(fresh, spectra ? "spectrumReceived" : "dataReceived");
    // Compares only the leading lines; the detailed lines that follow when the data is fresh are
    // counted below.
    QCOMPARE(lines.mid(0, expected.size()), expected);
    // Overdue data: the detailed test does not run.
    if (!fresh)
        QCOMPARE(lines.size(), expected.size());
    else
        QVERIFY(lines.size() > expected.size());
}

void TestHealthTests::valueTestReportsEverySensor()
{
    control->setValues(allRecords());
    control->onTestValues();
    const QStringList expected = freshnessLines(true, "dataReceived")
            + QStringList{"sensorValid A (0) 1 1",
                          "sensorValid 0 0 0 1 1",
                          QStringLiteral("sensorValidID %1 1 1").arg(sensorA),
                          "sensorValid B (SW: 1) 1 1",
                          "sensorValid 2 1 1 1 1",
                          QStringLiteral("sensorValidID %1 1 1").arg(sensorB),
                          "sensorValid C (SW: 3) 1 1",
                          "sensorValid 2 3 2 1 1",
                          QStringLiteral("sensorValidID %1 1 1").arg(sensorC),
                          "sensorsFound 1",
                          "sensorsCalculated 1",
                          "sensorsValid 1"};
    QCOMPARE(recorder->take(), expected);
}

void TestHealthTests::foundAndCalculated_data()
{
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("status");
    QTest::addColumn<double>("wavelength");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("found");
    QTest::addColumn<bool>("calculated");

    // Taken from a default SensorDef, so the rows follow whatever error value the struct defines.
    const double error = SensorDef().errorValue;
    QTest::newRow("measured") << true << 0 << 1550.1 << 3.0 << true << true;
    // Found depends on a non-zero wavelength, calculated on the value not being the error value;
    // status 1 or valid false clears both, and NaN still counts as calculated.
    QTest::newRow("value is the error value") << true << 0 << 1550.1 << error << true << false;
    QTest::newRow("wavelength 0, error value") << true << 0 << 0.0 << error << false << false;
    QTest::newRow("wavelength 0, value") << true << 0 << 0.0 << 3.0 << false << true;
    QTest::newRow("status 1") << true << 1 << 1550.1 << 3.0 << false << false;
    QTest::newRow("not valid") << false << 0 << 1550.1 << 3.0 << false << false;
    QTest::newRow("NaN value") << true << 0 << 1550.1 << std::nan("") << true << true;
}

void TestHealthTests::foundAndCalculated()
{
    QFETCH(bool, valid);
    QFETCH(int, status);
    QFETCH(double, wavelength);
    QFETCH(double, value);
    QFETCH(bool, found);
    QFETCH(bool, calculated);

    // Only sensor B's record is altered; A and C must still report 1 1.
    SensorDefVector data = allRecords();
    data[1].valid = valid;
    data[1].status = status;
    data[1].wavelength = wavelength;
    data[1].value = value;
    control->setValues(data);
    control->onTestValues();
    const QStringList expected
            = {QStringLiteral("sensorValidID %1 1 1").arg(sensorA),
               QStringLiteral("sensorValidID %1 %2 %3").arg(sensorB).arg(found).arg(calculated),
               QStringLiteral("sensorValidID %1 1 1").arg(sensorC),
               QStringLiteral("sensorsFound %1").arg(found),
               QStringLiteral("sensorsCalculated %1").arg(calculated),
               QStringLiteral("sensorsValid %1").arg(found && calculated)};
    QCOMPARE(recorder->take({"sensorValidID", "sensorsFound", "sensorsCalculated", "sensorsValid"}),
             expected);
}

void TestHealthTests::valuesPairedBySensorId_data()
{
    QTest::addColumn<QList<int>>("order"); // records by sensor: 0 A, 1 B, 2 C, 3 unknown
    QTest::addColumn<QList<bool>>("measured"); // per configured sensor

    QTest::newRow("configuration order") << QList<int>{0, 1, 2} << QList<bool>{true, true, true};
    QTest::newRow("reordered") << QList<int>{2, 0, 1} << QList<bool>{true, true, true};
    QTest::newRow("B removed") << QList<int>{0, 2} << QList<bool>{true, false, true};
    QTest::newRow("only A") << QList<int>{0} << QList<bool>{true, false, false};
    QTest::newRow("unknown sensor in B's place")
            << QList<int>{0, 3, 2} << QList<bool>{true, false, true};
}

void TestHealthTests::valuesPairedBySensorId()
{
    QFETCH(QList<int>, order);
    QFETCH(QList<bool>, measured);

    // 99999 is no configured sensor, so its record must match nothing.
    const int ids[] = {sensorA, sensorB, sensorC, 99999};
    SensorDefVector data;
    for (const int which : order)
        data.append(record(ids[which]));
    control->setValues(data);
    control->onTestValues();
    QStringList expected;
    // The expected lines always list A, B and C in configuration order whatever the record order;
    // a sensor without a record reports 0 0.
    for (int i = 0; i < 3; ++i)
        expected << QStringLiteral("sensorValidID %1 %2 %2").arg(ids[i]).arg(measured[i]);
    QCOMPARE(recorder->take({"sensorValidID"}), expected);
}

void TestHealthTests::noConfiguredSensors()
{
    // Switches the control to the version without sensors, while the spectra and records still
    // carry the first version's ids.
    emit control->setVersion(emptyVersion);
    control->setRawData(allSpectra());
    control->setValues(allRecords());
    control->onTestChannels();
    // Every channel is left out.
    QCOMPARE(recorder->take(),
             freshnessLines(true, "spectrumReceived") + QStringList{"channelsValid 0"});
    control->onTestValues();
    // The value check stops after the freshness lines: no sensor lines and no sensorsValid.
    QCOMPARE(recorder->take(), freshnessLines(true, "dataReceived"));
}

VARNEX_WIDGET_TEST_MAIN(TestHealthTests)
#include "tst_healthchecks.moc"
