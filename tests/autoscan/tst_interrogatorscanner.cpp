// One autoscan run by the scanner with the real builders, readers and chains
// against fake interrogators. Every handler of finished and aborted deletes
// the scanner, as the main window does; delayed stop replies hold a scan in
// its Finishing or Aborting state while the test acts.
#include "acquisition/continuousframedecoder.h"
#include "acquisition/datareader.h"
#include "app/metatypes.h"
#include "autoscan/autoscandynamicdevicebuilder.h"
#include "autoscan/autoscandynamicdevicestarter.h"
#include "autoscan/autoscandynamicsensorfinder.h"
#include "autoscan/autoscanstaticdevicebuilder.h"
#include "autoscan/interrogatorscanner.h"
#include "config/dbconfigprovider.h"
#include "device/qcmtcpstreamreader.h"
#include "device/streamreaderthread.h"
#include "tests/config/configfixture.h"
#include "tests/finders/syntheticpeaks.h"
#include "tests/peers/autoscanpeers.h"
#include "tests/peers/peerthread.h"
#include "tests/peers/spectrumframe.h"
#include "tests/widgettestmain.h"

#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

constexpr int waitMs = 60000; // upper bound of every wait on a peer or the worker
constexpr int stopDelayMs = 400; // the fake's delay of the reader's final stop

// Drives one scanner as the main window does: its handlers of finished and
// aborted keep what is readable and delete it.
struct Driver
{
    explicit Driver(DeviceBuilder *builder)
        : scanner(new InterrogatorScanner)
    {
        QObject::connect(scanner, &InterrogatorScanner::finished, [this] {
            ends << QStringLiteral("finished");
            found = scanner->foundSensors;
            unconfigured = scanner->unconfiguredSensors;
            statusOne = scanner->statusOneSensors;
            params = scanner->recommendedParams;
            delete std::exchange(scanner, nullptr);
        });
        QObject::connect(scanner, &InterrogatorScanner::aborted, [this] {
            ends << QStringLiteral("aborted");
            delete std::exchange(scanner, nullptr);
        });
        QObject::connect(scanner, &InterrogatorScanner::logMessage,
                         [this](const QString &text) { logged << text; });
        QObject::connect(scanner, &InterrogatorScanner::errorMessage,
                         [this](const QString &text) { errors << text; });
        QObject::connect(scanner, &InterrogatorScanner::started, [this] { ++starts; });
        scanner->createDevice(builder);
    }
    ~Driver() { delete scanner; }

    InterrogatorScanner *scanner;
    QStringList ends;
    QStringList logged;
    QStringList errors;
    int starts = 0;
    SensorDefVector found;
    SensorDefVector unconfigured;
    SensorDefVector statusOne;
    SearchParamsVector params;
};

SensorDef sensorAt(int intChannelId, double wavelength, int status)
{
    SensorDef s;
    s.intChannelId = intChannelId;
    s.wavelength = wavelength;
    s.status = status;
    return s;
}

bool hasSensor(const SensorDefVector &sensors, int intChannelId, double wavelength)
{
    for (const SensorDef &s : sensors) {
        if (s.intChannelId == intChannelId && std::abs(s.wavelength - wavelength) < 0.05)
            return true;
    }
    return false;
}

// A builder whose starter cannot frame its commands, so it fails in start().
class FailingStarterBuilder : public AutoscanDynamicDeviceBuilder
{
public:
    using AutoscanDynamicDeviceBuilder::AutoscanDynamicDeviceBuilder;
    DeviceStarter *buildStarter() override
    {
        return new AutoscanDynamicDeviceStarter(QHostAddress::LocalHost, 1, DeviceNotValid);
    }
};

// A static builder that keeps the reader it gives, for the test to watch.
class WatchedStaticBuilder : public AutoscanStaticDeviceBuilder
{
public:
    using AutoscanStaticDeviceBuilder::AutoscanStaticDeviceBuilder;
    DataReader *buildReader() override
    {
        built = AutoscanStaticDeviceBuilder::buildReader();
        return built;
    }
    DataReader *built = nullptr;
};

// The decoder of the reader's open stream: a child of the stream reader,
// which the runner (the reader's child) holds. Neither list of children
// changes while the stream runs.
ContinuousFrameDecoder *streamDecoder(DataReader *reader)
{
    const auto *runner
            = reader->findChild<StreamReaderThread *>(QString(), Qt::FindDirectChildrenOnly);
    if (!runner || !runner->reader())
        return nullptr;
    return runner->reader()->findChild<ContinuousFrameDecoder *>(QString(),
                                                                 Qt::FindDirectChildrenOnly);
}

// The threads the frames were decoded in, noted as the decoder emits them.
struct DecodingThreads
{
    void watch(ContinuousFrameDecoder *decoder, QObject *context)
    {
        QObject::connect(
                decoder, &ContinuousFrameDecoder::spectraDecoded, context,
                [this] {
                    QMutexLocker lock(&mutex);
                    threads.append(QThread::currentThread());
                    decoded.release();
                },
                Qt::DirectConnection);
    }
    QList<QThread *> seen()
    {
        QMutexLocker lock(&mutex);
        return threads;
    }

    QSemaphore decoded; // one per frame decoded
    QMutex mutex; // guards threads, written in the decoding thread
    QList<QThread *> threads;
};

} // namespace

class tst_InterrogatorScanner : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Commands cut off by a deleted scanner, and those that ended, go by
    // deferred deletion, an ack command's device command one round after the
    // ack: counted rounds, not a time, so that a slow machine ends them too.
    void cleanup()
    {
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    void staticStates_data();
    void staticStates();
    void staticFramesDecodedOffTheScannerThread_data();
    void staticFramesDecodedOffTheScannerThread();
    void abortBeforeScanDoesNothing();
    void dynamicAbortWhileStarting();
    void dynamicEndsAborted_data();
    void dynamicEndsAborted();

private:
    // A version of `typeName` with two channels on `port`, one window on
    // the first channel at 1529..1531 nm; a switch on the second channel
    // when `withSwitch`.
    std::unique_ptr<DbConfigProvider> provider(const QString &typeName, quint16 port,
                                               quint16 auxPort, bool withSwitch = false);

    std::unique_ptr<ConfigFixture> db;
    QVector<int> lastChannels;
};

void tst_InterrogatorScanner::initTestCase()
{
    registerMetaTypes();
    AutoscanDynamicSensorFinder registration; // "DynRecognizedMatrix"
    QLoggingCategory::setFilterRules(QStringLiteral("QcmAsciiEthernetCommand=false"));
    db = std::make_unique<ConfigFixture>("config.sqlite");
    QVERIFY(ConfigFixture::openDefaultConnection("config.sqlite"));
}

void tst_InterrogatorScanner::cleanupTestCase()
{
    ConfigFixture::closeDefaultConnection();
}

std::unique_ptr<DbConfigProvider> tst_InterrogatorScanner::provider(const QString &typeName,
                                                                    quint16 port, quint16 auxPort,
                                                                    bool withSwitch)
{
    const int version = db->addVersion();
    const int device = db->addDevice(version, typeName, 2, "127.0.0.1", port, auxPort);
    lastChannels = db->intChannelIds(device);
    if (withSwitch)
        db->addSwitch(version, device, lastChannels.at(1), 4);
    db->addLinearSensors(version, {{"S", lastChannels.at(0), 1529.0, 1531.0}});
    if (!db->error().isEmpty())
        qWarning() << db->error();
    return std::make_unique<DbConfigProvider>(version);
}

void tst_InterrogatorScanner::staticStates_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("found");
    // "stream": the fake's spectra give the result; "result": a result is
    // handed to the scanner; "abort": abort() is called. Each step after the
    // first comes while the reader's stop is still unanswered.
    QTest::newRow("spectra to finished") << "stream"
                                         << "finished" << -1;
    QTest::newRow("abort after the result") << "result,abort"
                                            << "aborted" << 0;
    QTest::newRow("result after abort") << "abort,result"
                                        << "finished" << 3;
    QTest::newRow("second result ignored") << "result,result"
                                           << "finished" << 3;
}

// The Part's states on a static scan: the first result decides what is
// kept; the pending stop report decides how the scan ends.
void tst_InterrogatorScanner::staticStates()
{
    QFETCH(QString, script);
    QFETCH(QString, end);
    QFETCH(int, found);

    StaticSpectrumPeer peer(staticSpectrumFrame({synthetic::autoscanPowers({1530.0, 1550.0}, 1),
                                                 synthetic::autoscanPowers({1545.0}, 2)}),
                            stopDelayMs);
    QVERIFY(peer.listen());
    const auto configuration = provider("Static", peer.device.port(), peer.data.port());
    QVERIFY(configuration->isValid());
    const int a = lastChannels.at(0);
    // 0 dropped, NaN kept; one of each status.
    const SensorDefVector handed{sensorAt(a, 1550.0, 2), sensorAt(a, 0.0, 2),
                                 sensorAt(a, std::nan(""), 0), sensorAt(a, 1560.0, 1)};
    const SensorDefVector other{sensorAt(a, 1570.0, 2)};

    AutoscanStaticDeviceBuilder builder(configuration.get(), {0.4});
    Driver driver(&builder);
    QVERIFY(driver.scanner);
    QSignalSpy stops(&peer.device, &FakeInterrogator::requestReceived);
    const QStringList steps = script.split(',');
    peer.setStreaming(steps.first() == QLatin1String("stream"));
    driver.scanner->scan();
    QCOMPARE(driver.starts, 1);
    // Running once the stream is open.
    QTRY_VERIFY_WITH_TIMEOUT(peer.data.connectionCount() > 0, waitMs);
    int results = 0;
    for (const QString &step : steps) {
        QVERIFY(driver.scanner);
        if (step == QLatin1String("abort"))
            driver.scanner->abort();
        else if (step == QLatin1String("result"))
            driver.scanner->onDataProcessed(results++ == 0 ? handed : other);
        // The stop is out and its answer held back.
        QTRY_VERIFY_WITH_TIMEOUT(stops.count() >= 3, waitMs);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!driver.scanner, waitMs);
    QCOMPARE(driver.ends, QStringList{end});
    QVERIFY2(driver.errors.isEmpty(), qPrintable(driver.errors.join('\n')));
    if (found < 0) {
        QVERIFY(hasSensor(driver.unconfigured, a, 1550.0));
        QVERIFY(hasSensor(driver.unconfigured, lastChannels.at(1), 1545.0));
        QVERIFY(hasSensor(driver.found, a, 1530.0));
        QVERIFY(!hasSensor(driver.unconfigured, a, 1530.0));
        QVERIFY(driver.params.isEmpty());
    } else if (found > 0) {
        QCOMPARE(driver.found.size(), found);
        QCOMPARE(driver.unconfigured.size(), 1);
        QCOMPARE(driver.unconfigured.at(0).wavelength, 1550.0);
        QCOMPARE(driver.statusOne.size(), 1);
        QVERIFY(std::isnan(driver.found.at(1).wavelength));
    }
}

void tst_InterrogatorScanner::staticFramesDecodedOffTheScannerThread_data()
{
    QTest::addColumn<bool>("abort");
    QTest::newRow("finished") << false;
    QTest::newRow("aborted") << true;
}

// A static interrogator's 2.5 MB frames are decoded in the stream's thread:
// a frame is decoded while the scanner's thread is blocked, and no frame in
// the scanner's thread. The scan still ends with its result, or, aborted
// once a frame is decoded, without one: the frame not yet handed over when
// the reader stops is dropped with its stream.
void tst_InterrogatorScanner::staticFramesDecodedOffTheScannerThread()
{
    QFETCH(bool, abort);

    auto *device = new FakeInterrogator(FakeInterrogator::Tcp);
    PeerThread deviceThread(device);
    auto *data = new FakeInterrogator(FakeInterrogator::Tcp);
    PeerThread dataThread(data);
    QVERIFY(device->listen());
    QVERIFY(data->listen());
    device->addStep({FakeInterrogator::anything(), ":ACK\r\n", 0, false, 0});
    const QByteArray frame = staticSpectrumFrame({synthetic::autoscanPowers({1530.0, 1550.0}, 1),
                                                  synthetic::autoscanPowers({1545.0}, 2)});
    const auto configuration = provider("Static", device->port(), data->port());
    QVERIFY(configuration->isValid());
    deviceThread.start();
    dataThread.start();

    DecodingThreads decoding;
    WatchedStaticBuilder builder(configuration.get(), {0.4});
    Driver driver(&builder);
    QVERIFY(driver.scanner);
    driver.scanner->scan();
    QTRY_VERIFY_WITH_TIMEOUT(dataThread.call([data] { return data->connectionCount() > 0; }),
                             waitMs);
    ContinuousFrameDecoder *decoder = streamDecoder(builder.built);
    QVERIFY(decoder);
    decoding.watch(decoder, this);

    QVERIFY(dataThread.call([&] {
        for (int i = 0; i < (abort ? 1 : 3); ++i)
            data->sendToAll(frame);
        return true;
    }));
    // This thread takes no event until the first frame is decoded.
    QVERIFY(decoding.decoded.tryAcquire(1, waitMs));
    if (abort)
        driver.scanner->abort();
    QTRY_VERIFY_WITH_TIMEOUT(!driver.scanner, waitMs);

    QCOMPARE(driver.ends, QStringList{abort ? "aborted" : "finished"});
    QVERIFY2(driver.errors.isEmpty(), qPrintable(driver.errors.join('\n')));
    const QList<QThread *> threads = decoding.seen();
    QVERIFY(!threads.isEmpty());
    QVERIFY(!threads.contains(QThread::currentThread()));
    if (abort) {
        QVERIFY(driver.found.isEmpty());
    } else {
        QVERIFY(hasSensor(driver.unconfigured, lastChannels.at(0), 1550.0));
        QVERIFY(hasSensor(driver.unconfigured, lastChannels.at(1), 1545.0));
        QVERIFY(hasSensor(driver.found, lastChannels.at(0), 1530.0));
    }
}

// Before a scan, and after it (the scanner gone with its end), abort is
// ignored.
void tst_InterrogatorScanner::abortBeforeScanDoesNothing()
{
    const auto configuration = provider("Static", 1, 2);
    AutoscanStaticDeviceBuilder builder(configuration.get(), {0.4});
    Driver driver(&builder);
    driver.scanner->abort();
    QTest::qWait(50);
    QVERIFY(driver.scanner);
    QVERIFY(driver.ends.isEmpty());
    QVERIFY(!driver.scanner->isRunning());
}

// The dynamic reader reports its stop at once, so an abort while the
// starter still waits for the device ends the scan inside abort().
void tst_InterrogatorScanner::dynamicAbortWhileStarting()
{
    FakeInterrogator peer(FakeInterrogator::Tcp);
    QVERIFY(peer.listen());
    peer.addStep({FakeInterrogator::anything(), ":ACK\r\n", 300});
    const auto configuration = provider("Dynamic", peer.port(), 0);
    AutoscanDynamicDeviceBuilder builder(configuration.get(), 0);
    Driver driver(&builder);
    driver.scanner->scan();
    QTRY_COMPARE_WITH_TIMEOUT(peer.requests().size(), 1, waitMs);
    QSignalSpy replied(&peer, &FakeInterrogator::replied);
    driver.scanner->abort();
    QVERIFY(!driver.scanner);
    QCOMPARE(driver.ends, QStringList{"aborted"});
    // The stop in flight ends with its answer; nothing follows it.
    QTRY_COMPARE_WITH_TIMEOUT(replied.count(), 1, waitMs);
    QTest::qWait(50);
    QCOMPARE(peer.requests().size(), 1);
}

void tst_InterrogatorScanner::dynamicEndsAborted_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<QString>("error");
    QTest::newRow("NACK mid-sweep") << "nack" << QString() << "Device has denied configurating";
    QTest::newRow("starter failing at once")
            << "starter" << QString() << "Can not configure device, internal error";
    QTest::newRow("switched configuration")
            << "switched"
            << "Cannot start scan, because there is neither Starter nor Reader" << QString();
}

// Failures of a dynamic scan that end it: the driver always hears aborted.
void tst_InterrogatorScanner::dynamicEndsAborted()
{
    QFETCH(QString, kind);
    QFETCH(QString, logged);
    QFETCH(QString, error);

    FakeInterrogator peer(FakeInterrogator::Tcp);
    QVERIFY(peer.listen());
    // The fifth sweep command: the first gain of the first gain step.
    addDynamicScanReplies(peer, 2, "1530.0;-20", 0, true, 3);
    const auto configuration
            = provider("Dynamic", peer.port(), 0, kind == QLatin1String("switched"));
    std::unique_ptr<AutoscanDynamicDeviceBuilder> builder;
    if (kind == QLatin1String("starter"))
        builder = std::make_unique<FailingStarterBuilder>(configuration.get(), 0);
    else
        builder = std::make_unique<AutoscanDynamicDeviceBuilder>(configuration.get(), 0);
    Driver driver(builder.get());
    QVERIFY(driver.scanner);
    driver.scanner->scan();
    QTRY_VERIFY_WITH_TIMEOUT(!driver.scanner, waitMs);
    QCOMPARE(driver.ends, QStringList{"aborted"});
    if (!logged.isEmpty())
        QVERIFY2(driver.logged.contains(logged), qPrintable(driver.logged.join('\n')));
    QCOMPARE(driver.errors, error.isEmpty() ? QStringList() : QStringList{error});
    QCOMPARE(driver.starts, kind == QLatin1String("switched") ? 0 : 1);
}

VARNEX_WIDGET_TEST_MAIN(tst_InterrogatorScanner)
#include "tst_interrogatorscanner.moc"
