/*
 * Tests ModbusDataReader and ModbusDeviceBuilder against a scripted Modbus server run by
 * ScriptedPeer from modbusinterrogator.py. The server is seeded with text "set" commands and later
 * asked for the requests it received. Peak wavelengths sit in single-precision register pairs, one
 * block per channel, starting at address 1001 with a stride given by the device type's layout. The
 * tests cover decoding, filtering and ordering of peaks, the order and pacing of block requests, a
 * failing channel, and reconnects. cleanup() deletes the configuration database and the settings
 * file so each case starts clean.
 */
#include "acquisition/dataengineering.h"
#include "acquisition/devicestarter.h"
#include "acquisition/modbus/modbusdatareader.h"
#include "acquisition/modbus/modbusdevicebuilder.h"
#include "acquisition/spectruminverter.h"
#include "acquisition/switches/continuousdataagregator.h"
#include "app/apppaths.h"
#include "config/dbconfigprovider.h"
#include "peerreaderfixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <qcustomplot.h>

#include <cstring>
#include <limits>
#include <memory>

namespace {

constexpr int waitMs = 10000;
// The exact log lines the reader emits when it loses the connection and when it regains it.
const QString lossLine = QStringLiteral("Потеряно соединение с прибором.");
const QString backLine = QStringLiteral("Повторное соединение с прибором установлено.");

using Registers = QVector<quint16>;
using Wavelengths = QVector<double>;

// The register pair of one single-precision value, low half first.
Registers pair(float nm)
{
    // memcpy copies the float's bit pattern without breaking aliasing rules; the low 16 bits go
    // into the first register and the high 16 bits into the second.
    quint32 bits = 0;
    std::memcpy(&bits, &nm, sizeof bits);
    return {quint16(bits & 0xffff), quint16(bits >> 16)};
}

Registers pairs(std::initializer_list<float> values)
{
    Registers all;
    for (float v : values)
        all += pair(v);
    return all;
}

// Builds the peer's text command, for example setCommand(1001, {1, 2}) gives "set 1001 1 2".
QByteArray setCommand(int address, const Registers &values)
{
    QByteArray line = "set " + QByteArray::number(address);
    for (quint16 v : values)
        line += ' ' + QByteArray::number(v);
    return line;
}

// The peer logs requests as colon-separated fields with the address third, so "1:4:1001:60" gives
// 1001; a shorter line gives 0.
int requestedAddress(const QByteArray &request)
{
    return request.split(':').value(2).toInt();
}

std::unique_ptr<ModbusDataReader> makeReader(quint16 port, DeviceType type, int channelCount,
                                             quint16 rate)
{
    // Channel k gets id 100 + k, which the assertions on intChannelId rely on.
    QVector<int> ids;
    for (int k = 0; k < channelCount; ++k)
        ids.append(100 + k);
    auto reader
            = std::make_unique<ModbusDataReader>(QHostAddress::LocalHost, 1, 2, rate, type, ids,
                                                 SearchParamsVector(), QByteArray(), QByteArray());
    // The port is set after construction, replacing whatever the constructor would otherwise use.
    reader->setModbusPort(port);
    return reader;
}

} // namespace

class tst_ModbusDataReader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void builder_data();
    void builder();
    void firstPassRequests_data();
    void firstPassRequests();
    void values_data();
    void values();
    void emissionPeriod_data();
    void emissionPeriod();
    void exceptionOnOneChannel();
    void serverRestartResumesPolling();
    void stopEndsRetries();
};

void tst_ModbusDataReader::initTestCase()
{
    qRegisterMetaType<ChannelsVector>("ChannelsVector");
    qRegisterMetaType<SensorDefVector>("SensorDefVector");
}

void tst_ModbusDataReader::cleanup()
{
    ConfigFixture::closeDefaultConnection();
    QFile::remove(QStringLiteral("config.sqlite"));
    QFile::remove(settingsFilePath());
}

void tst_ModbusDataReader::builder_data()
{
    QTest::addColumn<bool>("withSwitch");
    QTest::newRow("no switch: the reader itself") << false;
    QTest::newRow("switches: the multiplexer") << true;
}

void tst_ModbusDataReader::builder()
{
    QFETCH(bool, withSwitch);
    ConfigFixture db("config.sqlite");
    // The device has two channels, with a switch only in the "switches" row.
    const int version = addPeerDeviceVersion(db, "Modbus 100Hz", 2, withSwitch);
    QVERIFY2(db.error().isEmpty(), qPrintable(db.error()));
    QVERIFY(ConfigFixture::openDefaultConnection("config.sqlite"));
    DbConfigProvider provider(version);
    QVERIFY(provider.isValid());

    // The 1000 given to the builder reappears as the multiplexer's settlingMs.
    ModbusDeviceBuilder builder(&provider, 1000);
    std::unique_ptr<DataReader> reader(builder.buildReader());
    QVERIFY(reader);
    if (withSwitch) {
        auto *mux = qobject_cast<ContinuousDataAgregator *>(reader.get());
        QVERIFY(mux);
        QVERIFY(qobject_cast<ModbusDataReader *>(mux->wrappedReader()));
        QCOMPARE(mux->settlingMs(), 1000);
    } else {
        QVERIFY(qobject_cast<ModbusDataReader *>(reader.get()));
    }
    std::unique_ptr<DataEngineering> chain(builder.buildEngineering());
    QVERIFY(chain);
    QCOMPARE(chain->chainMode(), int(DataEngineering::SensorChain));
    // A Modbus device has neither a starter nor an inverter.
    QVERIFY(!std::unique_ptr<DeviceStarter>(builder.buildStarter()));
    QVERIFY(!std::unique_ptr<SpectrumInverter>(builder.buildInverter()));

    // A provider for a version that does not exist gives no reader and no chain.
    DbConfigProvider invalid(999);
    ModbusDeviceBuilder none(&invalid, 1000);
    QVERIFY(!none.buildReader());
    QVERIFY(!none.buildEngineering());
}

void tst_ModbusDataReader::firstPassRequests_data()
{
    QTest::addColumn<QString>("typeName");
    QTest::addColumn<int>("stride");
    QTest::addColumn<int>("count");
    // The expected request is "1:4:<address>:<count>". 1Hz blocks are 256 registers apart and 60
    // registers are read; 100Hz blocks are 80 apart and 80 are read.
    QTest::newRow("Modbus 1Hz") << "Modbus 1Hz" << 256 << 60;
    QTest::newRow("Modbus 100Hz") << "Modbus 100Hz" << 80 << 80;
}

// Through the builder: the port comes from the settings file, not from the
// device record.
void tst_ModbusDataReader::firstPassRequests()
{
    QFETCH(QString, typeName);
    QFETCH(int, stride);
    QFETCH(int, count);
    ScriptedPeer peer("modbusinterrogator.py");
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    // The temporary QSettings is destroyed at the end of the statement, which writes the port to
    // the file before the builder reads it.
    QSettings(settingsFilePath(), QSettings::IniFormat)
            .setValue("/auxiliary/modbus_interrogator_port", peer.port());

    ConfigFixture db("config.sqlite");
    const int version = addPeerDeviceVersion(db, typeName, 3, false);
    QVERIFY(ConfigFixture::openDefaultConnection("config.sqlite"));
    DbConfigProvider provider(version);
    QVERIFY(provider.isValid());
    std::unique_ptr<DataReader> reader(ModbusDeviceBuilder(&provider, 100).buildReader());
    QSignalSpy sensors(reader.get(), &DataReader::getSensors);
    reader->restart();
    // The first getSensors means at least one full pass has gone out.
    QVERIFY(sensors.wait(waitMs));
    reader->stop();

    const QList<QByteArray> seen = peerRequests(peer);
    QVERIFY(seen.size() >= 3);
    // The first three requests cover channels 0 to 2 in order; for 1Hz these are addresses 1001,
    // 1257 and 1513.
    for (int k = 0; k < 3; ++k)
        QCOMPARE(seen.at(k), QString("1:4:%1:%2").arg(1001 + stride * k).arg(count).toLatin1());
}

void tst_ModbusDataReader::values_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<Registers>("block0");
    QTest::addColumn<Wavelengths>("expected"); // channel 0's peaks, in order

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const int t7 = DeviceModbus1Hz;
    const int t8 = DeviceModbus100Hz;
    // Decoding takes the low half first: pair() stores 1550.25 in that order, and it must decode
    // unchanged.
    QTest::newRow("low half first") << t7 << pair(1550.25f) << Wavelengths{1550.25};
    QTest::newRow("single precision kept as it is")
            << t7 << pair(1550.1f) << Wavelengths{double(1550.1f)};
    // Values exactly at 1500 and 1600 are dropped, while values just inside are kept.
    QTest::newRow("band limits excluded") << t7 << pairs({1500.0f, 1600.0f, 1500.0002f, 1599.99f})
                                          << Wavelengths{double(1500.0002f), double(1599.99f)};
    // NaN and both infinities are discarded; only the finite value survives.
    QTest::newRow("not a number and infinities dropped")
            << t7 << pairs({nan, inf, -inf, 1520.5f}) << Wavelengths{1520.5};
    // Peaks come out sorted in ascending order, whatever the order of the registers.
    QTest::newRow("ascending") << t7 << pairs({1580.0f, 1510.0f, 1545.0f})
                               << Wavelengths{1510.0, 1545.0, 1580.0};
    // Sixty zero registers give no peak, and the channel then has no raw record at all.
    QTest::newRow("all zero: no record for the channel") << t7 << Registers(60, 0) << Wavelengths{};
    // 58 zeros and then one pair put the value in the 30th pair, the last of a 60-register type-7
    // block.
    Registers last(58, 0);
    last += pair(1555.5f);
    QTest::newRow("type 7: the thirtieth pair") << t7 << last << Wavelengths{1555.5};
    const Registers decoys = pairs({1530.0f, 1560.0f, 1540.0f, 1570.0f});
    QTest::newRow("type 7 reads every pair")
            << t7 << decoys << Wavelengths{1530.0, 1540.0, 1560.0, 1570.0};
    // For type 8, only 1530 and 1540 of the four decoys are taken; the pairs at registers 2-3 and
    // 6-7 are skipped.
    QTest::newRow("type 8: registers 2-3 never read")
            << t8 << decoys << Wavelengths{1530.0, 1540.0};
}

void tst_ModbusDataReader::values()
{
    QFETCH(int, type);
    QFETCH(Registers, block0);
    QFETCH(Wavelengths, expected);
    ScriptedPeer peer("modbusinterrogator.py");
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    // The stride is taken from the type's layout, so channel 1's block lands right after block 0
    // for either type.
    const int stride = ModbusDataReader::layoutOf(DeviceType(type)).blockStride;
    QCOMPARE(peer.ask(setCommand(1001, block0)), "ok");
    // Channel 1 always holds 1575, so it always has a record even when channel 0 decodes nothing.
    QCOMPARE(peer.ask(setCommand(1001 + stride, pair(1575.0f))), "ok");

    auto reader = makeReader(peer.port(), DeviceType(type), 2, 10);
    QSignalSpy sensors(reader.get(), &DataReader::getSensors);
    QSignalSpy raw(reader.get(), &DataReader::getRawSensors);
    reader->restart();
    QVERIFY(raw.wait(waitMs));

    const auto channels = raw.first().first().value<ChannelsVector>();
    const auto peaks = sensors.first().first().value<SensorDefVector>();
    // When channel 0 yields no peaks, its record is missing and only channel 1's remains.
    QCOMPARE(channels.size(), expected.isEmpty() ? 1 : 2);
    QCOMPARE(channels.last().intChannelId, 101);
    QCOMPARE(pointKeys(channels.last()), Wavelengths{1575.0});
    Wavelengths found;
    for (const SensorDef &peak : peaks) {
        // Every decoded peak carries power 4100 and status Found, and the raw points use the same
        // power.
        QCOMPARE(peak.power, 4100.0);
        QCOMPARE(peak.status, int(SensorDef::Found));
        if (peak.intChannelId == 100)
            found.append(peak.wavelength);
    }
    QCOMPARE(found, expected);
    if (!expected.isEmpty()) {
        QCOMPARE(channels.first().intChannelId, 100);
        QCOMPARE(pointKeys(channels.first()), expected);
        QCOMPARE(channels.first().points->constBegin()->value, 4100.0);
    }
}

void tst_ModbusDataReader::emissionPeriod_data()
{
    QTest::addColumn<int>("rateMs");
    QTest::addColumn<int>("channelCount");
    // The first row has a 1 ms period, shorter than a pass over 8 channels; the second has a 300
    // ms period, longer than a pass over 2 channels.
    QTest::newRow("period shorter than a pass") << 1 << 8;
    QTest::newRow("period longer than a pass") << 300 << 2;
}

// Every emission holds exactly one whole pass, and no pass starts before the
// previous one was emitted: past the last channel only the block beyond it
// is asked until the period is over.
void tst_ModbusDataReader::emissionPeriod()
{
    QFETCH(int, rateMs);
    QFETCH(int, channelCount);
    ScriptedPeer peer("modbusinterrogator.py");
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    // One peak per channel, so every block decodes to a value.
    for (int k = 0; k < channelCount; ++k)
        QCOMPARE(peer.ask(setCommand(1001 + 256 * k, pair(1510.0f + k))), "ok");

    auto reader = makeReader(peer.port(), DeviceModbus1Hz, channelCount, quint16(rateMs));
    QSignalSpy raw(reader.get(), &DataReader::getRawSensors);
    QVector<qint64> emittedAtMs;
    QElapsedTimer clock;
    clock.start();
    connect(reader.get(), &DataReader::getRawSensors, this,
            [&emittedAtMs, &clock] { emittedAtMs.append(clock.elapsed()); });
    reader->restart();
    QTRY_VERIFY_WITH_TIMEOUT(raw.size() >= 4, waitMs);
    reader->stop();

    // Every emission holds all channels, meaning one whole pass.
    for (const QList<QVariant> &emission : raw)
        QCOMPARE(emission.first().value<ChannelsVector>().size(), channelCount);
    // The address just past the last block; for 2 channels this is 1001 + 512 = 1513.
    const int pastLast = 1001 + 256 * channelCount;
    const QList<QByteArray> seen = peerRequests(peer);
    int passes = 0;
    int pastLastCount = 0;
    for (int i = 0; i < seen.size(); ++i) {
        const int address = requestedAddress(seen.at(i));
        // The first request is treated as if it followed pastLast, so it must be either 1001 or
        // pastLast.
        const int previous = i > 0 ? requestedAddress(seen.at(i - 1)) : pastLast;
        if (address == 1001)
            ++passes;
        if (address == pastLast)
            ++pastLastCount;
        // After the last channel, only the block beyond it or a new pass.
        if (previous == pastLast || previous == pastLast - 256)
            QVERIFY2(address == 1001 || address == pastLast, seen.at(i).constData());
        else
            QCOMPARE(address, previous + 256);
    }
    // The pass cut by stop() is the one not emitted.
    QVERIFY(passes == raw.size() || passes == raw.size() + 1);
    // With a long period, idle polls of pastLast fill each wait and outnumber the emissions, and
    // successive emissions must be at least half the period apart.
    if (rateMs > 100) {
        QVERIFY(pastLastCount > raw.size());
        for (int i = 1; i < emittedAtMs.size(); ++i)
            QVERIFY(emittedAtMs.at(i) - emittedAtMs.at(i - 1) >= rateMs / 2);
    } else {
        // Ready passes wait for no tick.
        QVERIFY(pastLastCount < raw.size());
    }
}

void tst_ModbusDataReader::exceptionOnOneChannel()
{
    ScriptedPeer peer("modbusinterrogator.py");
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    for (int k = 0; k < 3; ++k)
        QCOMPARE(peer.ask(setCommand(1001 + 256 * k, pair(1520.0f + k))), "ok");
    // 1257 is channel 1's block address. Failing it leaves emissions holding only channels 100 and
    // 102.
    QCOMPARE(peer.ask("fail 1257"), "ok");

    auto reader = makeReader(peer.port(), DeviceModbus1Hz, 3, 10);
    QSignalSpy raw(reader.get(), &DataReader::getRawSensors);
    QSignalSpy sensors(reader.get(), &DataReader::getSensors);
    reader->restart();
    QTRY_VERIFY_WITH_TIMEOUT(raw.size() >= 2, waitMs);

    for (const QList<QVariant> &emission : raw) {
        const auto channels = emission.first().value<ChannelsVector>();
        QCOMPARE(channels.size(), 2);
        QCOMPARE(channels.at(0).intChannelId, 100);
        QCOMPARE(channels.at(1).intChannelId, 102);
        QCOMPARE(pointKeys(channels.at(1)), Wavelengths{1522.0});
    }
    // The failing channel is missing from the peak list too, leaving two peaks.
    QCOMPARE(sensors.first().first().value<SensorDefVector>().size(), 2);
}

// The server dies and comes back on its port: one line for the loss, one for
// the return, polling again from channel 0 with one request in flight, even
// after a second restart() on the first connection.
void tst_ModbusDataReader::serverRestartResumesPolling()
{
    // The peer is held by pointer so it can be killed and then replaced on the same port.
    auto peer = std::make_unique<ScriptedPeer>("modbusinterrogator.py");
    QVERIFY2(peer->start(), qPrintable(peer->errorString()));
    const quint16 port = peer->port();
    auto reader = makeReader(port, DeviceModbus1Hz, 3, 20);
    // A short reconnect delay lets several retries fit inside the test's waits.
    reader->setReconnectDelayMs(200);
    QSignalSpy raw(reader.get(), &DataReader::getRawSensors);
    QSignalSpy log(reader.get(), &DataReader::logMessage);
    QSignalSpy stopped(reader.get(), &DataReader::stopped);
    reader->restart();
    QVERIFY(raw.wait(waitMs));
    // A second restart() while the first connection is still alive.
    reader->restart();
    QVERIFY(raw.wait(waitMs));

    peer->kill();
    QTRY_COMPARE_WITH_TIMEOUT(log.size(), 1, waitMs);
    QCOMPARE(log.first().first().toString(), lossLine);
    QTest::qWait(700); // a few refused retries, said no more
    QCOMPARE(log.size(), 1);

    peer = std::make_unique<ScriptedPeer>("modbusinterrogator.py");
    // Restarting on the old port lets the reader's pending retries find the server again.
    QVERIFY2(peer->start(port), qPrintable(peer->errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(log.size(), 2, waitMs);
    QCOMPARE(log.last().first().toString(), backLine);
    const int before = raw.size();
    QTRY_VERIFY_WITH_TIMEOUT(raw.size() >= before + 3, waitMs);
    QCOMPARE(stopped.size(), 0);

    // Only requests made to the new server count, so polling must start again at channel 0.
    const QList<QByteArray> seen = peerRequests(*peer);
    QVERIFY(seen.size() > 6);
    QCOMPARE(requestedAddress(seen.first()), 1001);
    for (int i = 1; i < seen.size(); ++i) {
        const int address = requestedAddress(seen.at(i));
        // A repeated address other than pastLast would mean two requests in flight; pastLast
        // itself may repeat as idle polling.
        const bool pastLast = address == 1001 + 3 * 256;
        QVERIFY2(pastLast || address != requestedAddress(seen.at(i - 1)), "two in flight");
    }
    reader->stop();
    // stopped(true) has already been emitted by the time stop() returns.
    QCOMPARE(stopped.size(), 1);
    QCOMPARE(stopped.first().first().toBool(), true);
}

void tst_ModbusDataReader::stopEndsRetries()
{
    // Nothing is listening on this port, so the first connect fails and logs the loss line.
    const quint16 port = unusedPort();
    auto reader = makeReader(port, DeviceModbus1Hz, 2, 20);
    reader->setReconnectDelayMs(100);
    QSignalSpy log(reader.get(), &DataReader::logMessage);
    QSignalSpy stopped(reader.get(), &DataReader::stopped);
    reader->restart();
    QTRY_COMPARE_WITH_TIMEOUT(log.size(), 1, waitMs);
    QCOMPARE(log.first().first().toString(), lossLine);
    // Each stop() emits stopped, even on a reader that is already stopped.
    reader->stop();
    reader->stop();
    QCOMPARE(stopped.size(), 2);

    ScriptedPeer peer("modbusinterrogator.py");
    QVERIFY2(peer.start(port), qPrintable(peer.errorString()));
    QTest::qWait(500);
    // After stop() no retry reaches the new server: it has seen no requests, and no reconnect line
    // was logged.
    QCOMPARE(peer.ask("count"), "0");
    QCOMPARE(log.size(), 1);
}

QTEST_GUILESS_MAIN(tst_ModbusDataReader)
#include "tst_modbusdatareader.moc"
