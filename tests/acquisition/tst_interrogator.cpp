/*
 * Tests the Interrogator, which assembles an acquisition from the parts a DeviceBuilder supplies
 * and relays their signals; it also tests the Static and OlderStatic builders and the per-channel
 * search parameters. Scripted readers, starters and builders count calls, so the tests can check
 * which parts are asked for, in what order, and how start, stop, errors and destruction reach
 * them. End-to-end cases drive the real builders against two FakeInterrogator TCP servers, one for
 * commands and one for spectrum data. init() creates a fresh ConfigFixture database and cleanup()
 * closes its default connection. Each test opens that connection itself before it constructs a
 * DbConfigProvider.
 */
#include "acquisition/channelsearchparams.h"
#include "acquisition/dataengineering.h"
#include "acquisition/datareader.h"
#include "acquisition/devicestarter.h"
#include "acquisition/interrogator.h"
#include "acquisition/olderstaticdevicebuilder.h"
#include "acquisition/spectruminverter.h"
#include "acquisition/staticdevicebuilder.h"
#include "config/dbconfigprovider.h"
#include "config/staticchannelparams.h"
#include "tests/config/configfixture.h"
#include "tests/finders/syntheticpeaks.h"
#include "tests/peers/fakeinterrogator.h"
#include "tests/peers/spectrumframe.h"

#include <QPointer>
#include <QSignalSpy>
#include <QtEndian>
#include <QtTest>

#include <qcustomplot.h>

#include <memory>

namespace {

constexpr int waitMs = 20000; // upper bound of every wait on the network or the chain
// Every command log in these tests starts and ends with this stop command once framed() has
// applied the family's framing.
const QByteArray stopCommand(":ACQU:STOP");

// Wraps text the way the given family puts it on the wire. Static commands end in CRLF.
// OlderStatic commands carry no terminator and get a 4-byte big-endian length prefix instead, so
// ":ACK" becomes the bytes 00 00 00 04 followed by ":ACK".
QByteArray framed(DeviceType type, const QByteArray &text)
{
    if (type != DeviceOlderStatic)
        return text + "\r\n";
    QByteArray prefix(4, '\0');
    qToBigEndian<quint32>(quint32(text.size()), prefix.data());
    return prefix + text;
}

// A reader and a starter that only count what they are asked to do.
class ScriptedReader : public DataReader
{
public:
    // These only count calls and never emit anything, so the tests emit the base class signals by
    // hand to simulate the device.
    void restart() override { ++restarts; }
    void stop() override { ++stops; }
    int restarts = 0;
    int stops = 0;
};

class ScriptedStarter : public DeviceStarter
{
public:
    void start() override { ++starts; }
    int starts = 0;
};

// Gives the parts it is told to, and records what it was asked for.
class ScriptedBuilder : public DeviceBuilder
{
public:
    // `chain`: -1 none, else the chain mode to build.
    ScriptedBuilder(const ConfigProvider *provider, bool reader, int chain, bool starter)
        : provider(provider)
        , giveReader(reader)
        , chainMode(chain)
        , giveStarter(starter)
    { }
    // Returns a new reader, or nullptr when told to, and keeps a QPointer to it so the test can
    // see whether the Interrogator later deleted it.
    DataReader *buildReader() override
    {
        calls << "reader";
        return reader = giveReader ? new ScriptedReader : nullptr;
    }
    // Only the three named chain modes build anything; any other value, including -1, returns no
    // chain.
    DataEngineering *buildEngineering() override
    {
        calls << "engineering";
        switch (chainMode) {
        case DataEngineering::FullChain:
            return chain = DataEngineering::createFullDataEngineering(provider);
        case DataEngineering::SensorChain:
            return chain = DataEngineering::createSensorDataEngineering(provider);
        case DataEngineering::TarskChain:
            return chain = DataEngineering::createTarskDataEngineering(provider);
        default:
            return nullptr;
        }
    }
    DeviceStarter *buildStarter() override
    {
        calls << "starter";
        return starter = giveStarter ? new ScriptedStarter : nullptr;
    }
    // Always succeeds and builds from the provider's searchParams, so its entry in calls shows
    // only whether the Interrogator asked for an inverter.
    SpectrumInverter *buildInverter() override
    {
        calls << "inverter";
        return inverter = new SpectrumInverter(provider->searchParams);
    }

    const ConfigProvider *provider;
    bool giveReader;
    int chainMode;
    bool giveStarter;
    QStringList calls;
    // QPointer fields turn null when their object is deleted, which is how the tests check that
    // the Interrogator took ownership of each part.
    QPointer<ScriptedReader> reader;
    QPointer<DataEngineering> chain;
    QPointer<ScriptedStarter> starter;
    QPointer<SpectrumInverter> inverter;
};

} // namespace

// Needed so DeviceType can be a QTest data column in builders_data.
Q_DECLARE_METATYPE(DeviceType)

class tst_Interrogator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void missingParts_data();
    void missingParts();
    void starterGatesTheReader();
    void errorsAndMessages();
    void readerStoppedEndsTheAcquisition();
    void sensorChains_data();
    void sensorChains();

    void builders_data();
    void builders();
    void invalidProviderBuildsNothing();
    void readerParamsOnePerChannel();

    void fullAcquisition_data();
    void fullAcquisition();
    void deletedWhileStreaming();

private:
    // A two-channel device with one linear-formula sensor per channel.
    int makeVersion(const QString &typeName, quint16 port, quint16 auxPort, bool invertSecond);

    std::unique_ptr<ConfigFixture> db;
};

void tst_Interrogator::initTestCase()
{
    // Registered so QSignalSpy can store signal arguments of these types and the tests can read
    // them back with value<>().
    qRegisterMetaType<ChannelsVector>("ChannelsVector");
    qRegisterMetaType<SensorDefVector>("SensorDefVector");
}

void tst_Interrogator::init()
{
    // Each test function gets a fresh configuration database in config.sqlite.
    db = std::make_unique<ConfigFixture>("config.sqlite");
}

void tst_Interrogator::cleanup()
{
    // The default connection that the tests opened on the fixture's file is closed before the
    // fixture itself is destroyed.
    ConfigFixture::closeDefaultConnection();
    db.reset();
}

int tst_Interrogator::makeVersion(const QString &typeName, quint16 port, quint16 auxPort,
                                  bool invertSecond)
{
    // Only channel 1 is given explicit parameters, so invertSecond alone decides whether the
    // second channel's spectrum is treated as inverted. The sensor windows are 1529 to 1531 nm on
    // channel 0 and 1549 to 1551 nm on channel 1.
    const int version = db->addVersion();
    const int device = db->addDevice(version, typeName, 2, "127.0.0.1", port, auxPort);
    const QVector<int> channels = db->intChannelIds(device);
    db->setIntChannelParams(channels.at(1),
                            StaticChannelParams(80, invertSecond, false).serialize());
    db->addLinearSensors(
            version,
            {{"A", channels.at(0), 1529.0, 1531.0}, {"B", channels.at(1), 1549.0, 1551.0}});
    return version;
}

void tst_Interrogator::missingParts_data()
{
    QTest::addColumn<bool>("reader");
    QTest::addColumn<bool>("chain");
    QTest::addColumn<QStringList>("calls");

    // The calls column shows where createDevice gives up. Without a reader it makes only the first
    // call; without a chain it stops after engineering, so the starter and the inverter are never
    // asked for.
    QTest::newRow("no reader") << false << true << QStringList{"reader"};
    QTest::newRow("no chain") << true << false << QStringList{"reader", "engineering"};
}

void tst_Interrogator::missingParts()
{
    QFETCH(bool, reader);
    QFETCH(bool, chain);
    QFETCH(QStringList, calls);

    QVERIFY(ConfigFixture::openDefaultConnection("config.sqlite"));
    DbConfigProvider provider(makeVersion("Static", 1, 2, false));
    // Mode 0 builds a chain and -1 builds none. The starter is always offered, so only the reader
    // and the chain decide the outcome.
    ScriptedBuilder builder(&provider, reader, chain ? 0 : -1, true);
    Interrogator interrogator;
    interrogator.createDevice(&builder, true);
    QCOMPARE(builder.calls, calls);
    QVERIFY(!builder.reader); // a reader without a chain goes at once

    QSignalSpy started(&interrogator, &Interrogator::started);
    QSignalSpy stopped(&interrogator, &Interrogator::stopped);
    // On an incomplete device, start() and stop() do nothing visible: neither started nor stopped
    // is emitted.
    interrogator.start();
    interrogator.stop();
    QCOMPARE(started.count(), 0);
    QCOMPARE(stopped.count(), 0);
}

void tst_Interrogator::starterGatesTheReader()
{
    QVERIFY(ConfigFixture::openDefaultConnection("config.sqlite"));
    DbConfigProvider provider(makeVersion("Static", 1, 2, false));
    ScriptedBuilder builder(&provider, true, 0, true);
    auto interrogator = std::make_unique<Interrogator>();
    interrogator->createDevice(&builder, true);
    // The full chain asks for the inverter before the starter.
    QCOMPARE(builder.calls, (QStringList{"reader", "engineering", "inverter", "starter"}));

    QSignalSpy started(interrogator.get(), &Interrogator::started);
    QSignalSpy stopped(interrogator.get(), &Interrogator::stopped);
    // start() calls the starter and emits started at once, but it holds the reader back until the
    // starter reports deviceStarted.
    interrogator->start();
    QCOMPARE(builder.starter->starts, 1);
    QCOMPARE(builder.reader->restarts, 0);
    QCOMPARE(started.count(), 1);
    emit builder.starter->deviceStarted();
    QCOMPARE(builder.reader->restarts, 1);

    // An aborted device start ends the acquisition with stopped and never restarts the reader.
    emit builder.starter->deviceAborted();
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(builder.reader->restarts, 1);

    interrogator.reset(); // everything it was given goes with it
    QVERIFY(!builder.reader);
    QVERIFY(!builder.chain);
    QVERIFY(!builder.starter);
    QVERIFY(!builder.inverter);
}

void tst_Interrogator::errorsAndMessages()
{
    QVERIFY(ConfigFixture::openDefaultConnection("config.sqlite"));
    DbConfigProvider provider(makeVersion("Static", 1, 2, false));
    ScriptedBuilder builder(&provider, true, 0, false);
    Interrogator interrogator;
    interrogator.createDevice(&builder, true);
    QSignalSpy logs(&interrogator, &Interrogator::logMessage);
    QSignalSpy errorBoxes(&interrogator, &Interrogator::errorMessage);
    QSignalSpy errors(&interrogator, &Interrogator::error);

    // Of the two codes tried here, 100 produces no log line and 102 produces one.
    interrogator.setError(100, "quiet");
    QCOMPARE(logs.count(), 0);
    interrogator.setError(102, "loud");
    QCOMPARE(logs.count(), 1);

    // A stage's error text becomes error 102 of the chain and one log line.
    builder.chain->setError("formula trouble");
    QCOMPARE(logs.count(), 2);
    QCOMPARE(logs.last().at(0).toString(), QString("formula trouble"));
    QCOMPARE(errorBoxes.count(), 0);

    // A reader's error goes to the pane and out as the acquisition's error.
    emit builder.reader->error(7, "link down");
    QCOMPARE(logs.count(), 3);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toInt(), 7);
    emit builder.reader->errorMessage("box");
    QCOMPARE(errorBoxes.count(), 1);
}

void tst_Interrogator::readerStoppedEndsTheAcquisition()
{
    QVERIFY(ConfigFixture::openDefaultConnection("config.sqlite"));
    DbConfigProvider provider(makeVersion("Static", 1, 2, false));
    ScriptedBuilder builder(&provider, true, 0, false);
    Interrogator interrogator;
    interrogator.createDevice(&builder, true);
    QSignalSpy stopped(&interrogator, &Interrogator::stopped);

    interrogator.start(); // no starter: the reader at once
    QCOMPARE(builder.reader->restarts, 1);
    interrogator.stop();
    QCOMPARE(builder.reader->stops, 1);
    // Each stopped from the reader becomes one stopped of the interrogator, whatever its flag, so
    // there are two in total.
    emit builder.reader->stopped(false);
    emit builder.reader->stopped(true);
    QCOMPARE(stopped.count(), 2);
}

void tst_Interrogator::sensorChains_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("inverterAsked");
    // The sensor chain never asks for an inverter; the Tarsk chain does.
    QTest::newRow("sensor chain") << int(DataEngineering::SensorChain) << false;
    QTest::newRow("5 Hz chain") << int(DataEngineering::TarskChain) << true;
}

void tst_Interrogator::sensorChains()
{
    QFETCH(int, mode);
    QFETCH(bool, inverterAsked);

    QVERIFY(ConfigFixture::openDefaultConnection("config.sqlite"));
    // invertSecond is true, so channel 1 is an inverting channel here.
    DbConfigProvider provider(makeVersion("Static", 1, 2, true));
    ScriptedBuilder builder(&provider, true, mode, false);
    Interrogator interrogator;
    interrogator.createDevice(&builder, true);
    QCOMPARE(builder.calls.contains("inverter"), inverterAsked);
    QSignalSpy values(&interrogator, &Interrogator::valuesReceived);
    QSignalSpy spectra(&interrogator, &Interrogator::rawDataReceived);

    // Peak lists go to the chain; their drawing as spectra goes out, through
    // the inverter for the 5 Hz chain (the second channel is inverted).
    SensorDef peak;
    // One peak inside sensor B's 1549 to 1551 nm window on channel 1, and nothing for sensor A on
    // channel 0.
    peak.intChannelId = provider.channelIds.at(1);
    peak.wavelength = 1550.3;
    peak.power = 4100.0;
    emit builder.reader->getSensors({peak});
    ChannelSensors drawn;
    drawn.intChannelId = provider.channelIds.at(1);
    drawn.points = QSharedPointer<QCPGraphDataContainer>::create();
    drawn.points->add(QCPGraphData(1550.3, 4100.0));
    emit builder.reader->getRawSensors({drawn});

    QCOMPARE(spectra.count(), 1);
    // drawn.points is a shared pointer to the same container that was emitted, so any negation
    // done in place by the inverter shows up here: 4100 becomes -4100 only for the Tarsk chain.
    QCOMPARE(drawn.points->at(0)->value, inverterAsked ? -4100.0 : 4100.0);
    // The chain delivers values asynchronously, so the event loop must run until they arrive.
    QTRY_COMPARE_WITH_TIMEOUT(values.count(), 1, waitMs);
    const auto sensors = values.at(0).at(0).value<SensorDefVector>();
    QCOMPARE(sensors.size(), 2);
    // Sensor A got no peak, so its entry is present but marked invalid.
    QVERIFY(!sensors.at(0).valid);
    QCOMPARE(sensors.at(1).wavelength, 1550.3);
    // The linear formula gives 1000 × (1550.3 − 1550) + 5 = 305 for sensor B.
    QVERIFY(qAbs(sensors.at(1).value - 305.0) < 1e-6);
}

void tst_Interrogator::builders_data()
{
    QTest::addColumn<QString>("typeName");
    QTest::addColumn<DeviceType>("type");
    QTest::addColumn<QByteArray>("start");

    // Each family has its own continuous-start command, which the command log must show between
    // the two stop commands.
    QTest::newRow("Static") << "Static" << DeviceStatic << QByteArray(":ACQU:OSAT:CONT:STAR");
    QTest::newRow("OlderStatic") << "OlderStatic" << DeviceOlderStatic
                                 << QByteArray(":ACQU:ALL:CONT:STAR");
}

void tst_Interrogator::builders()
{
    QFETCH(QString, typeName);
    QFETCH(DeviceType, type);
    QFETCH(QByteArray, start);

    FakeInterrogator device(FakeInterrogator::Tcp);
    FakeInterrogator data(FakeInterrogator::Tcp);
    QVERIFY(device.listen());
    QVERIFY(data.listen());
    QVERIFY(ConfigFixture::openDefaultConnection("config.sqlite"));
    DbConfigProvider provider(makeVersion(typeName, device.port(), data.port(), false));
    QVERIFY(provider.isValid());

    std::unique_ptr<StaticDeviceBuilder> builder;
    if (type == DeviceOlderStatic)
        builder = std::make_unique<OlderStaticDeviceBuilder>(&provider);
    else
        builder = std::make_unique<StaticDeviceBuilder>(&provider);
    // Static builders give no starter, and each buildInverter call returns a distinct object
    // holding one search-parameter entry per channel, two here.
    QVERIFY(!builder->buildStarter());
    std::unique_ptr<SpectrumInverter> one(builder->buildInverter());
    std::unique_ptr<SpectrumInverter> two(builder->buildInverter());
    QVERIFY(one && two && one != two);
    QCOMPARE(one->getSearchParamsVector().size(), 2);
    std::unique_ptr<DataEngineering> chain(builder->buildEngineering());
    QVERIFY(chain);
    QCOMPARE(chain->chainMode(), int(DataEngineering::FullChain));

    // The reader's commands, on the command port, framed for the family.
    std::unique_ptr<DataReader> reader(builder->buildReader());
    QVERIFY(reader);
    // The reader is built without a parent, so the unique_ptr alone owns it.
    QVERIFY(!reader->parent());
    // The fake device answers any request with an acknowledgement framed for the family under
    // test.
    device.addStep({FakeInterrogator::anything(), framed(type, ":ACK"), 0, false, 0});
    QSignalSpy stopped(reader.get(), &DataReader::stopped);
    // restart() must open the data connection; the command log then shows stop and start, and
    // stop() adds a final stop.
    reader->restart();
    QTRY_COMPARE_WITH_TIMEOUT(data.connectionCount(), 1, waitMs);
    reader->stop();
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, waitMs);
    QCOMPARE(device.requests(),
             (QList<QByteArray>{framed(type, stopCommand), framed(type, start),
                                framed(type, stopCommand)}));
}

void tst_Interrogator::invalidProviderBuildsNothing()
{
    QVERIFY(ConfigFixture::openDefaultConnection("config.sqlite"));
    makeVersion("Static", 1, 2, false);
    DbConfigProvider provider(999); // no such version
    QVERIFY(!provider.isValid());
    StaticDeviceBuilder builder(&provider);
    QVERIFY(!builder.buildReader());
    QVERIFY(!builder.buildEngineering());
    QVERIFY(!builder.buildStarter());
    // A null provider also yields neither a reader nor a chain.
    StaticDeviceBuilder none(nullptr);
    QVERIFY(!none.buildReader());
    QVERIFY(!none.buildEngineering());
}

void tst_Interrogator::readerParamsOnePerChannel()
{
    // Channel 1 carries a switch of two positions: the provider keeps one
    // entry per position, the reader one per channel (the first position's).
    const int version = db->addVersion();
    const int device = db->addDevice(version, "Static", 3);
    const QVector<int> channels = db->intChannelIds(device);
    // A two-position switch on the middle channel of three.
    const int sw = db->addSwitch(version, device, channels.at(1), 2);
    const QVector<int> positions = db->switchChannelIds(sw);
    db->setIntChannelParams(channels.at(0), StaticChannelParams(10, false, true).serialize());
    db->setSwitchChannelParams(positions.at(0), StaticChannelParams(30, true, true).serialize());
    db->setSwitchChannelParams(positions.at(1), StaticChannelParams(50, false, false).serialize());
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    QVERIFY(ConfigFixture::openDefaultConnection("config.sqlite"));
    DbConfigProvider provider(version);
    QVERIFY(provider.isValid());
    // Four entries: channels 0 and 2, plus one for each of the two switch positions on channel 1.
    QCOMPARE(provider.searchParams.size(), 4);

    // The switch collapses to its first position, giving 3 entries with smoothing 30 for channel
    // 1; the second position's 50 is dropped.
    const SearchParamsVector perChannel = searchParamsPerChannel(provider);
    QCOMPARE(perChannel.size(), 3);
    QCOMPARE(perChannel.at(0).intChannelId, channels.at(0));
    QCOMPARE(perChannel.at(0).smoothing, 10);
    QVERIFY(perChannel.at(1).useSwitch);
    QCOMPARE(perChannel.at(1).switchChannelId, positions.at(0));
    QCOMPARE(perChannel.at(1).smoothing, 30);
    QCOMPARE(perChannel.at(2).intChannelId, channels.at(2));
    // No parameters were stored for channel 2, and it comes out with smoothing off.
    QVERIFY(!perChannel.at(2).use_smoothing);
}

void tst_Interrogator::fullAcquisition_data()
{
    QTest::addColumn<QString>("typeName");
    QTest::addColumn<bool>("invert");

    QTest::newRow("Static, second channel inverted") << "Static" << true;
    QTest::newRow("Static, no inversion") << "Static" << false;
    QTest::newRow("OlderStatic, second channel inverted") << "OlderStatic" << true;
}

void tst_Interrogator::fullAcquisition()
{
    QFETCH(QString, typeName);
    QFETCH(bool, invert);
    // Any type name other than "Static" is run as OlderStatic.
    const DeviceType type = typeName == "Static" ? DeviceStatic : DeviceOlderStatic;

    FakeInterrogator device(FakeInterrogator::Tcp);
    FakeInterrogator data(FakeInterrogator::Tcp);
    QVERIFY(device.listen());
    QVERIFY(data.listen());
    device.addStep({FakeInterrogator::anything(), framed(type, ":ACK"), 0, false, 0});
    QVERIFY(ConfigFixture::openDefaultConnection("config.sqlite"));
    DbConfigProvider provider(makeVersion(typeName, device.port(), data.port(), invert));
    QVERIFY(provider.isValid());

    // Allocated on the heap and tracked with a QPointer because the stopped handler deletes it
    // with deleteLater; the QPointer then turns null, which the end of the test waits for.
    QPointer<Interrogator> interrogator = new Interrogator;
    {
        // The builder is destroyed right after createDevice, so the acquisition below runs without
        // it.
        std::unique_ptr<DeviceBuilder> builder;
        if (type == DeviceOlderStatic)
            builder = std::make_unique<OlderStaticDeviceBuilder>(&provider);
        else
            builder = std::make_unique<StaticDeviceBuilder>(&provider);
        interrogator->createDevice(builder.get(), true);
    }
    QSignalSpy values(interrogator.data(), &Interrogator::valuesReceived);
    QSignalSpy spectra(interrogator.data(), &Interrogator::rawDataReceived);
    QSignalSpy started(interrogator.data(), &Interrogator::started);
    int stoppedCount = 0;
    // The owner's teardown: all outputs off at once, deleted later.
    connect(interrogator.data(), &Interrogator::stopped, this, [&] {
        ++stoppedCount;
        // Disconnecting all of the interrogator's signals before deleteLater means nothing more
        // reaches the spies or this handler.
        interrogator->disconnect();
        interrogator->deleteLater();
    });

    interrogator->start();
    QCOMPARE(started.count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(data.connectionCount(), 1, waitMs);

    // Channel 2 delivers its spectrum negated, as an inverting channel does.
    const QVector<double> first = synthetic::fbgPowers({{1530.0, -20.0, 0.2}});
    // Channel 2's peak sits at 1550.2 nm, inside sensor B's window.
    QVector<double> second = synthetic::fbgPowers({{1550.2, -20.0, 0.2}});
    for (double &p : second)
        p = -p;
    // One frame carries both channels' spectra.
    data.sendToAll(staticSpectrumFrame({first, second}));
    QTRY_COMPARE_WITH_TIMEOUT(values.count(), 1, waitMs);

    QCOMPARE(spectra.count(), 1);
    const auto channels = spectra.at(0).at(0).value<ChannelsVector>();
    QCOMPARE(channels.size(), 2);
    // What every consumer sees of the inverted channel is the corrected one.
    QCOMPARE(channels.at(1).points->at(0)->value, invert ? -second.at(0) : second.at(0));

    const auto sensors = values.at(0).at(0).value<SensorDefVector>();
    QCOMPARE(sensors.size(), 2);
    QCOMPARE(sensors.at(0).name, QString("A"));
    QCOMPARE(sensors.at(0).status, 0);
    QVERIFY2(qAbs(sensors.at(0).wavelength - 1530.0) < 0.005,
             qPrintable(QString::number(sensors.at(0).wavelength, 'f', 4)));
    // The sensor value is 1000 × (wavelength − 1550) + 5; at 1530 nm this is −19995, so the 0.005
    // nm wavelength tolerance allows about ±5 in the value.
    QVERIFY(qAbs(sensors.at(0).value - (1000.0 * (sensors.at(0).wavelength - 1550) + 5)) < 1e-6);
    QVERIFY(qAbs(sensors.at(0).value - (-19995.0)) < 5.0);
    if (invert) {
        // Once corrected, channel 2 yields 1000 × 0.2 + 5 = 205 for sensor B.
        QCOMPARE(sensors.at(1).status, 0);
        QVERIFY(sensors.at(1).valid);
        QVERIFY(qAbs(sensors.at(1).wavelength - 1550.2) < 0.005);
        QVERIFY(qAbs(sensors.at(1).value - 205.0) < 5.0);
    } else {
        // An upside-down spectrum has no peak where the sensor is.
        QVERIFY(!sensors.at(1).valid);
    }

    // stop() leads to stopped, whose handler calls deleteLater; QTRY keeps the event loop running,
    // so the deferred delete happens and the QPointer turns null.
    interrogator->stop();
    QTRY_COMPARE_WITH_TIMEOUT(stoppedCount, 1, waitMs);
    QTRY_VERIFY_WITH_TIMEOUT(interrogator.isNull(), waitMs);
    // The command port must see exactly stop, the family's start, then stop.
    QCOMPARE(device.requests(),
             (QList<QByteArray>{
                     framed(type, stopCommand),
                     framed(type,
                            type == DeviceStatic ? ":ACQU:OSAT:CONT:STAR" : ":ACQU:ALL:CONT:STAR"),
                     framed(type, stopCommand)}));
}

void tst_Interrogator::deletedWhileStreaming()
{
    FakeInterrogator device(FakeInterrogator::Tcp);
    FakeInterrogator data(FakeInterrogator::Tcp);
    QVERIFY(device.listen());
    QVERIFY(data.listen());
    // Only the Static family is used here, so the plain CRLF acknowledgement matches
    // framed(DeviceStatic, ":ACK").
    device.addStep({FakeInterrogator::anything(), ":ACK\r\n", 0, false, 0});
    QVERIFY(ConfigFixture::openDefaultConnection("config.sqlite"));
    DbConfigProvider provider(makeVersion("Static", device.port(), data.port(), false));

    auto interrogator = std::make_unique<Interrogator>();
    StaticDeviceBuilder builder(&provider);
    interrogator->createDevice(&builder, true);
    QSignalSpy values(interrogator.get(), &Interrogator::valuesReceived);
    interrogator->start();
    QTRY_COMPARE_WITH_TIMEOUT(data.connectionCount(), 1, waitMs);

    const QByteArray bytes = staticSpectrumFrame({synthetic::fbgPowers({{1530.0, -20.0, 0.2}}),
                                                  synthetic::fbgPowers({{1550.2, -20.0, 0.2}})});
    // Twenty identical frames keep parsing and chain work queued when the interrogator is
    // destroyed.
    for (int i = 0; i < 20; ++i)
        data.sendToAll(bytes);
    QTRY_VERIFY_WITH_TIMEOUT(values.count() >= 1, waitMs);
    // Frames still in the stream, chunks and results still queued: all of
    // it is dropped with the acquisition (the sanitizer build checks it).
    interrogator.reset();
    // Runs the event loop for a while after destruction so that anything still queued gets
    // delivered.
    QTest::qWait(200);
}

QTEST_GUILESS_MAIN(tst_Interrogator)
#include "tst_interrogator.moc"
