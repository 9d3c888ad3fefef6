/*
 * Runs the demo spectrum generator to write three spectrum files into a temporary directory, then
 * loads the demo SQL configuration into a fresh SQLite fixture. It builds an Interrogator from a
 * TestRestoringStaticDeviceBuilder that reads those files and runs it until at least four batches
 * of sensor values arrive. It then checks that each batch has 12 valid, finite sensors, each
 * inside its window, with temperature readings within 60 of zero. The settings file must be
 * cleared and written before the device is created, and the default connection must be open while
 * the provider reads.
 */
#include "acquisition/interrogator.h"
#include "acquisition/testrestoringstaticdevicebuilder.h"
#include "app/apppaths.h"
#include "config/dbconfigprovider.h"
#include "tests/config/configfixture.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

// The demo acquisition of the README's run command: the demo configuration
// with the spectrum files that the demo generator writes, replayed through
// the whole chain.
class tst_DemoReplay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void demoAcquisition();
};

void tst_DemoReplay::initTestCase()
{
    // Registering these types lets QSignalSpy store signal arguments of these types and lets
    // value<SensorDefVector>() below read them back.
    qRegisterMetaType<ChannelsVector>("ChannelsVector");
    qRegisterMetaType<SensorDefVector>("SensorDefVector");
}

void tst_DemoReplay::demoAcquisition()
{
    QTemporaryDir spectra;
    QVERIFY(spectra.isValid());
    QProcess generator;
    generator.start("/usr/bin/python3",
                    {VARNEX_DEMO_SPECTRA_SCRIPT, "--count", "3", spectra.path()});
    // Gives the script up to 60 s; a hung or slow generator fails the test here rather than later.
    QVERIFY(generator.waitForFinished(60000));
    QVERIFY2(generator.exitCode() == 0, generator.readAllStandardError().constData());
    // Exactly three files must exist, matching "--count 3", so the replay below cycles over a
    // known set.
    QCOMPARE(QDir(spectra.path()).entryList(QDir::Files).size(), 3);

    {
        // The scope makes QSettings write and go away before the interrogator reads the file, and
        // clear() drops keys left by earlier runs.
        QSettings settings(settingsFilePath(), QSettings::IniFormat);
        settings.clear();
        settings.setValue("/interrogator_emulation/delay", 10);
    }
    auto db = std::make_unique<ConfigFixture>("demo.sqlite");
    QString error;
    // The schema and demo rows are loaded through the fixture's own connection before the default
    // connection is opened for the provider.
    QVERIFY2(ConfigFixture::runSqlFile(db->connection(), ConfigFixture::demoSqlFilePath(), &error),
             qPrintable(error));
    QVERIFY(ConfigFixture::openDefaultConnection("demo.sqlite"));
    {
        DbConfigProvider provider(1);
        QVERIFY(provider.isValid());
        auto builder = std::make_unique<TestRestoringStaticDeviceBuilder>(&provider, spectra.path(),
                                                                          true, 200.0);
        Interrogator interrogator;
        interrogator.createDevice(builder.get(), true);
        // The builder is destroyed right after createDevice, so the device built from it must not
        // depend on it afterwards.
        builder.reset();
        QSignalSpy values(&interrogator, &Interrogator::valuesReceived);
        QSignalSpy errors(&interrogator, &Interrogator::errorMessage);
        interrogator.start();
        QTRY_VERIFY_WITH_TIMEOUT(values.count() >= 4, 30000); // past the first loop
        interrogator.stop();
        // Any errorMessage during the whole run, not only in the checked batches, fails the test.
        QCOMPARE(errors.count(), 0);

        for (const QList<QVariant> &arguments : values) {
            const auto sensors = arguments.at(0).value<SensorDefVector>();
            QCOMPARE(sensors.size(), 12);
            for (const SensorDef &sensor : sensors) {
                QVERIFY2(sensor.valid && sensor.status == 0, qPrintable(sensor.name));
                QVERIFY(std::isfinite(sensor.value));
                // Every grating stays inside its window, 1.5 nm either side.
                QVERIFY(sensor.wavelength > sensor.bottom && sensor.wavelength < sensor.top);
                // Temperatures: 100 degC/nm from 1530 nm, peaks within 0.55 nm.
                if (sensor.name.startsWith('T'))
                    QVERIFY2(qAbs(sensor.value) < 60.0, qPrintable(QString::number(sensor.value)));
            }
        }
    }
    // This runs after the provider's scope has closed, so nothing still queries the default
    // connection when it is closed.
    ConfigFixture::closeDefaultConnection();
}

QTEST_GUILESS_MAIN(tst_DemoReplay)
#include "tst_demoreplay.moc"
