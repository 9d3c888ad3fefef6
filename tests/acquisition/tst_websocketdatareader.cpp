/*
 * Tests WebSocketDataReader and WebSocketDeviceBuilder against ScriptedPeer running
 * websocketinterrogator.py, which the test drives through text commands such as send with hex
 * bytes, abort, close, announce and connections. Helpers build peak and spectrum messages byte by
 * byte in the layouts the reader decodes. They also compare decodeSpectrum bit for bit with
 * reference::decodeWebSocketSpectrum. The tests cover what the builder makes, the request sent
 * once per connection, conversion of both message kinds, size limits and throttled drop reports.
 * They also cover reconnection after a loss or a refused first attempt, giving up when the
 * handshake never completes, a stalled event loop, and stop during the reconnect wait.
 */
#include "acquisition/dataengineering.h"
#include "acquisition/devicestarter.h"
#include "acquisition/spectruminverter.h"
#include "acquisition/switches/continuousdataagregator.h"
#include "acquisition/websocket/websocketdatareader.h"
#include "acquisition/websocket/websocketdevicebuilder.h"
#include "app/apppaths.h"
#include "config/dbconfigprovider.h"
#include "peerreaderfixture.h"
#include "reference/websocketreference.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QThread>
#include <QtEndian>
#include <QtTest>

#include <qcustomplot.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int waitMs = 10000;
// Log lines compared word for word: connecting at restart, reconnecting before each retry and
// connected once the first connection opens. back follows a successful retry, loss follows a
// connection ending or an attempt being refused, and failed follows a first handshake that never
// completes.
const QString connectingLine = QStringLiteral("Попытка подключения к прибору.");
const QString reconnectingLine = QStringLiteral("Попытка повторного подключения к прибору.");
const QString connectedLine = QStringLiteral("Соединение с прибором установлено. Начат опрос.");
const QString backLine = QStringLiteral("Повторное соединение с прибором установлено.");
const QString lossLine = QStringLiteral("Потеряно соединение с прибором.");
const QString failedLine = QStringLiteral("Не удалось подключиться к прибору.");
// 160016 bytes, twice 80008, is the largest message read without closing the connection. One byte
// more is dropped with this line and the connection is closed.
const QString overLimitLine = QStringLiteral(
        "The instrument sent a message over 160016 bytes, longer than any it sends: the message "
        "was dropped and the connection closed.");

// 80008 is the 4-byte header plus 20001 samples of 4 bytes each.
QString wrongSizeLine(int bytes)
{
    return QStringLiteral("A spectrum message of %1 bytes was dropped: a spectrum message is "
                          "80008 bytes.")
            .arg(bytes);
}

// What becomes of a message the peer sends.
enum class Outcome { Converted, DroppedStreamGoesOn, DroppedReconnects };

using Wavelengths = QVector<double>;
// One peak record: presence byte and wavelength.
using Record = QPair<int, float>;
using Block = QVector<Record>;

// Builds a 4-byte zero header followed by one 360-byte block per channel, made of 18-byte records,
// 20 to a block. Each record holds the presence byte at byte 0 and the float's bits little-endian
// from byte 2, with the rest zero. For example, record 3 of block 1 starts at 4 + 360 + 54 = 418.
QByteArray peakMessage(const QVector<Block> &blocks)
{
    QByteArray message(4 + 360 * blocks.size(), '\0');
    for (int k = 0; k < blocks.size(); ++k) {
        for (int r = 0; r < blocks.at(k).size(); ++r) {
            char *record = message.data() + 4 + 360 * k + 18 * r;
            record[0] = char(blocks.at(k).at(r).first);
            quint32 bits = 0;
            // memcpy takes the float's bit pattern without converting the value, so NaN payloads
            // reach the message unchanged.
            std::memcpy(&bits, &blocks.at(k).at(r).second, sizeof bits);
            qToLittleEndian(bits, record + 2);
        }
    }
    return message;
}

// Sample i is the power -i / 1000 in single precision, big-endian.
QByteArray spectrumMessage(int bytes)
{
    QByteArray message(bytes, '\0');
    // Only whole samples are written. For 80007 bytes the loop stops at i = 20000, whose 4 bytes
    // would end at 80008, so samples 0 to 19999 are written and 3 zero bytes trail.
    for (int i = 0; 4 + 4 * i + 4 <= bytes; ++i) {
        const float power = -float(i) / 1000.0f;
        quint32 bits = 0;
        std::memcpy(&bits, &power, sizeof bits);
        qToBigEndian(bits, message.data() + 4 + 4 * i);
    }
    return message;
}

QStringList lines(const QSignalSpy &log)
{
    QStringList all;
    for (const QList<QVariant> &line : log)
        all.append(line.first().toString());
    return all;
}

std::unique_ptr<WebSocketDataReader> makeReader(quint16 port, signed char channel,
                                                int channelCount = 2)
{
    QVector<int> ids;
    for (int k = 0; k < channelCount; ++k)
        ids.append(100 + k);
    // -1 asks for peak messages and any other channel for that channel's spectrum, as builder_data
    // pairs them with the sensor and full chains. Channel ids run 100, 101 and so on.
    auto reader = std::make_unique<WebSocketDataReader>(QHostAddress::LocalHost, 1, 2,
                                                        DeviceWebSocket, ids, SearchParamsVector(),
                                                        channel, QByteArray(), QByteArray());
    // Points the reader at the peer directly; through the builder, the port comes from the
    // settings file instead.
    reader->setUrlPort(port);
    return reader;
}

// A message of 20001 samples given as their bit patterns, big-endian.
QByteArray spectrumMessageOfBits(const std::vector<quint32> &bits)
{
    // The pattern list is cycled with i modulo its size, so a short list still fills all 20001
    // samples; the header stays zero.
    QByteArray message(WebSocketDataReader::spectrumMessageBytes, '\0');
    for (int i = 0; i < WebSocketDataReader::spectrumPoints; ++i)
        qToBigEndian(bits.at(size_t(i) % bits.size()), message.data() + 4 + 4 * i);
    return message;
}

// A spectrum as an interrogator records one: a noise floor near -60 dBm with
// five reflection peaks, in single precision.
QByteArray fbgSpectrumMessage()
{
    // The fixed seed gives the same message on every run, so a failing row can be reproduced.
    std::mt19937 noise(20461);
    std::normal_distribution<double> floorDb(-60.0, 0.4);
    const double peaksNm[] = {1512.3, 1531.07, 1549.95, 1568.4, 1590.0021};
    std::vector<quint32> bits;
    for (int i = 0; i < WebSocketDataReader::spectrumPoints; ++i) {
        // 20001 samples at 0.005 nm steps span 1500 to 1600 nm.
        const double nm = 1500.0 + 0.005 * i;
        double power = floorDb(noise);
        for (double peak : peaksNm)
            power = std::max(power, -12.0 - 4000.0 * (nm - peak) * (nm - peak));
        const float sample = float(power);
        quint32 word = 0;
        std::memcpy(&word, &sample, sizeof word);
        bits.push_back(word);
    }
    return spectrumMessageOfBits(bits);
}

// Every class of single-precision pattern: zeros, denormals, normals, the
// extremes, infinities, quiet and signalling NaNs with and without payloads,
// both signs. 13 patterns, so each lands on every lane of a vector in turn.
const std::vector<quint32> floatClasses{
        0x00000000u, 0x80000000u, 0x00000001u, 0x807fffffu, 0x00800000u, 0x3f800000u, 0xff7fffffu,
        0x7f800000u, 0xff800000u, 0x7fc00000u, 0xffc12345u, 0x7f800001u, 0xffbfffffu};

// Sixteen padded hex digits of the double's bits, so a difference in sign of zero or NaN payload
// shows even where the numbers print alike.
QString bitsOf(double value)
{
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return QString::number(bits, 16).rightJustified(16, QLatin1Char('0'));
}

// Returns an empty string when the two decodes agree; otherwise it describes the first mismatch in
// channel count, record fields, point count or point bytes. time is compared only by its spec,
// because each decode stamps its own. Points are compared with memcmp, so identical NaNs match
// where == would not, and zeros of opposite sign differ.
QString firstDifference(const ChannelsVector &got, const ChannelsVector &former)
{
    if (got.size() != former.size())
        return QStringLiteral("%1 channels, formerly %2").arg(got.size()).arg(former.size());
    for (int k = 0; k < got.size(); ++k) {
        const ChannelSensors &a = got.at(k);
        const ChannelSensors &b = former.at(k);
        if (a.intChannelId != b.intChannelId || a.switchId != b.switchId
            || a.switchChannelId != b.switchChannelId || a.useSwitch != b.useSwitch
            || a.time.timeSpec() != b.time.timeSpec())
            return QStringLiteral("channel %1: record fields differ").arg(k);
        if (a.points->size() != b.points->size())
            return QStringLiteral("channel %1: %2 points, formerly %3")
                    .arg(k)
                    .arg(a.points->size())
                    .arg(b.points->size());
        auto p = a.points->constBegin();
        auto q = b.points->constBegin();
        for (int i = 0; p != a.points->constEnd(); ++i, ++p, ++q) {
            if (std::memcmp(&*p, &*q, sizeof(QCPGraphData)) != 0)
                return QStringLiteral("channel %1, point %2: key %3 value %4, formerly %5 %6 "
                                      "(bits)")
                        .arg(k)
                        .arg(i)
                        .arg(bitsOf(p->key))
                        .arg(bitsOf(p->value))
                        .arg(bitsOf(q->key))
                        .arg(bitsOf(q->value));
        }
    }
    return QString();
}

} // namespace

// Lets Block and Outcome be used as QTest data columns.
Q_DECLARE_METATYPE(Block)
Q_DECLARE_METATYPE(Outcome)

class tst_WebSocketDataReader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void builder_data();
    void builder();
    void requestOncePerConnection_data();
    void requestOncePerConnection();
    void peakMessages_data();
    void peakMessages();
    void spectrumMessages();
    void spectrumDecodingAsFormerly_data();
    void spectrumDecodingAsFormerly();
    void messageSizes_data();
    void messageSizes();
    void dropsThrottled();
    void lossAndReconnection_data();
    void lossAndReconnection();
    void refusedFirstAttemptRetries();
    void handshakeNeverCompletes();
    void firstConnectionAfterAStall();
    void stopDuringWait();
};

void tst_WebSocketDataReader::initTestCase()
{
    qRegisterMetaType<ChannelsVector>("ChannelsVector");
    qRegisterMetaType<SensorDefVector>("SensorDefVector");
}

void tst_WebSocketDataReader::cleanup()
{
    // Removes the database and the settings file a test may leave, so the port written by
    // requestOncePerConnection does not reach later tests.
    ConfigFixture::closeDefaultConnection();
    QFile::remove(QStringLiteral("config.sqlite"));
    QFile::remove(settingsFilePath());
}

void tst_WebSocketDataReader::builder_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<bool>("withSwitch");
    QTest::addColumn<int>("chain");
    // A peak reader feeds the sensor chain and a spectrum reader feeds the full chain.
    const int sensor = DataEngineering::SensorChain;
    const int full = DataEngineering::FullChain;
    QTest::newRow("peaks") << -1 << false << sensor;
    QTest::newRow("peaks, switches") << -1 << true << sensor;
    QTest::newRow("spectrum") << 1 << false << full;
    QTest::newRow("spectrum, switches") << 1 << true << full;
}

void tst_WebSocketDataReader::builder()
{
    QFETCH(int, channel);
    QFETCH(bool, withSwitch);
    QFETCH(int, chain);
    ConfigFixture db("config.sqlite");
    const int version = addPeerDeviceVersion(db, "WebSocket", 2, withSwitch);
    QVERIFY2(db.error().isEmpty(), qPrintable(db.error()));
    QVERIFY(ConfigFixture::openDefaultConnection("config.sqlite"));
    DbConfigProvider provider(version);
    QVERIFY(provider.isValid());

    WebSocketDeviceBuilder builder(&provider, static_cast<signed char>(channel));
    std::unique_ptr<DataReader> reader(builder.buildReader());
    QVERIFY(reader);
    // With switches, the reader comes wrapped in a ContinuousDataAgregator with a 2000 ms settling
    // time.
    if (withSwitch) {
        auto *mux = qobject_cast<ContinuousDataAgregator *>(reader.get());
        QVERIFY(mux);
        QVERIFY(qobject_cast<WebSocketDataReader *>(mux->wrappedReader()));
        QCOMPARE(mux->settlingMs(), 2000);
    } else {
        QVERIFY(qobject_cast<WebSocketDataReader *>(reader.get()));
    }
    std::unique_ptr<DataEngineering> engineering(builder.buildEngineering());
    QVERIFY(engineering);
    QCOMPARE(engineering->chainMode(), chain);
    // This device type has neither a starter nor an inverter, so both come back null.
    QVERIFY(!std::unique_ptr<DeviceStarter>(builder.buildStarter()));
    QVERIFY(!std::unique_ptr<SpectrumInverter>(builder.buildInverter()));

    DbConfigProvider invalid(999);
    WebSocketDeviceBuilder none(&invalid, -1);
    QVERIFY(!none.buildReader());
    QVERIFY(!none.buildEngineering());
}

void tst_WebSocketDataReader::requestOncePerConnection_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<QByteArray>("request"); // hex
    // Each request is 32 bytes: a 7-byte prefix, 2 bytes that differ between the two rows, and 23
    // zero bytes.
    const QByteArray tail(23 * 2, '0');
    QTest::newRow("peaks") << -1
                           << "20000000290000"
                              "0100"
                    + tail;
    QTest::newRow("spectrum of channel 2") << 2
                                           << "20000000290000"
                                              "0202"
                    + tail;
}

// Through the builder: the URL port comes from the settings file.
void tst_WebSocketDataReader::requestOncePerConnection()
{
    QFETCH(int, channel);
    QFETCH(QByteArray, request);
    ScriptedPeer peer("websocketinterrogator.py");
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    // Written before the builder runs, since the reader it builds takes its URL port from this
    // value.
    QSettings(settingsFilePath(), QSettings::IniFormat)
            .setValue("/auxiliary/websocket_interrogator_port", peer.port());
    ConfigFixture db("config.sqlite");
    const int version = addPeerDeviceVersion(db, "WebSocket", 3, false);
    QVERIFY(ConfigFixture::openDefaultConnection("config.sqlite"));
    DbConfigProvider provider(version);
    std::unique_ptr<DataReader> reader(
            WebSocketDeviceBuilder(&provider, static_cast<signed char>(channel)).buildReader());
    QVERIFY(reader);
    QSignalSpy log(reader.get(), &DataReader::logMessage);
    reader->restart();
    QTRY_COMPARE_WITH_TIMEOUT(log.size(), 2, waitMs);
    QCOMPARE(lines(log), QStringList({connectingLine, connectedLine}));
    // Exactly one request per connection: after 200 ms more, no further request has arrived.
    QCOMPARE(awaitPeerRequests(peer, 1, waitMs), QList<QByteArray>{request});
    QTest::qWait(200);
    QCOMPARE(peerRequests(peer), QList<QByteArray>());
}

void tst_WebSocketDataReader::peakMessages_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<Wavelengths>("channel0");
    QTest::addColumn<Wavelengths>("channel1");

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Block second{{1, 1575.5f}};
    // A record with presence 0 ends its block, so 1570.0 after it is never read.
    QTest::newRow("presence 0 ends a block")
            << peakMessage({{{1, 1550.5f}, {0, 1560.0f}, {1, 1570.0f}}, second})
            << Wavelengths{1550.5} << Wavelengths{1575.5};
    // Wavelengths of 0.0 and NaN are skipped without ending the block.
    QTest::newRow("0.0 is skipped, the list goes on")
            << peakMessage({{{1, 0.0f}, {1, 1540.25f}}, second}) << Wavelengths{1540.25}
            << Wavelengths{1575.5};
    QTest::newRow("not a number is skipped") << peakMessage({{{1, nan}, {1, 1530.0f}}, second})
                                             << Wavelengths{1530.0} << Wavelengths{1575.5};
    // Peaks come out in ascending order, and none is dropped for lying outside a band.
    QTest::newRow("ascending, no band limit")
            << peakMessage({{{1, 1620.0f}, {1, 1480.5f}, {1, 1550.0f}}, second})
            << Wavelengths{1480.5, 1550.0, 1620.0} << Wavelengths{1575.5};
    Block full;
    for (int r = 0; r < 20; ++r)
        full.append({1, 1501.0f + r});
    Wavelengths fullNm;
    for (int r = 0; r < 20; ++r)
        fullNm.append(1501.0 + r);
    QTest::newRow("twenty records") << peakMessage({full, {}}) << fullNm << Wavelengths{};
    QTest::newRow("first presence 0: nothing for the channel")
            << peakMessage({{{0, 1550.0f}}, second}) << Wavelengths{} << Wavelengths{1575.5};
    // 4 + 360 + 17 bytes leaves the first record of the second block one byte short of its 18, so
    // channel 101 gets nothing.
    QTest::newRow("short message: the missing block gives nothing")
            << peakMessage({{{1, 1550.0f}}, second}).left(4 + 360 + 17) << Wavelengths{1550.0}
            << Wavelengths{};
    // With no blocks at all, getSensors and getRawSensors are each still emitted once, with
    // nothing in them.
    QTest::newRow("empty message: two empty emissions")
            << QByteArray() << Wavelengths{} << Wavelengths{};
}

void tst_WebSocketDataReader::peakMessages()
{
    QFETCH(QByteArray, message);
    QFETCH(Wavelengths, channel0);
    QFETCH(Wavelengths, channel1);
    ScriptedPeer peer("websocketinterrogator.py");
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    auto reader = makeReader(peer.port(), -1);
    QSignalSpy sensors(reader.get(), &DataReader::getSensors);
    QSignalSpy raw(reader.get(), &DataReader::getRawSensors);
    QSignalSpy log(reader.get(), &DataReader::logMessage);
    reader->restart();
    QTRY_COMPARE_WITH_TIMEOUT(log.size(), 2, waitMs);
    QCOMPARE(awaitPeerRequests(peer, 1, waitMs).size(), 1);
    QCOMPARE(peer.ask("send " + message.toHex()), "sent");
    QVERIFY(raw.wait(waitMs));
    QCOMPARE(sensors.size(), 1);

    const auto channels = raw.first().first().value<ChannelsVector>();
    const auto peaks = sensors.first().first().value<SensorDefVector>();
    QMap<int, Wavelengths> byChannel;
    // A channel without peaks is left out of the raw vector, so every channel present has points.
    // An absent one reads as empty through value().
    for (const ChannelSensors &channel : channels) {
        QVERIFY(!pointKeys(channel).isEmpty());
        byChannel[channel.intChannelId] = pointKeys(channel);
        for (const QCPGraphData &point : *channel.points)
            QCOMPARE(point.value, 4100.0);
    }
    QCOMPARE(byChannel.value(100), channel0);
    QCOMPARE(byChannel.value(101), channel1);
    Wavelengths peakNm;
    for (const SensorDef &peak : peaks) {
        QCOMPARE(peak.power, 4100.0);
        peakNm.append(peak.wavelength);
    }
    // The sensor list holds channel 100's peaks followed by channel 101's.
    QCOMPARE(peakNm, channel0 + channel1);
}

void tst_WebSocketDataReader::spectrumMessages()
{
    ScriptedPeer peer("websocketinterrogator.py");
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    // Spectrum of channel 1 among three channels with ids 100 to 102.
    auto reader = makeReader(peer.port(), 1, 3);
    QSignalSpy raw(reader.get(), &DataReader::getRawSensors);
    QSignalSpy log(reader.get(), &DataReader::logMessage);
    reader->restart();
    QCOMPARE(awaitPeerRequests(peer, 1, waitMs).size(), 1);

    // The 80007-byte message is dropped with one warning. Only the 80008-byte message after it is
    // converted, and the 100 ms wait shows no second emission.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(wrongSizeLine(80007)));
    QCOMPARE(peer.ask("send " + spectrumMessage(80007).toHex()), "sent");
    QCOMPARE(peer.ask("send " + spectrumMessage(80008).toHex()), "sent");
    QVERIFY(raw.wait(waitMs));
    QTest::qWait(100);
    QCOMPARE(raw.size(), 1);

    const auto channels = raw.first().first().value<ChannelsVector>();
    QCOMPARE(channels.size(), 3);
    for (int k = 0; k < 3; ++k) {
        const ChannelSensors &channel = channels.at(k);
        QCOMPARE(channel.intChannelId, 100 + k);
        // Every channel gets the full 20001-point grid. Only channel 1, the one asked for, carries
        // the samples; the others hold 0.
        QCOMPARE(channel.points->size(), 20001);
        const auto at = [&channel](int i) { return *(channel.points->constBegin() + i); };
        QCOMPARE(at(0).key, 1500.0);
        // The key is computed in single precision: 1500.005 rounds to 1500 plus 41 steps of 2^-13,
        // which is 1500.0050048828125.
        QCOMPARE(at(1).key, 1500.0050048828125);
        QCOMPARE(at(20000).key, 1600.0);
        for (int i : {0, 1, 12345, 20000})
            QCOMPARE(at(i).value, k == 1 ? double(-float(i) / 1000.0f) : 0.0);
    }
    QCOMPARE(lines(log), QStringList({connectingLine, connectedLine, wrongSizeLine(80007)}));
}

void tst_WebSocketDataReader::spectrumDecodingAsFormerly_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("channelCount");
    QTest::addColumn<int>("channel");

    const QByteArray fbg = fbgSpectrumMessage();
    QTest::newRow("FBG spectrum, only channel") << fbg << 1 << 0;
    QTest::newRow("FBG spectrum, channel 3 of 8") << fbg << 8 << 3;
    QTest::newRow("FBG spectrum, last of 16") << fbg << 16 << 15;
    QTest::newRow("every float class in every lane")
            << spectrumMessageOfBits(floatClasses) << 4 << 1;
    std::mt19937 random(66);
    std::vector<quint32> randomBits(WebSocketDataReader::spectrumPoints);
    for (quint32 &word : randomBits)
        word = quint32(random());
    QTest::newRow("random bit patterns") << spectrumMessageOfBits(randomBits) << 2 << 0;
    // The last sample, past the last whole vector, and its neighbours.
    std::vector<quint32> ramp(WebSocketDataReader::spectrumPoints, 0x3f800000u);
    for (int i = 0; i < 13; ++i)
        ramp[ramp.size() - 13 + size_t(i)] = floatClasses.at(size_t(i));
    QTest::newRow("float classes at the end") << spectrumMessageOfBits(ramp) << 2 << 1;
    QTest::newRow("4 bytes past the size") << fbg + QByteArray(4, '\x7f') << 2 << 1;
    QTest::newRow("one byte short") << fbg.left(80007) << 2 << 1;
    QTest::newRow("header only") << fbg.left(4) << 2 << 0;
    QTest::newRow("empty") << QByteArray() << 2 << 0;
    // Channels past the list, negative channels and an empty id list: only agreement between the
    // two decodes is checked.
    QTest::newRow("channel past the list") << fbg << 3 << 3;
    QTest::newRow("channel -1") << fbg << 3 << -1;
    QTest::newRow("no channels") << fbg << 0 << 0;
}

// The faster conversion gives every record and every bit of every point as
// the former one did, NaN payloads and denormals included; only the time
// differs, being taken anew.
void tst_WebSocketDataReader::spectrumDecodingAsFormerly()
{
    QFETCH(QByteArray, message);
    QFETCH(int, channelCount);
    QFETCH(int, channel);
    QVector<int> ids;
    // Ids 7, 10, 13 and so on differ from their indexes, so mixing them up shows in the record
    // fields.
    for (int k = 0; k < channelCount; ++k)
        ids.append(7 + 3 * k);

    // Every record's time must fall between these two readings and be the same for all records.
    const QDateTime before = QDateTime::currentDateTime();
    const ChannelsVector got = WebSocketDataReader::decodeSpectrum(message, ids, channel);
    const QDateTime after = QDateTime::currentDateTime();
    const ChannelsVector former = reference::decodeWebSocketSpectrum(message, ids, channel);

    const QString difference = firstDifference(got, former);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    for (const ChannelSensors &record : got) {
        QVERIFY(record.time >= before && record.time <= after);
        QCOMPARE(record.time, got.first().time);
    }
}

void tst_WebSocketDataReader::messageSizes_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<QByteArray>("command"); // to the peer
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("line");

    const auto send = [](const QByteArray &message) { return "send " + message.toHex(); };
    QTest::newRow("spectrum of 80008 bytes")
            << 1 << send(spectrumMessage(80008)) << Outcome::Converted << QString();
    // Wrong sizes up to the limit, 160016 included, are dropped while the connection stays open.
    for (int bytes : {80007, 80012, 160016})
        QTest::addRow("spectrum of %d bytes", bytes)
                << 1 << send(spectrumMessage(bytes)) << Outcome::DroppedStreamGoesOn
                << wrongSizeLine(bytes);
    // Past 160016 bytes the message is dropped, the connection is closed and a new one is opened.
    QTest::newRow("spectrum of 200008 bytes, over the limit")
            << 1 << send(spectrumMessage(200008)) << Outcome::DroppedReconnects << overLimitLine;
    QTest::newRow("peaks, one byte over the limit")
            << -1 << send(QByteArray(160017, '\0')) << Outcome::DroppedReconnects << overLimitLine;
    // The peer then sends 8 MiB of it: a reader that buffers the frame
    // instead of refusing its header waits on and never says so.
    QTest::newRow("a frame announcing 1 GiB") << 1 << QByteArray("announce 1073741824 8388608")
                                              << Outcome::DroppedReconnects << overLimitLine;
}

// A dropped message is said and never emitted; after it the stream goes on
// over the same connection, or over a new one when Qt closed it, and the
// next valid message is converted once.
void tst_WebSocketDataReader::messageSizes()
{
    QFETCH(int, channel);
    QFETCH(QByteArray, command);
    QFETCH(Outcome, outcome);
    QFETCH(QString, line);
    ScriptedPeer peer("websocketinterrogator.py");
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    auto reader = makeReader(peer.port(), static_cast<signed char>(channel), 3);
    // A 200 ms reconnect delay keeps the rows that reconnect short.
    reader->setReconnectDelayMs(200);
    QSignalSpy log(reader.get(), &DataReader::logMessage);
    QSignalSpy raw(reader.get(), &DataReader::getRawSensors);
    QSignalSpy stopped(reader.get(), &DataReader::stopped);
    reader->restart();
    QCOMPARE(awaitPeerRequests(peer, 1, waitMs).size(), 1);

    // The drop line also goes to the message log as a warning; ignoring it hides it there and
    // fails the test if it never comes.
    if (!line.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(line));
    QCOMPARE(peer.ask(command), "sent");
    QStringList expected{connectingLine, connectedLine};
    if (outcome != Outcome::Converted)
        expected << line;
    // After a reconnect, the request goes out again on the new connection before the valid message
    // is sent.
    if (outcome == Outcome::DroppedReconnects) {
        expected << lossLine << reconnectingLine << backLine;
        QTRY_COMPARE_WITH_TIMEOUT(log.size(), expected.size(), waitMs);
        QCOMPARE(awaitPeerRequests(peer, 1, waitMs).size(), 1);
    }
    if (outcome != Outcome::Converted) {
        // Valid for three channels: a peak message with one peak in block 0, or a whole spectrum.
        const QByteArray valid
                = channel < 0 ? peakMessage({{{1, 1550.0f}}, {}, {}}) : spectrumMessage(80008);
        QCOMPARE(peer.ask("send " + valid.toHex()), "sent");
    }
    // One connection delivers in order: once the valid message is converted,
    // the one sent before it has been handled too.
    QVERIFY(raw.wait(waitMs));
    QCOMPARE(raw.size(), 1);
    QCOMPARE(lines(log), expected);
    // The peer counts connections: two only when the reader reconnected.
    QCOMPARE(peer.ask("connections"), outcome == Outcome::DroppedReconnects ? "2" : "1");
    QCOMPARE(stopped.size(), 0);
}

// The first drop of a kind is said at once; more of that kind within the
// interval are only counted, and the next line says how many there were.
// A drop of the other kind has a line of its own.
void tst_WebSocketDataReader::dropsThrottled()
{
    ScriptedPeer peer("websocketinterrogator.py");
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    auto reader = makeReader(peer.port(), 0, 1);
    reader->setReconnectDelayMs(200);
    reader->setDropReportIntervalMs(3600 * 1000); // longer than the test
    QSignalSpy log(reader.get(), &DataReader::logMessage);
    QSignalSpy raw(reader.get(), &DataReader::getRawSensors);
    reader->restart();
    QCOMPARE(awaitPeerRequests(peer, 1, waitMs).size(), 1);

    const QByteArray wrong = "send " + spectrumMessage(80007).toHex();
    const QByteArray valid = "send " + spectrumMessage(80008).toHex();
    QTest::ignoreMessage(QtWarningMsg, qPrintable(wrongSizeLine(80007)));
    // Three wrong messages: the first is reported at once, and the other two are only counted.
    for (int n = 0; n < 3; ++n)
        QCOMPARE(peer.ask(wrong), "sent");
    QCOMPARE(peer.ask(valid), "sent");
    QVERIFY(raw.wait(waitMs));
    QCOMPARE(lines(log), QStringList({connectingLine, connectedLine, wrongSizeLine(80007)}));

    QTest::ignoreMessage(QtWarningMsg, qPrintable(overLimitLine));
    // An over-limit message is the other kind, so it gets its own line at once, followed by the
    // loss line, even within the interval.
    QCOMPARE(peer.ask("send " + spectrumMessage(200008).toHex()), "sent");
    QTRY_VERIFY_WITH_TIMEOUT(lines(log).contains(backLine), waitMs);
    QCOMPARE(lines(log).mid(3, 2), QStringList({overLimitLine, lossLine}));
    QCOMPARE(awaitPeerRequests(peer, 1, waitMs).size(), 1);

    reader->setDropReportIntervalMs(0); // every drop is past the interval
    // The two drops counted earlier plus this one make 3.
    const QString counted = wrongSizeLine(80007) + " Dropped since the last report: 3.";
    QTest::ignoreMessage(QtWarningMsg, qPrintable(counted));
    QCOMPARE(peer.ask(wrong), "sent");
    QCOMPARE(peer.ask(valid), "sent");
    QTRY_COMPARE_WITH_TIMEOUT(raw.size(), 2, waitMs);
    QCOMPARE(lines(log).last(), counted);
}

void tst_WebSocketDataReader::lossAndReconnection_data()
{
    QTest::addColumn<QByteArray>("how");
    QTest::newRow("abrupt close") << QByteArray("abort");
    QTest::newRow("closed by the device") << QByteArray("close");
}

// The request goes out again on the new connection, and each message is
// converted once.
void tst_WebSocketDataReader::lossAndReconnection()
{
    QFETCH(QByteArray, how);
    ScriptedPeer peer("websocketinterrogator.py");
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    auto reader = makeReader(peer.port(), -1);
    reader->setReconnectDelayMs(200);
    QSignalSpy log(reader.get(), &DataReader::logMessage);
    QSignalSpy raw(reader.get(), &DataReader::getRawSensors);
    QSignalSpy stopped(reader.get(), &DataReader::stopped);
    reader->restart();
    QCOMPARE(awaitPeerRequests(peer, 1, waitMs).size(), 1);

    // abort and close end the connection in two ways, and both lead to the same five log lines.
    QCOMPARE(peer.ask(how), how == "abort" ? "aborted" : "closed");
    QTRY_COMPARE_WITH_TIMEOUT(log.size(), 5, waitMs);
    QCOMPARE(lines(log),
             QStringList({connectingLine, connectedLine, lossLine, reconnectingLine, backLine}));
    QCOMPARE(awaitPeerRequests(peer, 1, waitMs).size(), 1);
    QCOMPARE(peer.ask("connections"), "2");

    QCOMPARE(peer.ask("send " + peakMessage({{{1, 1550.0f}}, {}}).toHex()), "sent");
    QVERIFY(raw.wait(waitMs));
    QTest::qWait(100);
    QCOMPARE(raw.size(), 1);
    QCOMPARE(stopped.size(), 0);
    // stop emits stopped before it returns, so the count is checked without waiting.
    reader->stop();
    QCOMPARE(stopped.size(), 1);
}

void tst_WebSocketDataReader::refusedFirstAttemptRetries()
{
    // Nothing listens on this port yet, so the first attempt is refused. This is logged as a loss
    // and retried every 300 ms, not reported as a failure.
    const quint16 port = unusedPort();
    auto reader = makeReader(port, -1);
    reader->setReconnectDelayMs(300);
    QSignalSpy log(reader.get(), &DataReader::logMessage);
    QSignalSpy stopped(reader.get(), &DataReader::stopped);
    reader->restart();
    QTRY_VERIFY_WITH_TIMEOUT(lines(log).contains(lossLine), waitMs);

    ScriptedPeer peer("websocketinterrogator.py");
    // The peer now takes that same port, and a later retry gets through.
    QVERIFY2(peer.start(port), qPrintable(peer.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(lines(log).contains(backLine), waitMs);
    QCOMPARE(lines(log).mid(0, 3), QStringList({connectingLine, lossLine, reconnectingLine}));
    QCOMPARE(awaitPeerRequests(peer, 1, waitMs).size(), 1);
    QCOMPARE(stopped.size(), 0);
}

// A listener that accepts but never answers the opening handshake.
void tst_WebSocketDataReader::handshakeNeverCompletes()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    auto reader = makeReader(silent.serverPort(), -1);
    reader->setReconnectDelayMs(100);
    QSignalSpy log(reader.get(), &DataReader::logMessage);
    QSignalSpy stopped(reader.get(), &DataReader::stopped);
    reader->restart();
    // A handshake that never completes ends the reader with stopped(true) and the failed line,
    // whereas a refused connection is retried.
    QVERIFY(stopped.wait(waitMs));
    QCOMPARE(stopped.first().first().toBool(), true);
    QCOMPARE(lines(log), QStringList({connectingLine, failedLine}));
    QTest::qWait(300); // no retry follows
    QCOMPARE(log.size(), 2);
    QCOMPARE(stopped.size(), 1);
}

// The reader's thread is held up for three connect time-outs just after the
// connection began: the device answered meanwhile, and the stall is not
// taken for a device that never answers.
void tst_WebSocketDataReader::firstConnectionAfterAStall()
{
    ScriptedPeer peer("websocketinterrogator.py");
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    auto reader = makeReader(peer.port(), -1);
    QSignalSpy log(reader.get(), &DataReader::logMessage);
    QSignalSpy stopped(reader.get(), &DataReader::stopped);
    reader->restart();
    // The stall under test, not a wait for an event: no event runs on this
    // thread for three connect time-outs.
    QThread::msleep(3 * WebSocketDataReader::connectTimeoutMs);
    // Events run again only here, where the pending connection can complete.
    QTRY_VERIFY_WITH_TIMEOUT(lines(log).size() >= 2, waitMs);
    QCOMPARE(lines(log), QStringList({connectingLine, connectedLine}));
    QCOMPARE(awaitPeerRequests(peer, 1, waitMs).size(), 1);
    QCOMPARE(stopped.size(), 0);
}

void tst_WebSocketDataReader::stopDuringWait()
{
    // Nothing listens, so the reader logs a loss and waits 200 ms to retry; stop comes during that
    // wait.
    auto reader = makeReader(unusedPort(), -1);
    reader->setReconnectDelayMs(200);
    QSignalSpy log(reader.get(), &DataReader::logMessage);
    QSignalSpy stopped(reader.get(), &DataReader::stopped);
    reader->restart();
    QTRY_COMPARE_WITH_TIMEOUT(lines(log), QStringList({connectingLine, lossLine}), waitMs);
    reader->stop();
    // stopped is emitted inside stop, exactly once.
    QCOMPARE(stopped.size(), 1);
    // 500 ms is past the 200 ms delay, so no reconnecting line and no second stopped may follow.
    QTest::qWait(500);
    QCOMPARE(log.size(), 2);
    QCOMPARE(stopped.size(), 1);
}

QTEST_GUILESS_MAIN(tst_WebSocketDataReader)
#include "tst_websocketdatareader.moc"
