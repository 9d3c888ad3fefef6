/*
 * Checks the synthetic data sources: the seeded EmulatorRandom, the static, wave and Tarsk-style
 * pushers, the dynamic peak generator, and a static device run through Interrogator. Every case
 * builds a configuration version in a fresh ConfigFixture database with two channels and linear
 * sensors, and reads it through DbConfigProvider. Pushers are driven by calling their generating
 * slot directly through tick(), so each call yields at most one emission that can be checked at
 * once. Expected values come from the generator's exact first draws and from the sensors' windows.
 */
#include "acquisition/emulatorrandom.h"
#include "acquisition/interrogator.h"
#include "acquisition/spectruminverter.h"
#include "acquisition/testdynamicdatagenerator.h"
#include "acquisition/testdynamicdatapusher.h"
#include "acquisition/testdynamicdevicebuilder.h"
#include "acquisition/testdynwaveasstaticdatapusher.h"
#include "acquisition/teststaticdatapusher.h"
#include "acquisition/teststaticdevicebuilder.h"
#include "acquisition/testtarskdatapusher.h"
#include "config/dbconfigprovider.h"
#include "tests/config/configfixture.h"

#include <QSignalSpy>
#include <QtTest>

#include <qcustomplot.h>

#include <cmath>
#include <memory>

namespace {

constexpr int waitMs = 20000; // upper bound of every wait on a worker or the chain

// The spy takes the signal by its text signature, and the slot is invoked with a direct
// connection, so any emission is already recorded when the call returns; no emission gives an
// empty vector.
ChannelsVector tick(QObject *pusher, const char *slot)
{
    QSignalSpy spy(pusher, SIGNAL(getRawSensors(ChannelsVector)));
    QMetaObject::invokeMethod(pusher, slot, Qt::DirectConnection);
    return spy.isEmpty() ? ChannelsVector() : spy.at(0).at(0).value<ChannelsVector>();
}

double valueAt(const ChannelSensors &record, double key)
{
    // Looks up from just below the key, so a point whose key computes a hair under, say, 1530.0 is
    // still found.
    return record.points->findBegin(key - 1e-9, false)->value;
}

} // namespace

class tst_SyntheticEmulators : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void firstDraws();
    void staticSpectra();
    void sameSeedSameAcquisitions();
    void waveSpectra();
    void tarskRotation_data();
    void tarskRotation();
    void dynamicPeaks_data();
    void dynamicPeaks();
    void staticThroughChain();

private:
    // Two channels; sensor A (1529-1531 nm) on the first, B (1549-1551 nm)
    // on the second and, when `outOfBand`, C far outside every band.
    int makeVersion(bool outOfBand = false);

    std::unique_ptr<ConfigFixture> db;
};

void tst_SyntheticEmulators::initTestCase()
{
    qRegisterMetaType<ChannelsVector>("ChannelsVector");
    qRegisterMetaType<SensorDefVector>("SensorDefVector");
}

void tst_SyntheticEmulators::init()
{
    // A new database for each test function; with cleanup() no case sees another case's versions.
    db = std::make_unique<ConfigFixture>("config.sqlite");
    QVERIFY(ConfigFixture::openDefaultConnection("config.sqlite"));
}

void tst_SyntheticEmulators::cleanup()
{
    // The default connection is closed before the fixture that owns the file goes away.
    ConfigFixture::closeDefaultConnection();
    db.reset();
}

int tst_SyntheticEmulators::makeVersion(bool outOfBand)
{
    // One version holding one "Static" device with two channels; the sensors sit on those
    // channels' ids.
    const int version = db->addVersion();
    const int device = db->addDevice(version, "Static", 2);
    const QVector<int> channels = db->intChannelIds(device);
    QVector<ConfigFixture::LinearSensor> sensors{{"A", channels.at(0), 1529.0, 1531.0},
                                                 {"B", channels.at(1), 1549.0, 1551.0}};
    if (outOfBand)
        sensors.append({"C", channels.at(1), 1700.0, 1702.0});
    db->addLinearSensors(version, sensors);
    return version;
}

void tst_SyntheticEmulators::firstDraws()
{
    EmulatorRandom random;
    // Exact comparisons pin the generator's sequence bit for bit; staticSpectra uses the second
    // value as sensor A's expected amplitude.
    QVERIFY(random.uniform() == 0.13153778773876065);
    EmulatorRandom amplitudes;
    QVERIFY(25.0 + 13.0 * amplitudes.uniform() == 26.709991240603888);
}

void tst_SyntheticEmulators::staticSpectra()
{
    DbConfigProvider provider(makeVersion(true));
    TestStaticDataPusher pusher(1, &provider);
    const ChannelsVector records = tick(&pusher, "onRawDataGenerate");
    QCOMPARE(records.size(), 2);
    for (const ChannelSensors &record : records) {
        // 20001 points from 1500 nm to 1600 nm, a step of 0.005 nm.
        QCOMPARE(record.points->size(), 20001);
        QCOMPARE(record.points->at(0)->key, 1500.0);
        QCOMPARE(record.points->at(20000)->key, 1600.0);
        for (const QCPGraphData &point : *record.points)
            QVERIFY(std::isfinite(point.value)); // the out-of-band sensor is left out
    }
    // Steady: sensor A's peak at its window's centre, with the first amplitude.
    const double expected = 26.709991240603888 * std::sin(3.14 * 0.5) - 40.0;
    QVERIFY(qAbs(valueAt(records.at(0), 1530.0) - expected) < 1e-9);
    // At 1550 nm channel 0 holds no sensor, so only the -40 baseline is there.
    QVERIFY(qAbs(valueAt(records.at(0), 1550.0) + 40.0) < 1e-9);
    // Sensor B sits at 1550 nm on the second channel; its amplitude is only bounded from below
    // here.
    QVERIFY(valueAt(records.at(1), 1550.0) > -16.0);
}

void tst_SyntheticEmulators::sameSeedSameAcquisitions()
{
    DbConfigProvider provider(makeVersion());
    TestStaticDataPusher first(0, &provider);
    // Two pushers built the same way over one provider must give equal spectra tick for tick;
    // every 97th point is compared.
    TestStaticDataPusher second(0, &provider);
    for (int i = 0; i < 3; ++i) {
        const ChannelsVector a = tick(&first, "onRawDataGenerate");
        const ChannelsVector b = tick(&second, "onRawDataGenerate");
        for (int c = 0; c < a.size(); ++c) {
            for (int j = 0; j < a.at(c).points->size(); j += 97)
                QCOMPARE(a.at(c).points->at(j)->value, b.at(c).points->at(j)->value);
        }
    }
}

void tst_SyntheticEmulators::waveSpectra()
{
    DbConfigProvider provider(makeVersion());
    TestDynwaveAsStaticDataPusher pusher(1, &provider, 0.0, 1);
    const ChannelsVector records = tick(&pusher, "onRawDataGenerate");
    QCOMPARE(records.size(), 2);
    const int n = records.at(0).points->size();
    // The wave pusher gives between 6000 and 7000 points, not the static 20001.
    QVERIFY(n >= 6000 && n <= 7000);
    for (const QCPGraphData &point : *records.at(0).points)
        QVERIFY(point.value >= -5.0 && point.value < 5.0); // noise only
    // Takes the key findBegin returns near 1550 nm and reads that point's value back through
    // valueAt.
    QVERIFY(valueAt(records.at(1), records.at(1).points->findBegin(1550.0)->key) > 200.0);
}

void tst_SyntheticEmulators::tarskRotation_data()
{
    QTest::addColumn<QVector<int>>("active");
    QTest::addColumn<QVector<int>>("peakRecord"); // per tick; -1: none

    // Each tick moves to the next active entry, wrapping after four; entry 5 names no record, so
    // that tick has no peak.
    QTest::newRow("four entries") << QVector<int>{0, 1, 5, 1} << QVector<int>{0, 1, -1, 1, 0};
    QTest::newRow("fewer than four") << QVector<int>{1} << QVector<int>{1, 1, 1};
    QTest::newRow("none") << QVector<int>{} << QVector<int>{-1, -1};
}

void tst_SyntheticEmulators::tarskRotation()
{
    QFETCH(QVector<int>, active);
    QFETCH(QVector<int>, peakRecord);

    DbConfigProvider provider(makeVersion());
    TestTarskDataPusher pusher(&provider, active, false, 1);
    for (int expected : peakRecord) {
        const ChannelsVector records = tick(&pusher, "onRawDataGenerate");
        QCOMPARE(records.size(), 2);
        for (int c = 0; c < 2; ++c) {
            // 14336 points per record; only the last point is checked: -40 on the record holding
            // the peak, -65.535 elsewhere.
            QCOMPARE(records.at(c).points->size(), 14336);
            const double last = records.at(c).points->at(14335)->value;
            QCOMPARE(last, c == expected ? -40.0 : -65.535);
        }
    }
}

void tst_SyntheticEmulators::dynamicPeaks_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("rate");

    // Mode -1 puts peaks at each sensor's bottom, 0 inside its range and 1 at its top; the last
    // row also has rate 0.
    QTest::newRow("bottom") << -1 << 4;
    QTest::newRow("inside") << 0 << 4;
    QTest::newRow("top, rate 0") << 1 << 0;
}

void tst_SyntheticEmulators::dynamicPeaks()
{
    QFETCH(int, mode);
    QFETCH(int, rate);

    DbConfigProvider provider(makeVersion());
    TestDynamicDataGenerator generator(mode, rate, &provider);
    QSignalSpy peaks(&generator, &DataReader::getSensors);
    QSignalSpy bars(&generator, &DataReader::getRawSensors);
    generator.restart();
    // Waits for two peak emissions before stopping; only the first emission of each signal is
    // checked.
    QTRY_VERIFY_WITH_TIMEOUT(peaks.count() >= 2, waitMs);
    generator.stop();

    const auto sensors = peaks.at(0).at(0).value<SensorDefVector>();
    const auto channels = bars.at(0).at(0).value<ChannelsVector>();
    QCOMPARE(sensors.size(), 2);
    QCOMPARE(channels.size(), 2);
    const ConfigurationSensors configured = provider.getConfigSensors();
    for (int i = 0; i < 2; ++i) {
        const double wl = sensors.at(i).wavelength;
        if (mode < 0)
            QCOMPARE(wl, configured.at(i).bottom);
        else if (mode > 0)
            QCOMPARE(wl, configured.at(i).top);
        else
            QVERIFY(wl >= configured.at(i).bottom && wl < configured.at(i).top);
        // Each channel carries a single point, at the peak's wavelength.
        QCOMPARE(channels.at(i).points->size(), 1);
        QCOMPARE(channels.at(i).points->at(0)->key, wl);
        const double power = channels.at(i).points->at(0)->value;
        // Power is drawn from [400, 500).
        QVERIFY(power >= 400.0 && power < 500.0);
    }
}

void tst_SyntheticEmulators::staticThroughChain()
{
    DbConfigProvider provider(makeVersion());
    auto builder = std::make_unique<TestStaticDeviceBuilder>(&provider, 1);
    Interrogator interrogator;
    // The builder is released just after createDevice, so the started chain must not depend on it.
    interrogator.createDevice(builder.get(), true);
    builder.reset();
    QSignalSpy values(&interrogator, &Interrogator::valuesReceived);
    interrogator.start();
    QTRY_VERIFY_WITH_TIMEOUT(values.count() >= 1, waitMs);
    interrogator.stop();
    const auto sensors = values.at(0).at(0).value<SensorDefVector>();
    QCOMPARE(sensors.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QVERIFY(sensors.at(i).valid);
        // The half sine peaks a little left of the centre: 3.14 is not pi.
        QVERIFY2(qAbs(sensors.at(i).wavelength - (i ? 1550.0 : 1530.0)) < 0.05,
                 qPrintable(QString::number(sensors.at(i).wavelength, 'f', 4)));
    }

    // With a null provider the dynamic builder yields no reader, engineering or inverter.
    TestDynamicDeviceBuilder dynamic(nullptr, 1, 1);
    QVERIFY(!dynamic.buildReader());
    QVERIFY(!dynamic.buildEngineering());
    QVERIFY(!dynamic.buildInverter());
}

QTEST_GUILESS_MAIN(tst_SyntheticEmulators)
#include "tst_syntheticemulators.moc"
