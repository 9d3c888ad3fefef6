/*
 * Tests the Tarsk device start-up against a UDP emulator, and the Tarsk device builder against a
 * temporary SQLite configuration. startUp sets the emulator's gain behaviour with a text control
 * command and runs a TarskDeviceStarter until exactly one of deviceStarted or deviceAborted fires.
 * It then checks the three commands the emulator received and the port each one came from. builder
 * fills config.sqlite through ConfigFixture, opens it as the default connection for
 * DbConfigProvider and asks TarskDeviceBuilder for each of its products. cleanup closes that
 * connection before the fixture is released.
 */
#include "acquisition/dataengineering.h"
#include "acquisition/spectruminverter.h"
#include "acquisition/tarsk/tarskdatareader.h"
#include "acquisition/tarsk/tarskdevicebuilder.h"
#include "acquisition/tarsk/tarskdevicestarter.h"
#include "config/dbconfigprovider.h"
#include "configfixture.h"
#include "device/tarskcommands.h"
#include "tests/peers/tarskemulator.h"
#include "tests/widgettestmain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
constexpr int waitMs = 20000;
} // namespace

class tst_TarskDeviceStarter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void startUp_data();
    void startUp();
    void builder_data();
    void builder();

private:
    // Kept as a member so that cleanup can release it after closing the default connection. A
    // local would already be gone whenever a QVERIFY in builder returns early.
    std::unique_ptr<ConfigFixture> db;
};

void tst_TarskDeviceStarter::initTestCase()
{
    // QSignalSpy can record only arguments of registered types, and the signals spied on here
    // carry these vectors.
    qRegisterMetaType<ChannelsVector>("ChannelsVector");
    qRegisterMetaType<SensorDefVector>("SensorDefVector");
}

void tst_TarskDeviceStarter::cleanup()
{
    // The default connection is closed first and the fixture released second. In startUp rows db
    // is empty, so the reset does nothing.
    ConfigFixture::closeDefaultConnection();
    db.reset();
}

void tst_TarskDeviceStarter::startUp_data()
{
    // gain chooses how the emulator answers the gain read. started says whether deviceStarted,
    // rather than deviceAborted, is expected.
    QTest::addColumn<QByteArray>("gain");
    QTest::addColumn<bool>("started");

    QTest::newRow("reply of 120 bytes, prefix at 10") << QByteArray("full") << true;
    QTest::newRow("reply with 100 bytes from the prefix") << QByteArray("short") << false;
    QTest::newRow("no reply") << QByteArray("silent") << false;
}

void tst_TarskDeviceStarter::startUp()
{
    QFETCH(QByteArray, gain);
    QFETCH(bool, started);

    // The same free UDP port goes to the emulator and, as the third argument, to the starter. The
    // final loop expects every command to come from it.
    const quint16 aux = TarskEmulator::freeUdpPort();
    TarskEmulator device(aux);
    QVERIFY2(device.start(), qPrintable(device.errorString()));
    QVERIFY(device.control("gain " + gain));
    TarskDeviceStarter starter(device.address(), device.port(), aux, {0, 1}, {});
    QSignalSpy done(&starter, &DeviceStarter::deviceStarted);
    QSignalSpy aborted(&starter, &DeviceStarter::deviceAborted);
    QElapsedTimer clock;
    clock.start();
    starter.start();
    // Waits until either signal has fired; which one it was is checked next against the row.
    QTRY_COMPARE_WITH_TIMEOUT(done.size() + aborted.size(), 1, waitMs);
    QCOMPARE(done.size(), started ? 1 : 0);
    // 1900 rather than 2000 lets a 2000 ms coarse timer fire up to 5% early.
    if (!started) // only after the read's single 2000 ms wait
        QVERIFY(clock.elapsed() >= 1900);

    // Stop, gain set, gain read: in order, from the auxiliary port.
    const QList<TarskEmulator::Datagram> commands = device.received();
    // The count is three in every row: a short or missing gain reply adds no further command
    // before the check.
    QCOMPARE(commands.size(), 3);
    QCOMPARE(commands[0].bytes, TarskCommands::stopAcquisition());
    QCOMPARE(commands[1].bytes, TarskCommands::gainSet());
    QCOMPARE(commands[2].bytes, TarskCommands::gainRead());
    for (const TarskEmulator::Datagram &command : commands)
        QCOMPARE(command.sourcePort, aux);
}

void tst_TarskDeviceStarter::builder_data()
{
    QTest::addColumn<QString>("typeName");
    QTest::addColumn<bool>("withSwitch");

    QTest::newRow("EMU_5Hz") << "EMU_5Hz" << false;
    QTest::newRow("EMU_5Hz_LOG") << "EMU_5Hz_LOG" << false;
    QTest::newRow("EMU_5Hz, switch") << "EMU_5Hz" << true;
    QTest::newRow("EMU_5Hz_LOG, switch") << "EMU_5Hz_LOG" << true;
}

void tst_TarskDeviceStarter::builder()
{
    QFETCH(QString, typeName);
    QFETCH(bool, withSwitch);

    db = std::make_unique<ConfigFixture>("config.sqlite");
    const int version = db->addVersion();
    const int device = db->addDevice(version, typeName, 4, "127.0.0.1", 3500, 3501);
    const QVector<int> channels = db->intChannelIds(device);
    // The switch uses the third channel id, so the device needs at least three ids for at(2).
    if (withSwitch)
        db->addSwitch(version, device, channels.at(2), 3, "TCP", "127.0.0.1:1");
    db->addLinearSensors(version, {{"A", channels.at(0), 1529.0, 1531.0}});
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    QVERIFY(ConfigFixture::openDefaultConnection("config.sqlite"));
    DbConfigProvider provider(version);
    QVERIFY(provider.isValid());

    // The last argument is true only for the EMU_5Hz_LOG type name.
    TarskDeviceBuilder builder(&provider, {1, 2, 0, 0}, typeName.endsWith("LOG"));
    QSignalSpy errors(&builder, &DeviceBuilder::errorMessage);
    std::unique_ptr<DataReader> reader(builder.buildReader());
    // A switch refuses only the reader; the engineering chain, starter and inverter below are
    // still built.
    if (withSwitch) {
        // Checked before a reader exists, so none is made and lost.
        QVERIFY(!reader);
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors.first().first().toString().contains("switches"));
    } else {
        QVERIFY(qobject_cast<TarskDataReader *>(reader.get()));
        QCOMPARE(errors.size(), 0);
    }
    std::unique_ptr<DataEngineering> chain(builder.buildEngineering());
    QVERIFY(chain);
    QCOMPARE(chain->chainMode(), int(DataEngineering::FullChain));
    std::unique_ptr<DeviceStarter> starter(builder.buildStarter());
    QVERIFY(qobject_cast<TarskDeviceStarter *>(starter.get()));
    std::unique_ptr<SpectrumInverter> inverter(builder.buildInverter());
    QVERIFY(inverter);

    // Version 999 is never added, so this provider is invalid and refuses the reader and the
    // engineering chain. A null provider refuses the reader and the starter.
    DbConfigProvider invalid(999);
    TarskDeviceBuilder none(&invalid, {0}, false);
    QVERIFY(!none.buildReader());
    QVERIFY(!none.buildEngineering());
    TarskDeviceBuilder noProvider(nullptr, {0}, false);
    QVERIFY(!noProvider.buildReader());
    QVERIFY(!noProvider.buildStarter());
}

VARNEX_WIDGET_TEST_MAIN(tst_TarskDeviceStarter)
#include "tst_tarskdevicestarter.moc"
