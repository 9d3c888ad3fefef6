/*
 * Tests the device builders against a configuration that a ConfigFixture writes into SQLite for
 * each test. makeVersion stores one version with a two-channel device, an optional three-position
 * switch on the second channel and one linear sensor on the first, and makeBuilder turns a kind
 * string into one of six builder classes. readers checks which reader class, engineering chain
 * mode and inverter each builder gives, with and without switches. The other tests check the
 * agregated skip time setting, the channel choice of the as-static builder, and a full
 * Interrogator run against FakeInterrogator TCP servers. init and cleanup rebuild the fixture and
 * delete the settings file around every test, so no state carries over between rows.
 */
#include "acquisition/continuousdatareader.h"
#include "acquisition/dataengineering.h"
#include "acquisition/dynamic/continuouswaveasstaticdatareader.h"
#include "acquisition/dynamic/dynamicdevicebuilder.h"
#include "acquisition/dynamic/dynwaveasstaticdevicebuilder.h"
#include "acquisition/dynamic/dynwavedevicebuilder.h"
#include "acquisition/dynamic/dynwavedevicestarter.h"
#include "acquisition/interrogator.h"
#include "acquisition/olderstaticdevicebuilder.h"
#include "acquisition/spectruminverter.h"
#include "acquisition/staticdevicebuilder.h"
#include "acquisition/switches/continuousdataagregator.h"
#include "acquisition/testdynwaveasstaticdevicebuilder.h"
#include "app/apppaths.h"
#include "config/dbconfigprovider.h"
#include "configfixture.h"
#include "tests/peers/fakeinterrogator.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <qcustomplot.h>

#include <memory>

namespace {

// Upper bound for the first rawDataReceived signal in acquisitionOnFakes.
constexpr int waitMs = 20000;

// Any kind not matched below, including the "emulator" rows of the data tables, falls through to
// TestDynwaveAsStaticDeviceBuilder. value reaches only the dynamic builders: asStaticChannel
// passes the channel through it, and acquisitionOnFakes passes 9, which its WaveDynamic row
// expects back as ":ACQU:CONF:RATE:9".
std::unique_ptr<DeviceBuilder> makeBuilder(const QString &kind, const ConfigProvider *provider,
                                           int value)
{
    if (kind == QLatin1String("Static"))
        return std::make_unique<StaticDeviceBuilder>(provider);
    if (kind == QLatin1String("OlderStatic"))
        return std::make_unique<OlderStaticDeviceBuilder>(provider);
    if (kind == QLatin1String("Dynamic"))
        return std::make_unique<DynamicDeviceBuilder>(provider, value);
    if (kind == QLatin1String("WaveDynamic"))
        return std::make_unique<DynWaveDeviceBuilder>(provider, value);
    if (kind == QLatin1String("as static"))
        return std::make_unique<DynWaveAsStaticDeviceBuilder>(provider, value);
    return std::make_unique<TestDynwaveAsStaticDeviceBuilder>(1, provider, value);
}

} // namespace

class tst_DynamicBuilders : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void readers_data();
    void readers();
    void settlingTimeFromSettings();
    void asStaticChannel_data();
    void asStaticChannel();
    void acquisitionOnFakes_data();
    void acquisitionOnFakes();

private:
    // A device of `typeName` with two channels; a switch of 3 positions on
    // the second when `withSwitch`.
    int makeVersion(const QString &typeName, bool withSwitch, quint16 port = 3500,
                    quint16 auxPort = 3501);

    // Recreated in init and destroyed in cleanup, so each data row gets its own database.
    std::unique_ptr<ConfigFixture> db;
};

void tst_DynamicBuilders::initTestCase()
{
    qRegisterMetaType<ChannelsVector>("ChannelsVector");
    qRegisterMetaType<SensorDefVector>("SensorDefVector");
}

void tst_DynamicBuilders::init()
{
    db = std::make_unique<ConfigFixture>("config.sqlite");
}

void tst_DynamicBuilders::cleanup()
{
    // The default connection is closed before the fixture goes away, and removing the settings
    // file stops a stored skip time from reaching the next row.
    ConfigFixture::closeDefaultConnection();
    db.reset();
    QFile::remove(settingsFilePath());
}

int tst_DynamicBuilders::makeVersion(const QString &typeName, bool withSwitch, quint16 port,
                                     quint16 auxPort)
{
    const int version = db->addVersion();
    // Two channels are needed because the switch below goes on channels.at(1).
    const int device = db->addDevice(version, typeName, 2, "127.0.0.1", port, auxPort);
    const QVector<int> channels = db->intChannelIds(device);
    if (withSwitch)
        db->addSwitch(version, device, channels.at(1), 3, "TCP", "127.0.0.1:1");
    // Sensor "A" watches a 1529 to 1531 nm window on the first channel.
    db->addLinearSensors(version, {{"A", channels.at(0), 1529.0, 1531.0}});
    return version;
}

void tst_DynamicBuilders::readers_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("typeName");
    QTest::addColumn<bool>("withSwitch");
    QTest::addColumn<QString>("reader"); // empty: none, and the builder says why
    QTest::addColumn<int>("chain");

    // Static kinds are expected to run the full chain and the plain dynamic kinds only the sensor
    // chain, while both as-static kinds are expected to run the full chain.
    const int full = DataEngineering::FullChain;
    const int sensor = DataEngineering::SensorChain;
    // Every kind is listed twice: with a switch, the continuous builders wrap their reader in a
    // ContinuousDataAgregator, while the as-static kinds are expected to give no reader at all.
    for (bool sw : {false, true}) {
        const char *suffix = sw ? ", switches" : "";
        const QString wrapped = sw ? QStringLiteral("ContinuousDataAgregator")
                                   : QStringLiteral("ContinuousDataReader");
        QTest::addRow("Static%s", suffix) << "Static"
                                          << "Static" << sw << wrapped << full;
        QTest::addRow("OlderStatic%s", suffix) << "OlderStatic"
                                               << "OlderStatic" << sw << wrapped << full;
        QTest::addRow("Dynamic%s", suffix) << "Dynamic"
                                           << "Dynamic" << sw << wrapped << sensor;
        QTest::addRow("WaveDynamic%s", suffix) << "WaveDynamic"
                                               << "WaveDynamic" << sw << wrapped << sensor;
        QTest::addRow("as static%s", suffix)
                << "as static"
                << "WaveDynamic" << sw
                << (sw ? QString() : QStringLiteral("ContinuousWaveAsStaticDataReader")) << full;
        QTest::addRow("emulator as static%s", suffix)
                << "emulator"
                << "WaveDynamic" << sw
                << (sw ? QString() : QStringLiteral("TestDynwaveAsStaticDataGenerator")) << full;
    }
}

void tst_DynamicBuilders::readers()
{
    QFETCH(QString, kind);
    QFETCH(QString, typeName);
    QFETCH(bool, withSwitch);
    QFETCH(QString, reader);

    const int version = makeVersion(typeName, withSwitch);
    // The fixture records SQL failures instead of failing the test itself, so the error text is
    // checked here.
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    QVERIFY(ConfigFixture::openDefaultConnection("config.sqlite"));
    DbConfigProvider provider(version);
    QVERIFY(provider.isValid());
    auto builder = makeBuilder(kind, &provider, 0);
    QSignalSpy errors(builder.get(), &DeviceBuilder::errorMessage);

    std::unique_ptr<DataReader> built(builder->buildReader());
    // An empty class name in the row means the builder must refuse with exactly one errorMessage
    // that mentions switches.
    if (reader.isEmpty()) {
        QVERIFY(!built);
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors.first().first().toString().contains("switches"));
    } else {
        QVERIFY(built);
        // Comparing the metaObject class name checks the exact subclass, not only a shared base
        // class.
        QCOMPARE(built->metaObject()->className(), reader.toLatin1());
        QCOMPARE(errors.size(), 0);
    }
    // An aggregator must wrap a ContinuousDataReader that it owns as a Qt child, with 3 positions
    // matching the switch made in makeVersion.
    if (auto *mux = qobject_cast<ContinuousDataAgregator *>(built.get())) {
        QVERIFY(qobject_cast<ContinuousDataReader *>(mux->wrappedReader()));
        QCOMPARE(mux->wrappedReader()->parent(), mux);
        QCOMPARE(mux->positions(), 3);
    }
    std::unique_ptr<DataEngineering> chain(builder->buildEngineering());
    QVERIFY(chain);
    QTEST(chain->chainMode(), "chain");
    std::unique_ptr<SpectrumInverter> inverter(builder->buildInverter());
    // An inverter must be built exactly when the chain is FullChain, and must be absent for the
    // sensor chain.
    QCOMPARE(bool(inverter), chain->chainMode() == DataEngineering::FullChain);

    // This test creates no version 999, so the provider is invalid and both build calls must
    // return null.
    DbConfigProvider invalid(999);
    auto none = makeBuilder(kind, &invalid, 0);
    QVERIFY(!none->buildReader());
    QVERIFY(!none->buildEngineering());
}

void tst_DynamicBuilders::settlingTimeFromSettings()
{
    // The switch is needed here because only a ContinuousDataAgregator has a settling time to
    // check.
    const int version = makeVersion("Dynamic", true);
    QVERIFY(ConfigFixture::openDefaultConnection("config.sqlite"));
    DbConfigProvider provider(version);
    DynamicDeviceBuilder builder(&provider, 0);
    // Three cases in order: no key gives the default of 1000 ms, 250 gives 250, and -40 is clamped
    // to 0. The key is never cleared, but later iterations overwrite it.
    for (const QVariant &stored : {QVariant(), QVariant(250), QVariant(-40)}) {
        {
            QSettings settings(settingsFilePath(), QSettings::IniFormat);
            if (stored.isValid())
                settings.setValue(QStringLiteral("/core/agregated_skip_time"), stored);
        }
        // The reader is built after the settings scope has closed, so the value just written is
        // the one read.
        std::unique_ptr<DataReader> reader(builder.buildReader());
        auto *mux = qobject_cast<ContinuousDataAgregator *>(reader.get());
        QVERIFY(mux);
        QCOMPARE(mux->settlingMs(), stored.isValid() ? std::max(stored.toInt(), 0) : 1000);
    }
}

void tst_DynamicBuilders::asStaticChannel_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("selected");
    QTest::newRow("first") << 0 << 0;
    QTest::newRow("second") << 1 << 1;
    // The device has only channels 0 and 1, so channel 7 selects nothing (-1) but still appears in
    // the start command.
    QTest::newRow("unknown") << 7 << -1;
}

void tst_DynamicBuilders::asStaticChannel()
{
    QFETCH(int, channel);
    QFETCH(int, selected);
    const int version = makeVersion("WaveDynamic", false);
    QVERIFY(ConfigFixture::openDefaultConnection("config.sqlite"));
    DbConfigProvider provider(version);
    DynWaveAsStaticDeviceBuilder builder(&provider, channel);
    QSignalSpy errors(&builder, &DeviceBuilder::errorMessage);
    // The ignored warning must be registered before buildReader logs it, and QtTest fails the row
    // if it never comes.
    if (selected < 0)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("has no channel"));
    std::unique_ptr<DataReader> built(builder.buildReader());
    auto *reader = qobject_cast<ContinuousWaveAsStaticDataReader *>(built.get());
    QVERIFY(reader);
    QCOMPARE(reader->startCommand(), ":ACQU:OSAT:CONT:STAR:CHAN:" + QByteArray::number(channel));
    QCOMPARE(reader->selectedChannel(), selected);
    QCOMPARE(errors.size(), selected < 0 ? 1 : 0);
    std::unique_ptr<DeviceStarter> starter(builder.buildStarter());
    // The starter's rate is expected to be 50 whichever channel was asked for.
    QCOMPARE(qobject_cast<DynWaveDeviceStarter *>(starter.get())->acquisitionRate(), 50);
}

void tst_DynamicBuilders::acquisitionOnFakes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("replies");
    QTest::addColumn<QByteArray>("line"); // empty: the emulator makes the data
    QTest::addColumn<QByteArray>("rateCommand");

    // Starter (two channels), then the reader's stop and start.
    QTest::newRow("Dynamic, stream on the command port")
            << "Dynamic" << QStringList{":ACK*7", ":ACK:1", ":ACK*2"}
            << QByteArray(":1550.5:1540.25") << QByteArray();
    QTest::newRow("WaveDynamic, stream on the auxiliary port")
            << "WaveDynamic" << QStringList{":ACK*10", ":ACK:1", ":ACK*2"}
            << QByteArray(":1550.5:1540.25") << QByteArray(":ACQU:CONF:RATE:9\r\n");
    // With no line the streaming timer never starts, so any data must come from the emulator; only
    // the WaveDynamic command port is scripted with replies.
    QTest::newRow("emulator as static") << "emulator" << QStringList{":ACK*10", ":ACK:1"}
                                        << QByteArray() << QByteArray(":ACQU:CONF:RATE:50\r\n");
}

void tst_DynamicBuilders::acquisitionOnFakes()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, replies);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, rateCommand);

    // One fake server plays the command port and the other plays the auxiliary port; the Dynamic
    // kind streams on the command port.
    FakeInterrogator device(FakeInterrogator::Tcp);
    FakeInterrogator aux(FakeInterrogator::Tcp);
    QVERIFY(device.listen());
    QVERIFY(aux.listen());
    device.addReplies(replies);
    FakeInterrogator &stream = kind == QLatin1String("Dynamic") ? device : aux;

    const int version = makeVersion(kind == QLatin1String("Dynamic") ? "Dynamic" : "WaveDynamic",
                                    false, device.port(), aux.port());
    QVERIFY(ConfigFixture::openDefaultConnection("config.sqlite"));
    DbConfigProvider provider(version);
    QVERIFY(provider.isValid());
    auto builder = makeBuilder(kind, &provider, 9);
    Interrogator acquisition;
    acquisition.createDevice(builder.get(), false);
    builder.reset();
    QSignalSpy raw(&acquisition, &Interrogator::rawDataReceived);
    QSignalSpy stopped(&acquisition, &Interrogator::stopped);

    // The device streams once the silent data connection has come, after
    // one connection per command.
    int commands = 0;
    // A reply written "text*n" answers n commands and any other reply answers one. For the Dynamic
    // row, 7 + 1 + 2 gives 10, so streaming waits for an eleventh connection to the command port.
    // For the auxiliary port, before is 0, so its first connection is enough.
    for (const QString &entry : replies)
        commands += entry.contains('*') ? entry.section('*', 1).toInt() : 1;
    const int before = &stream == &device ? commands : 0;
    QTimer streaming;
    // Every 50 ms the line is resent, ending in CR LF, to every client once the data connection
    // exists, so a reader that connects late still gets data.
    connect(&streaming, &QTimer::timeout, this, [&] {
        if (stream.connectionCount() > before)
            stream.sendToAll(line + "\r\n");
    });
    if (!line.isEmpty())
        streaming.start(50);
    acquisition.start();
    // Only the first raw batch is needed; the 20 s limit covers the whole starter sequence.
    QVERIFY(raw.wait(waitMs));
    QCOMPARE(stopped.size(), 0);
    const ChannelsVector channels = raw.first().first().value<ChannelsVector>();
    QCOMPARE(channels.size(), 2);
    if (!line.isEmpty())
        QCOMPARE(channels.at(0).points->at(0)->key, 1550.5);
    if (!rateCommand.isEmpty())
        QVERIFY(device.received().contains(rateCommand));
}

QTEST_GUILESS_MAIN(tst_DynamicBuilders)
#include "tst_dynamicbuilders.moc"
