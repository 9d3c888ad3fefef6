/*
 * Runs the PowerWavelength curve view against a live acquisition chain. A generator script writes
 * spectrum files into a temporary directory, and the demo SQL fills a fixture database whose
 * default connection feeds a DbConfigProvider. Each test then builds a fresh Interrogator over
 * those files and connects its raw-data and values signals to the view. initTestCase must succeed
 * before startFeed is used, because the builder reads both the provider and the spectra path. One
 * test follows the curves, the sensor bands and the item count as ticks arrive; the other deletes
 * the view while delivery goes on.
 */
#include "acquisition/interrogator.h"
#include "acquisition/testrestoringstaticdevicebuilder.h"
#include "app/apppaths.h"
#include "config/dbconfigprovider.h"
#include "tests/config/configfixture.h"
#include "tests/widgettestmain.h"
#include "views/osatracer.h"
#include "views/powerwavelength.h"
#include "views/qcpitemvfixedrect.h"

#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// Number of sensors the demo configuration yields; each gets one QCPItemVFixedRect band, so band
// counts are compared with it.
constexpr int demoSensors = 12;
// Plot items made for each sensor; the feed test uses it to check that the item total stays fixed.
constexpr int itemsPerSensor = 9;

// Counts the QCPItemVFixedRect items, which are the sensor bands. With visibleOnly set, only shown
// bands count, which tells bands that merely exist apart from drawn ones.
int sensorBands(QCustomPlot *plot, bool visibleOnly)
{
    int count = 0;
    for (int i = 0; i < plot->itemCount(); ++i) {
        if (qobject_cast<QCPItemVFixedRect *>(plot->item(i))
            && (!visibleOnly || plot->item(i)->visible()))
            ++count;
    }
    return count;
}

} // namespace

// The curve view fed by a real acquisition: the demo configuration with
// the spectrum files of the demo generator, replayed through the whole
// chain as the main window wires it.
class TestPowerWavelengthFeed : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void curvesAndSensorItemsFollowTheFeed();
    void viewDeletedMidFeed();

private:
    void startFeed();

    // Holds the generated spectrum files for the whole test case; startFeed replays from its path.
    QTemporaryDir spectra;
    std::unique_ptr<ConfigFixture> db;
    std::unique_ptr<DbConfigProvider> provider;
    // Replaced on each startFeed; each test stops and resets it before returning, so no delivery
    // outlives the test.
    std::unique_ptr<Interrogator> interrogator;
};

void TestPowerWavelengthFeed::initTestCase()
{
    // Registered so that signals carrying these types can pass queued connections and be recorded
    // by QSignalSpy.
    qRegisterMetaType<ChannelsVector>("ChannelsVector");
    qRegisterMetaType<SensorDefVector>("SensorDefVector");
    qRegisterMetaType<QCPGraph *>();
    QVERIFY(spectra.isValid());
    QProcess generator;
    generator.start("/usr/bin/python3",
                    {VARNEX_DEMO_SPECTRA_SCRIPT, "--count", "3", spectra.path()});
    // Waits up to 60 s for the script; a timeout or a non-zero exit fails the whole case, and the
    // failure message carries the script's stderr.
    QVERIFY(generator.waitForFinished(60000));
    QVERIFY2(generator.exitCode() == 0, generator.readAllStandardError().constData());
    {
        // Scoped so that QSettings writes the emulation delay out on destruction, before anything
        // reads the file.
        QSettings settings(settingsFilePath(), QSettings::IniFormat);
        settings.clear();
        settings.setValue("/interrogator_emulation/delay", 10);
    }
    db = std::make_unique<ConfigFixture>("demo.sqlite");
    QString error;
    QVERIFY2(ConfigFixture::runSqlFile(db->connection(), ConfigFixture::demoSqlFilePath(), &error),
             qPrintable(error));
    // The provider is built only after the demo SQL has run and the default connection is open,
    // and it must report valid before any feed starts.
    QVERIFY(ConfigFixture::openDefaultConnection("demo.sqlite"));
    provider = std::make_unique<DbConfigProvider>(1);
    QVERIFY(provider->isValid());
}

void TestPowerWavelengthFeed::cleanupTestCase()
{
    // Releases the provider before the default connection closes, the reverse of the setup order.
    provider.reset();
    ConfigFixture::closeDefaultConnection();
}

void TestPowerWavelengthFeed::startFeed()
{
    // The builder is a local unique_ptr, destroyed when this method returns, after createDevice
    // has used it.
    auto builder = std::make_unique<TestRestoringStaticDeviceBuilder>(provider.get(),
                                                                      spectra.path(), true, 200.0);
    interrogator = std::make_unique<Interrogator>();
    interrogator->createDevice(builder.get(), true);
    interrogator->start();
}

void TestPowerWavelengthFeed::curvesAndSensorItemsFollowTheFeed()
{
    PowerWavelength view;
    view.resize(1000, 600);
    view.show();
    QSignalSpy errors(&view, &PowerWavelength::errorMessage);
    QSignalSpy raw(&view, &PowerWavelength::redrawTraces);
    // The feed starts before the view is connected, so deliveries emitted in between are lost; the
    // timed waits below allow for that.
    startFeed();
    connect(interrogator.get(), &Interrogator::rawDataReceived, &view,
            &PowerWavelength::channelsReceived);
    connect(interrogator.get(), &Interrogator::valuesReceived, &view,
            &PowerWavelength::sensorDefsReceived);
    QCustomPlot *plot = view.tracer()->plot;

    // Sensor items are made before the curves on each tick, so the ones of
    // a first delivery stay hidden until the tick after.
    QTRY_VERIFY_WITH_TIMEOUT(!view.getChannels().isEmpty() && !view.getSensorsDefs().isEmpty()
                                     && plot->graphCount() == view.getChannels().size(),
                             30000);
    // All bands exist within 5 s of the first curves, yet none is shown while the intervals button
    // is unchecked.
    QTRY_COMPARE_WITH_TIMEOUT(sensorBands(plot, false), demoSensors, 5000);
    QCOMPARE(sensorBands(plot, true), 0);

    // Checking select-all and intervals shows every band at once, without waiting for another
    // tick.
    view.findChild<QToolButton *>("toolButtonSelectAll")->setChecked(true);
    view.findChild<QToolButton *>("toolButtonIntervals")->setChecked(true);
    QCOMPARE(sensorBands(plot, true), demoSensors);
    QCOMPARE(view.selectedChannels().size(), view.getChannels().size());

    // The curves keep drawing the newest spectra, one container per channel.
    const int ticks = raw.count();
    // Waits for three more redrawTraces emissions past the count taken before it, so the checks
    // below see curves drawn after the selection.
    QTRY_VERIFY_WITH_TIMEOUT(raw.count() >= ticks + 3, 5000);
    // Compares buffer addresses: the graph must share the channel's point storage rather than hold
    // its own copy.
    QTRY_VERIFY_WITH_TIMEOUT(
            plot->graph(0)->data().data() == view.getChannels().at(0).points.data(), 5000);
    // Each curve must carry more than 2000 points, which a full spectrum gives.
    for (int i = 0; i < plot->graphCount(); ++i)
        QVERIFY(plot->graph(i)->data()->size() > 2000);
    // Items do not pile up across ticks: two items plus nine per sensor, 2 + 12 * 9 = 110.
    QCOMPARE(plot->itemCount(), 2 + demoSensors * itemsPerSensor);
    QCOMPARE(sensorBands(plot, true), demoSensors);
    // Stopped and destroyed before the error check, so no delivery reaches the view while it is
    // torn down at scope end.
    interrogator->stop();
    interrogator.reset();
    QCOMPARE(errors.count(), 0);
}

// The main window deletes the view at every start while the previous
// acquisition may still deliver; the sanitizers watch the rest.
void TestPowerWavelengthFeed::viewDeletedMidFeed()
{
    // QPointer tracks the view, so the check after delete can see it nulled.
    QPointer<PowerWavelength> view = new PowerWavelength;
    view->show();
    startFeed();
    connect(interrogator.get(), &Interrogator::rawDataReceived, view.data(),
            &PowerWavelength::channelsReceived);
    connect(interrogator.get(), &Interrogator::valuesReceived, view.data(),
            &PowerWavelength::sensorDefsReceived);
    // Both toggles are on, so the view is deleted with these displays active.
    view->findChild<QToolButton *>("toolButtonIntervals")->setChecked(true);
    view->findChild<QToolButton *>("toolButtonPeaksInfo")->setChecked(true);
    QTRY_VERIFY_WITH_TIMEOUT(view->tracer()->plot->graphCount() > 0
                                     && sensorBands(view->tracer()->plot, false) == demoSensors,
                             30000);
    // Qt drops the connections of a destroyed receiver; the 600 ms wait below lets the
    // interrogator keep delivering after the view is gone.
    delete view;
    QVERIFY(view.isNull());
    QTest::qWait(600);
    interrogator->stop();
    interrogator.reset();
}

VARNEX_WIDGET_TEST_MAIN(TestPowerWavelengthFeed)
#include "tst_powerwavelengthfeed.moc"
