/*
 * Tests the autoscan chain piece by piece and end to end. The cases cover the validator's window
 * rule from a data table, the full chain from synthetic spectra, the sensor chain from a hand-made
 * gain matrix, empty inputs, cancellation when a chain is destroyed mid-search, and a dynamic scan
 * driven by a scripted fake interrogator. initTestCase must run first. It builds a configuration
 * database with one dynamic device of four channels and a single window, 1529 to 1531 nm on the
 * first channel, and every chain reads it through the shared provider. By the expectations below,
 * status 0 marks a sensor inside a configured window and 2 one outside.
 */
#include "app/metatypes.h"
#include "autoscan/autoscandataengineering.h"
#include "autoscan/autoscandynamicdevicereader.h"
#include "autoscan/autoscandynamicdevicestarter.h"
#include "autoscan/autoscandynamicsensorfinder.h"
#include "autoscan/autoscansensorsvalidator.h"
#include "config/dbconfigprovider.h"
#include "tests/config/configfixture.h"
#include "tests/finders/syntheticpeaks.h"
#include "tests/peers/fakeinterrogator.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

constexpr int waitMs = 60000; // upper bound of every wait on the worker thread

ConfigSensor window(int intChannelId, double bottom, double top)
{
    ConfigSensor c;
    c.intChannelId = intChannelId;
    c.bottom = bottom;
    c.top = top;
    return c;
}

ConfigSensor switchWindow(int switchId, int switchChannelId, int intChannelId, double bottom,
                          double top)
{
    ConfigSensor c = window(intChannelId, bottom, top);
    c.useSwitch = true;
    c.switchId = switchId;
    c.switchChannelId = switchChannelId;
    return c;
}

// Builds a found peak with power -20. Its status is neither 0 nor 2, so a result that validation
// never touched would fail the comparisons.
SensorDef found(int intChannelId, double wavelength)
{
    SensorDef s;
    s.intChannelId = intChannelId;
    s.wavelength = wavelength;
    s.power = -20.0;
    s.status = 1; // overwritten by every validation
    return s;
}

SensorDef foundBehindSwitch(int switchId, int switchChannelId, int intChannelId, double wavelength)
{
    SensorDef s = found(intChannelId, wavelength);
    s.useSwitch = true;
    s.switchId = switchId;
    s.switchChannelId = switchChannelId;
    return s;
}

QVector<double> fbgChannel(const QVector<double> &centresNm, quint32 seed)
{
    QVector<synthetic::Peak> peaks;
    for (double c : centresNm)
        peaks.append(synthetic::Peak{c, -30.0, 0.2});
    return synthetic::fbgPowers(peaks, -70.0, 0.05, seed);
}

// Builds one matrix record: the sensors seen at `gain`, all at threshold 200.
DynRecognizedSensors record(int gain, const SensorDefVector &sensors)
{
    DynRecognizedSensors r;
    r.threshold = 200;
    r.gain = gain;
    r.sensors = sensors;
    return r;
}

// The status of the first sensor at `wavelength` on the channel, or -1.
int statusAt(const SensorDefVector &sensors, int intChannelId, double wavelength,
             double toleranceNm = 0.05)
{
    // Matches by channel and a wavelength tolerance, because found centres need not equal the
    // nominal ones exactly.
    for (const SensorDef &s : sensors) {
        if (s.intChannelId == intChannelId && qAbs(s.wavelength - wavelength) <= toleranceNm)
            return s.status;
    }
    return -1;
}

} // namespace

Q_DECLARE_METATYPE(ConfigSensor)

class tst_AutoscanChain : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void validate_data();
    void validate();
    void fullChain();
    void sensorChainKeepsParamsBeforeResult();
    void emptyInputs();
    void destroyedMidSearch();
    void dynamicScanAgainstTheFake();

private:
    // db builds the SQLite configuration and provider reads it for every chain. channels holds the
    // device's internal channel ids as intChannelIds returns them.
    std::unique_ptr<ConfigFixture> db;
    std::unique_ptr<DbConfigProvider> provider;
    QVector<int> channels;
};

void tst_AutoscanChain::initTestCase()
{
    registerMetaTypes();
    // The object is constructed and dropped at once; only its construction is wanted here.
    AutoscanDynamicSensorFinder registration; // "DynRecognizedMatrix"
    // Turns off that command category's log messages for the whole test run.
    QLoggingCategory::setFilterRules(QStringLiteral("QcmAsciiEthernetCommand=false"));

    db = std::make_unique<ConfigFixture>("config.sqlite");
    const int version = db->addVersion();
    const int device = db->addDevice(version, "Dynamic", 4);
    channels = db->intChannelIds(device);
    // One configured window, on the first channel around 1530 nm.
    db->addLinearSensors(version, {{"S", channels.at(0), 1529.0, 1531.0}});
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    QVERIFY(ConfigFixture::openDefaultConnection("config.sqlite"));
    // The provider reads the version just written through the default connection opened on the
    // line above, so these two steps must stay in this order.
    provider = std::make_unique<DbConfigProvider>(version);
    QVERIFY(provider->isValid());
}

void tst_AutoscanChain::cleanupTestCase()
{
    // The provider is released before the connection it reads through is closed.
    provider.reset();
    ConfigFixture::closeDefaultConnection();
}

void tst_AutoscanChain::validate_data()
{
    QTest::addColumn<ConfigurationSensors>("configured");
    QTest::addColumn<SensorDef>("sensor");
    QTest::addColumn<int>("status");

    // Window bounds are inclusive: 1530.0 and 1532.0 pass, and a value 0.001 nm past either end
    // fails.
    const ConfigurationSensors plain{window(1, 1530.0, 1532.0)};
    QTest::newRow("at the bottom") << plain << found(1, 1530.0) << 0;
    QTest::newRow("at the top") << plain << found(1, 1532.0) << 0;
    QTest::newRow("just below") << plain << found(1, 1529.999) << 2;
    QTest::newRow("just above") << plain << found(1, 1532.001) << 2;
    QTest::newRow("other channel") << plain << found(2, 1531.0) << 2;
    // Plain windows and switch windows never match across kinds, even at the same channel and a
    // wavelength inside the window.
    QTest::newRow("through-switch peak under a plain window")
            << ConfigurationSensors{window(1, 1530.0, 1532.0),
                                    switchWindow(5, 51, 1, 1540.0, 1542.0)}
            << foundBehindSwitch(5, 51, 1, 1531.0) << 2;
    QTest::newRow("plain peak under a switch window")
            << ConfigurationSensors{switchWindow(5, 51, 1, 1530.0, 1532.0)} << found(1, 1531.0)
            << 2;
    // Behind a switch, the switch id and switch position decide the match: internal channel 9
    // still matches the window on channel 1.
    QTest::newRow("same switch position")
            << ConfigurationSensors{switchWindow(5, 51, 1, 1530.0, 1532.0)}
            << foundBehindSwitch(5, 51, 9, 1531.0) << 0;
    QTest::newRow("other switch position")
            << ConfigurationSensors{switchWindow(5, 51, 1, 1530.0, 1532.0)}
            << foundBehindSwitch(5, 52, 1, 1531.0) << 2;
    // A peak that lies in two windows at once still gets 0.
    QTest::newRow("two windows over one peak")
            << ConfigurationSensors{window(1, 1530.0, 1534.0), window(1, 1532.0, 1536.0)}
            << found(1, 1533.0) << 0;
    QTest::newRow("empty configuration") << ConfigurationSensors{} << found(1, 1531.0) << 2;
}

// Every sensor gets status 0 or 2 and keeps everything else; order is kept.
void tst_AutoscanChain::validate()
{
    QFETCH(ConfigurationSensors, configured);
    QFETCH(SensorDef, sensor);
    QFETCH(int, status);

    AutoscanSensorsValidator validator(configured);
    QSignalSpy validated(&validator, &AutoscanSensorsValidator::sensorsValidated);
    // Identical markers on channel 77, which has no window, surround the sensor. They show that
    // order is kept and that a sensor outside every window gets 2.
    const SensorDef marker = found(77, 1599.0);
    validator.validate({marker, sensor, marker});
    // Counted without waiting, because validate emits before it returns.
    QCOMPARE(validated.count(), 1);
    const SensorDefVector result = validated.at(0).at(0).value<SensorDefVector>();
    QCOMPARE(result.size(), 3);
    QCOMPARE(result[0].status, 2);
    QCOMPARE(result[2].intChannelId, 77);
    QCOMPARE(result[1].status, status);
    QCOMPARE(result[1].wavelength, sensor.wavelength);
    QCOMPARE(result[1].power, sensor.power);
    QCOMPARE(result[1].useSwitch, sensor.useSwitch);
    QCOMPARE(result[1].switchChannelId, sensor.switchChannelId);
    QCOMPARE(result[1].valid, true);
}

// Spectra in, status-marked sensors out, delivered in the chain's thread.
void tst_AutoscanChain::fullChain()
{
    std::unique_ptr<AutoscanDataEngineering> chain(
            AutoscanDataEngineering::createAutoscanFullDataEngineering({0.4}, provider.get()));
    QCOMPARE(chain->chainMode(), int(DataEngineering::FullChain));
    QThread *resultThread = nullptr;
    connect(chain.get(), &DataEngineering::dataProcessed, this,
            [&] { resultThread = QThread::currentThread(); });
    QSignalSpy processed(chain.get(), &DataEngineering::dataProcessed);
    chain->setTraces({synthetic::channel(fbgChannel({1530.0, 1560.0}, 1), channels[0]),
                      synthetic::channel(fbgChannel({1530.0}, 2), channels[1])});
    QTRY_COMPARE_WITH_TIMEOUT(processed.count(), 1, waitMs);

    QCOMPARE(resultThread, QThread::currentThread());
    const SensorDefVector sensors = processed.at(0).at(0).value<SensorDefVector>();
    // Only channels[0] has a window, 1529 to 1531 nm. So 1530 nm gets 0 there and 2 on
    // channels[1], while 1560 nm lies outside the window.
    QCOMPARE(statusAt(sensors, channels[0], 1530.0), 0);
    QCOMPARE(statusAt(sensors, channels[0], 1560.0), 2);
    // The same wavelength on a channel without that window.
    QCOMPARE(statusAt(sensors, channels[1], 1530.0), 2);
    // Whatever else the search reports off the peaks is marked by the same rule.
    for (const SensorDef &s : sensors) {
        const bool inWindow
                = s.intChannelId == channels[0] && s.wavelength >= 1529.0 && s.wavelength <= 1531.0;
        QCOMPARE(s.status, inWindow ? 0 : 2);
    }
    // The full chain derives no gain parameters.
    QVERIFY(chain->recommendedParams().isEmpty());
}

// The parameters derived from a matrix are in place when its result arrives.
void tst_AutoscanChain::sensorChainKeepsParamsBeforeResult()
{
    const auto peak = [](int channel, double wl) {
        SensorDef s;
        s.intChannelId = channel;
        s.wavelength = wl;
        s.power = -20.0;
        return s;
    };
    const int a = channels[0];
    const int b = channels[1];
    const DynRecognizedMatrix matrix{
            record(0, {peak(a, 1530.2)}),
            record(3, {peak(a, 1530.1), peak(a, 1550.0), peak(b, 1545.0)}),
            record(6, {peak(a, 1530.3), peak(a, 1550.1), peak(b, 1545.1)}),
    };
    // The finder is run directly and synchronously to get the parameters the chain must reproduce;
    // argument 1 of sensorsFound carries them.
    AutoscanDynamicSensorFinder direct;
    QSignalSpy expected(&direct, &AutoscanDynamicSensorFinder::sensorsFound);
    direct.findSensors(matrix);
    const SearchParamsVector params = expected.at(0).at(1).value<SearchParamsVector>();

    std::unique_ptr<AutoscanDataEngineering> chain(
            AutoscanDataEngineering::createAutoscanSensorDataEngineering(provider.get()));
    QCOMPARE(chain->chainMode(), int(DataEngineering::SensorChain));
    SearchParamsVector atResult;
    SensorDefVector sensors;
    int results = 0;
    // Reading recommendedParams inside the result slot checks that they are already in place when
    // dataProcessed is emitted.
    connect(chain.get(), &DataEngineering::dataProcessed, this, [&](const SensorDefVector &s) {
        atResult = chain->recommendedParams();
        sensors = s;
        ++results;
    });
    chain->setMultipleValues(matrix);
    QTRY_COMPARE_WITH_TIMEOUT(results, 1, waitMs);

    // There is one parameter set per channel seen, a and b.
    QCOMPARE(atResult.size(), 2);
    for (int i = 0; i < params.size(); ++i) {
        QCOMPARE(atResult[i].intChannelId, params[i].intChannelId);
        QCOMPARE(atResult[i].gain, params[i].gain);
        QCOMPARE(atResult[i].peaks.size(), params[i].peaks.size());
    }
    QCOMPARE(atResult[0].gain, 6); // the two-peak record of gain 3, plus 3
    // The three sensors are those of the gain-3 record. 1530.3 from gain 6 lies 0.2 nm from
    // 1530.1, outside statusAt's tolerance.
    QCOMPARE(sensors.size(), 3);
    QCOMPARE(statusAt(sensors, a, 1530.1), 0);
    QCOMPARE(statusAt(sensors, a, 1550.0), 2);
    QCOMPARE(statusAt(sensors, b, 1545.0), 2);
}

// No spectra or no records: an empty result from either chain.
void tst_AutoscanChain::emptyInputs()
{
    std::unique_ptr<AutoscanDataEngineering> full(
            AutoscanDataEngineering::createAutoscanFullDataEngineering({0.4}, provider.get()));
    std::unique_ptr<AutoscanDataEngineering> dynamic(
            AutoscanDataEngineering::createAutoscanSensorDataEngineering(provider.get()));
    QSignalSpy fromFull(full.get(), &DataEngineering::dataProcessed);
    QSignalSpy fromDynamic(dynamic.get(), &DataEngineering::dataProcessed);
    // With both inputs empty, each chain still emits once, with no sensors.
    full->setTraces({});
    dynamic->setMultipleValues({});
    QTRY_COMPARE_WITH_TIMEOUT(fromFull.count(), 1, waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(fromDynamic.count(), 1, waitMs);
    QVERIFY(fromFull.at(0).at(0).value<SensorDefVector>().isEmpty());
    QVERIFY(fromDynamic.at(0).at(0).value<SensorDefVector>().isEmpty());
    QVERIFY(dynamic->recommendedParams().isEmpty());
}

// Destroying a chain in the middle of a search cancels it: the destructor
// returns long before the search would have ended, and nothing is emitted.
void tst_AutoscanChain::destroyedMidSearch()
{
    ChannelsVector spectra;
    // Eight two-peak spectra spread over the four channels, giving a search long enough to time.
    for (int i = 0; i < 8; ++i)
        spectra.append(synthetic::channel(fbgChannel({1520.0 + i, 1570.0}, quint32(i + 1)),
                                          channels[i % 4]));

    QElapsedTimer clock;
    // A first chain runs a complete search, which sets the scale for the cancellation bound.
    std::unique_ptr<AutoscanDataEngineering> whole(
            AutoscanDataEngineering::createAutoscanFullDataEngineering({0.4}, provider.get()));
    QSignalSpy wholeDone(whole.get(), &DataEngineering::dataProcessed);
    clock.start();
    whole->setTraces(spectra);
    QTRY_COMPARE_WITH_TIMEOUT(wholeDone.count(), 1, waitMs);
    const qint64 searchMs = clock.elapsed();

    // Held as a raw pointer so that the delete itself can be timed.
    auto *chain = AutoscanDataEngineering::createAutoscanFullDataEngineering({0.4}, provider.get());
    QSignalSpy done(chain, &DataEngineering::dataProcessed);
    chain->setTraces(spectra);
    QTest::qWait(int(searchMs / 4)); // well into the search
    clock.restart();
    delete chain;
    const qint64 destroyMs = clock.elapsed();
    // Destruction must take less than half of the measured search. Example: a 2000 ms search needs
    // destruction under 1000 ms.
    QVERIFY2(destroyMs < searchMs / 2,
             qPrintable(QString("destroyed in %1 ms, a search takes %2 ms")
                                .arg(destroyMs)
                                .arg(searchMs)));
    // Gives any queued result time to arrive before checking that none did.
    QTest::qWait(50);
    QCOMPARE(done.count(), 0);
}

// The whole dynamic road: the starter checks the device, the reader sweeps
// it, and the sensor chain turns the one matrix into status-marked sensors.
void tst_AutoscanChain::dynamicScanAgainstTheFake()
{
    FakeInterrogator peer(FakeInterrogator::Tcp);
    QVERIFY(peer.listen());
    // The first stop is answered with NACK, and the scan must still go ahead.
    peer.addStep({FakeInterrogator::exactly(":ACQU:STOP\r\n"), ":NACK\r\n"});
    peer.addStep({FakeInterrogator::exactly(":STAT?\r\n"), ":ACK:1\r\n"});
    peer.addStep({FakeInterrogator::exactly(":ACQU:STAR\r\n"), ":ACK\r\n"});
    peer.addStep({FakeInterrogator::endsWith(":200\r\n"), ":ACK\r\n", 0, false, 2});
    for (int k = 0; k < 11; ++k) {
        peer.addStep({FakeInterrogator::endsWith(":" + QByteArray::number(3 * k) + "\r\n"),
                      ":ACK\r\n", 0, false, 2});
        peer.addStep({FakeInterrogator::exactly(":ACQU:OSAT:CHAN:0?\r\n"),
                      ":ACK:1530.0,1550.0;-20,-22\r\n"});
        // Channel 1 shows nothing at gains 0 and 3 and shows a peak from gain 6 on.
        peer.addStep({FakeInterrogator::exactly(":ACQU:OSAT:CHAN:1?\r\n"),
                      k < 2 ? QByteArray(":ACK\r\n") : QByteArray(":ACK:1545.0;-25\r\n")});
    }
    peer.addStep({FakeInterrogator::exactly(":ACQU:STOP\r\n"), ":ACK\r\n"});

    AutoscanDynamicDeviceStarter starter(peer.address(), peer.port(), DeviceDynamic);
    // The reader covers the first two channels with arguments 0, 3 and 11, which match the
    // script's gains 3k for k from 0 to 10.
    AutoscanDynamicDeviceReader reader(peer.address(), peer.port(), channels.mid(0, 2), 0, 3, 11);
    std::unique_ptr<AutoscanDataEngineering> chain(
            AutoscanDataEngineering::createAutoscanSensorDataEngineering(provider.get()));
    // The starter's success triggers the sweep, and the sweep's single matrix feeds the sensor
    // chain.
    connect(&starter, &DeviceStarter::deviceStarted, &reader, &DataReader::restart);
    connect(&reader, &AutoscanDynamicAbstractReader::getSensorsMatrix, chain.get(),
            &AutoscanDataEngineering::setMultipleValues);
    QSignalSpy matrices(&reader, &AutoscanDynamicAbstractReader::getSensorsMatrix);
    QSignalSpy processed(chain.get(), &DataEngineering::dataProcessed);
    starter.start();
    QTRY_COMPARE_WITH_TIMEOUT(processed.count(), 1, waitMs);

    QCOMPARE(matrices.count(), 1);
    // 3 start-up requests, 2 threshold settings, 4 requests at each of the 11 gains and the final
    // stop make 50.
    QCOMPARE(peer.requests().size(), 2 + 48);
    const SensorDefVector sensors = processed.at(0).at(0).value<SensorDefVector>();
    QCOMPARE(sensors.size(), 3);
    QCOMPARE(statusAt(sensors, channels[0], 1530.0), 0);
    QCOMPARE(statusAt(sensors, channels[0], 1550.0), 2);
    QCOMPARE(statusAt(sensors, channels[1], 1545.0), 2);
    // There is one parameter set per swept channel.
    QCOMPARE(chain->recommendedParams().size(), 2);
    QCOMPARE(chain->recommendedParams().at(1).gain, 9); // first answered at gain 6
}

QTEST_GUILESS_MAIN(tst_AutoscanChain)
#include "tst_autoscanchain.moc"
