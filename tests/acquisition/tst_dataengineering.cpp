/*
 * Tests the DataEngineering processing chains against a configuration database that ConfigFixture
 * writes once in initTestCase: one device whose first two channels each carry a linear sensor.
 * Each test builds a chain through a static factory with no parent, spies on its signals, feeds it
 * traces or sensor peaks, and waits up to waitMs for the worker thread's result. The fixture and
 * the DbConfigProvider are shared by every test; cleanupTestCase releases the provider and then
 * closes the default connection that initTestCase opened.
 */
#include "acquisition/dataengineering.h"
#include "config/dbconfigprovider.h"
#include "tests/config/configfixture.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

constexpr int waitMs = 20000; // upper bound of every wait on the worker thread

using Factory = DataEngineering *(*)(const ConfigProvider *, QObject *);

// Builds one detected peak for a channel; power and time are fixed, so only the channel and the
// wavelength differ between peaks.
SensorDef peak(int intChannelId, double wavelength)
{
    SensorDef s;
    s.intChannelId = intChannelId;
    s.wavelength = wavelength;
    s.power = 4100.0;
    s.measureTime = QDateTime::currentDateTime();
    return s;
}

} // namespace

// Lets a factory function pointer be a QTest data column in sensorChains_data.
Q_DECLARE_METATYPE(Factory)

class tst_DataEngineering : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void sensorChains_data();
    void sensorChains();
    void fullChainPassesAnEmptyVector();
    void stageErrorIsError102();
    void deletedWithInputsInFlight();

private:
    // Holds the configuration written once for the whole run.
    std::unique_ptr<ConfigFixture> db;
    std::unique_ptr<DbConfigProvider> provider;
    // Internal channel ids of the device; only the first two carry sensors.
    QVector<int> channels;
};

void tst_DataEngineering::initTestCase()
{
    // QSignalSpy stores signal arguments as QVariant, so these types must be registered by name
    // before any spy or cross-thread delivery uses them.
    qRegisterMetaType<ChannelsVector>("ChannelsVector");
    qRegisterMetaType<SensorDefVector>("SensorDefVector");
    db = std::make_unique<ConfigFixture>("config.sqlite");
    const int version = db->addVersion();
    const int device = db->addDevice(version, "Dynamic", 2);
    channels = db->intChannelIds(device);
    // Peaks near 1530 nm match channel 0's sensor and peaks near 1550 nm match channel 1's; 1540
    // nm matches neither.
    db->addLinearSensors(
            version,
            {{"S", channels.at(0), 1529.0, 1531.0}, {"S", channels.at(1), 1549.0, 1551.0}});
    // Any fixture error stops here with its text, before the provider is built on a broken
    // database.
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    QVERIFY(ConfigFixture::openDefaultConnection("config.sqlite"));
    provider = std::make_unique<DbConfigProvider>(version);
    QVERIFY(provider->isValid());
}

void tst_DataEngineering::cleanupTestCase()
{
    // The provider goes first, then the default connection it was created over.
    provider.reset();
    ConfigFixture::closeDefaultConnection();
}

// Each row pairs a factory with the chainMode the chain it builds must report.
void tst_DataEngineering::sensorChains_data()
{
    QTest::addColumn<Factory>("factory");
    QTest::addColumn<int>("mode");
    QTest::newRow("sensor chain") << &DataEngineering::createSensorDataEngineering
                                  << int(DataEngineering::SensorChain);
    QTest::newRow("5 Hz chain") << &DataEngineering::createTarskDataEngineering
                                << int(DataEngineering::TarskChain);
}

void tst_DataEngineering::sensorChains()
{
    QFETCH(Factory, factory);
    QFETCH(int, mode);

    // With a null parent the unique_ptr is the only owner, so the chain is destroyed at the end of
    // each row.
    std::unique_ptr<DataEngineering> chain(factory(provider.get(), nullptr));
    QCOMPARE(chain->chainMode(), mode);
    QSignalSpy results(chain.get(), &DataEngineering::dataProcessed);

    // Spectra have no receiver in a sensor chain.
    chain->setTraces(ChannelsVector{ChannelSensors()});
    // Peaks out of order and one outside every window.
    chain->setSensors({peak(channels.at(1), 1550.3), peak(channels.at(0), 1540.0),
                       peak(channels.at(0), 1530.1)});
    QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, waitMs);
    // Results are ordered by sensor, not by input: the channel 0 peak comes first although it was
    // pushed second.
    const auto values = results.at(0).at(0).value<SensorDefVector>();
    QCOMPARE(values.size(), 2);
    QCOMPARE(values.at(0).wavelength, 1530.1);
    QVERIFY(qAbs(values.at(0).value - (-19895.0)) < 1e-6);
    QCOMPARE(values.at(1).wavelength, 1550.3);
    QVERIFY(qAbs(values.at(1).value - 305.0) < 1e-6);
    // After 100 ms the count must still be 1, so one input gives exactly one emission.
    QTest::qWait(100);
    QCOMPARE(results.count(), 1);
}

void tst_DataEngineering::fullChainPassesAnEmptyVector()
{
    std::unique_ptr<DataEngineering> chain(
            DataEngineering::createFullDataEngineering(provider.get(), nullptr));
    QCOMPARE(chain->chainMode(), int(DataEngineering::FullChain));
    QSignalSpy results(chain.get(), &DataEngineering::dataProcessed);
    // Even with no traces the full chain emits one vector with an entry for each of the two
    // configured sensors.
    chain->setTraces(ChannelsVector());
    QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, waitMs);
    const auto values = results.at(0).at(0).value<SensorDefVector>();
    QCOMPARE(values.size(), 2);
    QVERIFY(!values.at(0).valid && !values.at(1).valid);
}

void tst_DataEngineering::stageErrorIsError102()
{
    std::unique_ptr<DataEngineering> chain(
            DataEngineering::createSensorDataEngineering(provider.get(), nullptr));
    QSignalSpy errors(chain.get(), &DataEngineering::error);
    QSignalSpy boxes(chain.get(), &DataEngineering::errorMessage);
    // The error signal is emitted directly here, so the spies can be checked without waiting.
    chain->setError("formula trouble");
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toInt(), 102);
    QCOMPARE(errors.at(0).at(1).toString(), QString("formula trouble"));
    // A stage error is reported by code and text only; no message box request goes out.
    QCOMPARE(boxes.count(), 0);
}

void tst_DataEngineering::deletedWithInputsInFlight()
{
    auto *chain = DataEngineering::createSensorDataEngineering(provider.get(), nullptr);
    int results = 0;
    // The lambda captures results by reference, so the count is read after the chain is gone.
    connect(chain, &DataEngineering::dataProcessed, this, [&] { ++results; });
    // Wavelengths step by 0.0001 nm from 1530.0 to 1530.1999, all inside channel 0's window, so
    // the worker still has inputs queued when the chain is deleted.
    for (int i = 0; i < 2000; ++i)
        chain->setSensors({peak(channels.at(0), 1530.0 + i * 1e-4)});
    QTRY_VERIFY_WITH_TIMEOUT(results > 0, waitMs);
    delete chain; // joins the worker; what is still queued is dropped
    const int seen = results;
    // Gives any late queued delivery time to arrive; none may reach the lambda after the delete.
    QTest::qWait(100);
    QCOMPARE(results, seen);
}

QTEST_GUILESS_MAIN(tst_DataEngineering)
#include "tst_dataengineering.moc"
