/*
 * Checks TarskDataReader in four layers: recognising and decoding single datagrams with the
 * consistency checks, extractor, commands and gain replies; whole measurements fed straight to
 * onNewData; runs against TarskEmulator over loopback UDP; and the DebugTarskDataSaver recorder.
 * The helpers build datagrams as the device does: a three-byte hex prefix, ten header bytes
 * holding channel and packet number, then a payload. Measurement strings these into 56 scale
 * packets, an optional time-marks packet and 28 spectrum packets per active entry, whose last
 * datagram completes one sweep. Repeated log messages are throttled per interval against a clock
 * the test can replace.
 */
#include "acquisition/tarsk/debugtarskdatasaver.h"
#include "acquisition/tarsk/tarskdatareader.h"
#include "acquisition/tarsk/tarskpackets.h"
#include "app/apppaths.h"
#include "device/tarskcommands.h"
#include "tests/filesizelimit.h"
#include "tests/peers/tarskemulator.h"
#include "tests/widgettestmain.h"

#include <QAtomicInt>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>

#include <qcustomplot.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>

#include <sys/resource.h>

namespace {

// Upper bound, in milliseconds, for every spy wait and QTRY macro in this file.
constexpr int waitMs = 20000;

// Datagrams built as the device builds them, for feeding the reader directly.
QByteArray packet(const char *prefixHex, int channel, int number, const QByteArray &payload)
{
    // Prefix plus ten header bytes plus payload; a 1024-byte payload gives the 1037-byte size that
    // recognition accepts.
    QByteArray bytes = QByteArray::fromHex(prefixHex) + QByteArray(10, '\0') + payload;
    bytes[TarskPacket::channelOffset] = char(channel);
    bytes[TarskPacket::numberOffset] = char(number);
    return bytes;
}

// Four little-endian bytes per value, in order.
QByteArray words32(const QVector<quint32> &values)
{
    QByteArray bytes(values.size() * 4, Qt::Uninitialized);
    for (int i = 0; i < values.size(); ++i)
        qToLittleEndian<quint32>(values[i], bytes.data() + 4 * i);
    return bytes;
}

// 512 16-bit samples per packet; packet `number` carries samples number * 512 to number * 512 +
// 511, so 28 packets cover samples 0 to 14335.
QByteArray spectrum(int channel, int number, const std::function<quint16(int)> &sample,
                    const char *prefix = "FAFF02")
{
    QByteArray payload(1024, Qt::Uninitialized);
    for (int n = 0; n < 512; ++n)
        qToLittleEndian<quint16>(sample(number * 512 + n), payload.data() + 2 * n);
    return packet(prefix, channel, number, payload);
}

// 256 words per scale packet, always on channel 0.
QByteArray scale(int number, const QVector<quint32> &values)
{
    return packet("83FF02", 0, number, words32(values));
}

// Word 0 is 7 and word 2 the lock value; the other 253 words are zero.
QByteArray timeMarks(quint32 lock, int number = 0)
{
    QVector<quint32> values(256, 0);
    values[0] = 7;
    values[2] = lock;
    return packet("86FF02", 0, number, words32(values));
}

// 120 words after a 13-byte head make 493 bytes; `length` cuts or zero-pads, so 492 and 494 differ
// from the real size by one byte.
QByteArray peaks(int length = 493)
{
    QVector<quint32> values(120);
    for (int i = 0; i < 120; ++i)
        values[i] = quint32(1000 + i);
    return packet("81FF02", 0, 0, words32(values)).left(length).leftJustified(length, '\0');
}

// Scale point i of the fixture: strictly rising integers.
quint32 scalePoint(int i)
{
    // For example, point 2 is 1510010.
    return quint32(1510000 + 5 * i);
}

struct Measurement
{
    QVector<int> active{0, 1};
    quint32 head = 14336; // scale value 0: points + 2
    quint32 drop = 0; // scale value 1
    quint32 lock = 5;
    bool withMarks = true;
    // Sample i (0 to 14335) of a device channel.
    std::function<quint16(int channel, int i)> sample
            = [](int channel, int i) { return quint16((channel + 1) * 1000 + i % 1000); };

    QList<QByteArray> datagrams() const
    {
        QList<QByteArray> out;
        QVector<quint32> values{head, drop};
        // Head and drop come first, then scale points up to 56 * 256 = 14336 words, so points 0 to
        // 14333 fill the rest.
        for (int i = 0; values.size() < 56 * 256; ++i)
            values.append(scalePoint(i));
        for (int p = 0; p < 56; ++p)
            out.append(scale(p, values.mid(256 * p, 256)));
        if (withMarks)
            out.append(timeMarks(lock));
        // Spectra follow scale and marks, one block per active entry in order; the last datagram
        // is the last packet of the last entry.
        for (int channel : active) {
            for (int p = 0; p < 28; ++p)
                out.append(spectrum(channel, p, [&](int i) { return sample(channel, i); }));
        }
        return out;
    }
};

void feed(TarskDataReader &reader, const QList<QByteArray> &datagrams)
{
    // Each datagram is handled synchronously, so spies hold every emission once feed returns.
    for (const QByteArray &datagram : datagrams)
        reader.onNewData(datagram);
}

std::unique_ptr<TarskDataReader> makeReader(const QVector<int> &active, bool logSpectrum = false,
                                            QVector<int> ids = {11, 12, 13, 14})
{
    // logSpectrum picks the log device variant and also sets the reader's log flag; four channel
    // ids by default.
    return std::make_unique<TarskDataReader>(QHostAddress(QHostAddress::LocalHost), 1, 2,
                                             logSpectrum ? DeviceEmu5HzLog : DeviceEmu5Hz, ids,
                                             active, logSpectrum);
}

QStringList messages(const QSignalSpy &spy)
{
    // The first argument of each emission, as text, in the order emitted.
    QStringList texts;
    for (const QList<QVariant> &args : spy)
        texts.append(args.first().toString());
    return texts;
}

SpectrumPacket spectrumRecord(int channel, int number)
{
    // Samples are zero: the checks look only at channel and packet number.
    return SpectrumPacket(spectrum(channel, number, [](int) { return quint16(0); }));
}

} // namespace

class tst_TarskDataReader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    // The wire side.
    void recognition_data();
    void recognition();
    void decodedValues();
    void spectrumChecks_data();
    void spectrumChecks();
    void numberedChecks_data();
    void numberedChecks();
    void extractor_data();
    void extractor();
    void commands_data();
    void commands();
    void gainReply_data();
    void gainReply();

    // Measurements fed to the reader.
    void sweep_data();
    void sweep();
    void incompleteMeasurements_data();
    void incompleteMeasurements();
    void emptyScale();
    void unbackedSweeps_data();
    void unbackedSweeps();
    void lateSweeps_data();
    void lateSweeps();
    void peaksRecords_data();
    void peaksRecords();

    // On the emulated device.
    void startStreamStop();
    void oneMinuteAtFullRate();
    void receiveBufferSetting();
    void lockMessages();
    void packetFaults_data();
    void packetFaults();
    void startCommandFails();
    void stopWithoutStream();
    void teardownWhileStreaming();
    void lossyFloodIsThrottled_data();
    void lossyFloodIsThrottled();

    // The debug recorder.
    void recorderFiles();
    void recorderAbortWhenIdle();
    void recorderUnopenableFile();
    void recorderFullDisk();
    void recorderFromReader_data();
    void recorderFromReader();
};

void tst_TarskDataReader::initTestCase()
{
    qRegisterMetaType<ChannelsVector>("ChannelsVector");
    qRegisterMetaType<SensorDefVector>("SensorDefVector");
}

void tst_TarskDataReader::cleanup()
{
    // Removes the settings file so keys one case writes (receive buffer, debug recording) do not
    // reach the next.
    QFile::remove(settingsFilePath());
}

void tst_TarskDataReader::recognition_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("accepted");

    const auto zero = [](int) { return quint16(0); };
    QByteArray channel4 = spectrum(0, 0, zero);
    // Byte 9 set to 4 gives the channel the row names, outside the accepted range.
    channel4[9] = 4;
    const QVector<quint32> values(256, 0);
    QTest::newRow("spectrum FA") << spectrum(3, 27, zero) << true;
    QTest::newRow("spectrum 80") << spectrum(0, 0, zero, "80FF02") << true;
    QTest::newRow("spectrum channel 4") << channel4 << false;
    // 28 is one past the last spectrum packet number, 27.
    QTest::newRow("spectrum packet 28") << spectrum(0, 28, zero) << false;
    QTest::newRow("spectrum 1036 bytes") << spectrum(0, 0, zero).left(1036) << false;
    QTest::newRow("spectrum 1038 bytes") << spectrum(0, 0, zero) + '\0' << false;
    // 55 is the last scale packet number; 56 is past it.
    QTest::newRow("scale 55") << scale(55, values) << true;
    QTest::newRow("scale 56") << scale(56, values) << false;
    QTest::newRow("scale 1038 bytes") << scale(0, values) + '\0' << false;
    // Only time-marks packet 0 is accepted.
    QTest::newRow("time marks 0") << timeMarks(0) << true;
    QTest::newRow("time marks 1") << timeMarks(0, 1) << false;
    QTest::newRow("peaks") << peaks() << true;
    QTest::newRow("peaks 494 bytes") << peaks(494) << false;
    QTest::newRow("peaks 492 bytes") << peaks(492) << false;
    // An unknown prefix is rejected like any other malformed datagram.
    QTest::newRow("unknown prefix") << packet("84FF02", 0, 0, QByteArray(1024, '\0')) << false;
}

void tst_TarskDataReader::recognition()
{
    QFETCH(QByteArray, datagram);
    auto reader = makeReader({0});
    QSignalSpy logs(reader.get(), &DataReader::logMessage);
    reader->onNewData(datagram);
    QFETCH(bool, accepted);
    // acceptedPackets counts recognised datagrams, so one accepted datagram gives exactly 1.
    QCOMPARE(reader->acceptedPackets() == 1, accepted);
    if (!accepted)
        QCOMPARE(logs.size(), 0); // ignored without a message
}

void tst_TarskDataReader::decodedValues()
{
    QByteArray bytes = spectrum(2, 5, [](int) { return quint16(0); });
    // Bytes 13 to 16 are the first two samples after the 13-byte head, little-endian: 0x1234 is
    // 4660 and 0xFFFF is 65535.
    bytes[13] = 0x34;
    bytes[14] = 0x12;
    bytes[15] = char(0xFF);
    bytes[16] = char(0xFF);
    const SpectrumPacket samples(bytes);
    QCOMPARE(samples.channel, 2);
    QCOMPARE(samples.packetNumber, 5);
    QCOMPARE(samples.data.value(0), quint16(4660));
    QCOMPARE(samples.data.value(1), quint16(65535));

    // Words are unsigned integers taken as numbers, never as IEEE floats.
    const QByteArray one = QByteArray::fromHex("0000803F");
    QByteArray peakBytes = peaks();
    peakBytes.replace(13, 4, one);
    QCOMPARE(PeaksPacket(peakBytes).data.value(0), 1065353216.0f);
    const ScaleXPacket scaleRecord(scale(3, QVector<quint32>(256, 0xFFFFFFFFu)));
    QCOMPARE(scaleRecord.packetNumber, 3);
    // The largest word is converted as an unsigned integer; the float literal rounds to the same
    // value.
    QCOMPARE(scaleRecord.data.value(255), 4294967295.0f);
    QCOMPARE(TimeMarksPacket(timeMarks(0xFFFFFFFFu)).data.value(2), 0xFFFFFFFFu);

    // Not decoded: the default records.
    const SpectrumPacket none(scale(0, QVector<quint32>(256, 0)));
    QVERIFY(none.data.isEmpty());
    // -1 channel and number mark a record built from a datagram of another kind.
    QCOMPARE(none.channel, -1);
    QCOMPARE(none.packetNumber, -1);
    QVERIFY(ScaleXPacket(timeMarks(0)).data.isEmpty());
    QCOMPARE(TimeMarksPacket(peaks()).packetNumber, -1);
    QVERIFY(PeaksPacket(timeMarks(0)).data.isEmpty());
}

void tst_TarskDataReader::spectrumChecks_data()
{
    QTest::addColumn<QVector<int>>("active");
    // Records as channel * 100 + packet number.
    QTest::addColumn<QVector<int>>("records");
    QTest::addColumn<bool>("consistent");
    QTest::addColumn<bool>("full");

    // Record i goes to entry i / 28 with packet i % 28; run({2, 0}, 29) ends with 0, channel 0
    // packet 0.
    auto run = [](QVector<int> active, int count) {
        QVector<int> records;
        for (int i = 0; i < count; ++i)
            records.append(active[i / 28] * 100 + i % 28);
        return records;
    };
    // No records at all still counts as consistent, but not full.
    QTest::newRow("empty") << QVector<int>{2, 0} << QVector<int>{} << true << false;
    QTest::newRow("first channel") << QVector<int>{2, 0} << run({2, 0}, 28) << true << false;
    QTest::newRow("record 28 is channel 0, packet 0")
            << QVector<int>{2, 0} << run({2, 0}, 29) << true << false;
    QVector<int> wrongNumber = run({2, 0}, 29);
    wrongNumber[28] = 1;
    // Record 28 must be packet 0 of the second entry; packet 1 there breaks the order.
    QTest::newRow("record 28 with packet 1") << QVector<int>{2, 0} << wrongNumber << false << false;
    QTest::newRow("complete") << QVector<int>{2, 0} << run({2, 0}, 56) << true << true;
    QVector<int> tooMany = run({2, 0}, 56);
    tooMany.append(27);
    QTest::newRow("one too many") << QVector<int>{2, 0} << tooMany << false << false;
    QVector<int> swapped = run({2, 0}, 56);
    // Records 40 and 41 are channel 0 packets 12 and 13; swapped, the order check fails.
    std::swap(swapped[40], swapped[41]);
    QTest::newRow("two swapped") << QVector<int>{2, 0} << swapped << false << false;
    // An entry may repeat: channel 1 twice needs two runs of 28.
    QTest::newRow("repeated entries") << QVector<int>{1, 1} << run({1, 1}, 56) << true << true;
}

void tst_TarskDataReader::spectrumChecks()
{
    QFETCH(QVector<int>, active);
    QFETCH(QVector<int>, records);
    QList<SpectrumPacket> list;
    for (int record : records)
        list.append(spectrumRecord(record / 100, record % 100));
    // QTEST compares each check against the current row's column of the same name.
    QTEST(TarskDataReader::spectrumConsistent(list, active), "consistent");
    QTEST(TarskDataReader::spectrumFull(list, active), "full");
}

void tst_TarskDataReader::numberedChecks_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QVector<int>>("numbers");
    QTest::addColumn<bool>("consistent");
    QTest::addColumn<bool>("full");

    QVector<int> all(56);
    // Packet numbers 0 to 55, each once.
    std::iota(all.begin(), all.end(), 0);
    // Scale packets must run 0, 1, 2 without a gap; a correct prefix is consistent but not yet
    // full.
    QTest::newRow("scale 0 1 3") << "scale" << QVector<int>{0, 1, 3} << false << false;
    QTest::newRow("scale 0 1 2") << "scale" << QVector<int>{0, 1, 2} << true << false;
    QTest::newRow("scale 0 to 55") << "scale" << all << true << true;
    // A 57th record breaks consistency even though 0 to 55 are all present.
    QTest::newRow("scale 57 records") << "scale" << all + QVector<int>{0} << false << false;
    QTest::newRow("marks none") << "marks" << QVector<int>{} << true << false;
    QTest::newRow("marks 0") << "marks" << QVector<int>{0} << true << true;
    // Time marks are one packet numbered 0; any other number, or a second packet, is inconsistent.
    QTest::newRow("marks 1") << "marks" << QVector<int>{1} << false << false;
    QTest::newRow("marks 0 0") << "marks" << QVector<int>{0, 0} << false << false;
}

void tst_TarskDataReader::numberedChecks()
{
    QFETCH(QString, kind);
    QFETCH(QVector<int>, numbers);
    if (kind == QLatin1String("scale")) {
        QList<ScaleXPacket> list;
        for (int number : numbers)
            list.append(ScaleXPacket(scale(number, QVector<quint32>(256, 0))));
        QTEST(TarskDataReader::scaleXConsistent(list), "consistent");
        QTEST(TarskDataReader::scaleXFull(list), "full");
    } else {
        QList<TimeMarksPacket> list;
        for (int number : numbers)
            list.append(TimeMarksPacket(timeMarks(0, number)));
        QTEST(TarskDataReader::timeMarksConsistent(list), "consistent");
        QTEST(TarskDataReader::timeMarksFull(list), "full");
    }
}

void tst_TarskDataReader::extractor_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<int>("packetSize");
    QTest::addColumn<QByteArray>("left");

    const QByteArray whole = spectrum(1, 1, [](int) { return quint16(7); });
    // Junk before the prefix is dropped, one whole packet is cut, and the bytes after it stay in
    // the buffer.
    QTest::newRow("junk, spectrum, tail")
            << QByteArray("ab") + whole + "cd" << true << 1037 << QByteArray("cd");
    QTest::newRow("no prefix") << QByteArray(10, 'x') << false << 0 << QByteArray();
    QTest::newRow("partial spectrum") << whole.left(600) << false << 0 << QByteArray();
    // Packets of different sizes are cut one at a time: the 493-byte peaks first, the scale packet
    // left.
    QTest::newRow("peaks then scale") << peaks() + scale(0, QVector<quint32>(256, 0)) << true << 493
                                      << scale(0, QVector<quint32>(256, 0));
    QTest::newRow("partial peaks") << peaks().left(492) << false << 0 << QByteArray();
    QTest::newRow("time marks") << timeMarks(1) << true << 1037 << QByteArray();
}

void tst_TarskDataReader::extractor()
{
    QFETCH(QByteArray, buffer);
    // Starts non-empty, so a size of 0 in the failing rows shows the extractor clears the chunk
    // when nothing is cut.
    QByteArray chunk("stale");
    QTEST(extractTarskPacket(buffer, chunk), "cut");
    QTEST(int(chunk.size()), "packetSize");
    QTEST(buffer, "left");
}

void tst_TarskDataReader::commands_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("hex");

    QTest::newRow("start 0 1 2 3") << TarskCommands::startAcquisition({0, 1, 2, 3})
                                   << QByteArray("FF3B01000000000000000070000000010203");
    QTest::newRow("start 256 -1") << TarskCommands::startAcquisition({256, -1})
                                  << QByteArray("FF3B010000000000000000700000"
                                                "00FF");
    QTest::newRow("stop") << TarskCommands::stopAcquisition()
                          << QByteArray("FF82010000000000000000000000");
    QTest::newRow("gain set") << TarskCommands::gainSet()
                              << QByteArray("FF3E0100000000000000000058");
    QTest::newRow("gain read") << TarskCommands::gainRead()
                               << QByteArray("FF3D010000000000000000002C");
}

void tst_TarskDataReader::commands()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, hex);
    // Compared as uppercase hex text, so row data can be written as hex strings.
    QCOMPARE(command.toHex().toUpper(), hex);
}

void tst_TarskDataReader::gainReply_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QByteArray>("reply");

    const QByteArray prefix = QByteArray::fromHex("3DFF02");
    QByteArray body(107, '\0');
    for (int i = 0; i < body.size(); ++i)
        body[i] = char(i + 1);
    // Ten junk bytes, the three-byte prefix and 107 body bytes; a complete reply is the first 101
    // bytes from the prefix.
    const QByteArray full = QByteArray(10, 'x') + prefix + body; // 120 bytes
    QTest::newRow("120 bytes, prefix at 10") << full << true << full.mid(10, 101);
    // 100 bytes from the prefix are one short of complete.
    QTest::newRow("100 bytes from the prefix")
            << QByteArray(5, 'x') + prefix + QByteArray(97, '\0') << false << QByteArray();
    QTest::newRow("101 bytes from the prefix")
            << prefix + QByteArray(98, '\0') << true << prefix + QByteArray(98, '\0');
    QTest::newRow("no prefix") << QByteArray(200, '\0') << false << QByteArray();
}

void tst_TarskDataReader::gainReply()
{
    QFETCH(QByteArray, received);
    QFETCH(bool, complete);
    QCOMPARE(TarskCommands::gainReplyComplete(received), complete);
    if (complete)
        QTEST(TarskCommands::gainReply(received), "reply");
}

void tst_TarskDataReader::sweep_data()
{
    QTest::addColumn<bool>("logSpectrum");
    QTest::addColumn<int>("head");
    QTest::addColumn<int>("drop");
    QTest::addColumn<int>("points"); // per channel with data
    QTest::addColumn<int>("zeroKeys"); // padded scale points, sorted to the front

    // With head 14336 each active channel gets head - 2 = 14334 points.
    QTest::newRow("linear") << false << 14336 << 0 << 14334 << 0;
    QTest::newRow("logarithmic") << true << 14336 << 0 << 14334 << 0;
    // Head 14340 announces 14338 points while the packets hold 14334 scale values, so 4 points are
    // padded with key 0.
    QTest::newRow("scale padded") << false << 14340 << 0 << 14338 << 4;
    QTest::newRow("10 dropped") << false << 14336 << 10 << 14334 << 0;
    // The most padding taken: one spectrum packet's worth.
    QTest::newRow("scale padded to the bound") << false << 14848 << 0 << 14846 << 512;
    // With drop 514, points past sample 14335 are padded with value 0.
    QTest::newRow("samples padded to the bound") << false << 14336 << 514 << 14334 << 0;
}

void tst_TarskDataReader::sweep()
{
    QFETCH(bool, logSpectrum);
    QFETCH(int, head);
    QFETCH(int, drop);
    QFETCH(int, points);
    QFETCH(int, zeroKeys);

    Measurement m;
    m.head = quint32(head);
    m.drop = quint32(drop);
    // Sample 20 stands out at 30000, which the log conversion turns into -60.
    m.sample = [](int channel, int i) {
        return quint16(i == 20 ? 30000 : (channel + 1) * 1000 + i % 1000);
    };
    auto reader = makeReader(m.active, logSpectrum);
    QSignalSpy sweeps(reader.get(), &DataReader::getRawSensors);
    const QDateTime before = QDateTime::currentDateTime();
    feed(*reader, m.datagrams());
    QCOMPARE(sweeps.size(), 1);

    const auto channels = sweeps.first().first().value<ChannelsVector>();
    QCOMPARE(channels.size(), 4);
    // In log mode a sample s becomes s * -2 / 1000, e.g. 30000 gives -60.
    const auto power = [&](double sample) { return logSpectrum ? sample * -2 / 1000 : sample; };
    for (int k = 0; k < 4; ++k) {
        const ChannelSensors &c = channels[k];
        QCOMPARE(c.intChannelId, 11 + k);
        QCOMPARE(c.switchId, -1);
        QCOMPARE(c.switchChannelId, -1);
        QVERIFY(!c.useSwitch);
        QVERIFY(c.time >= before);
        const QCPGraphDataContainer &data = *c.points;
        if (k >= 2) { // not active: flat from 1510 nm to 1590 nm
            QCOMPARE(data.size(), 14336);
            QCOMPARE(data.at(0)->key, 1510.0);
            QVERIFY(qAbs(data.at(14335)->key - 1590.0) < 1e-9);
            // Inactive channels are flat: 0 in log mode, -65.535 otherwise.
            QCOMPARE(data.at(100)->value, logSpectrum ? 0.0 : -65.535);
            continue;
        }
        QCOMPARE(data.size(), points);
        for (int z = 0; z < zeroKeys; ++z)
            QCOMPARE(data.at(z)->key, 0.0);
        // Scale point i carries sample drop + i of the channel, while there is one.
        const auto expected = [&](int i) {
            // Point i takes sample drop + i; for example, drop 10 and i 20 read sample 30, (k + 1)
            // * 1000 + 30.
            const int s = drop + i;
            if (s >= 14336)
                return 0.0;
            return power(s == 20 ? 30000 : (k + 1) * 1000 + s % 1000);
        };
        for (int i : {0, 1, 20, 14333}) {
            // Padded points sort first, so real scale point i sits at index zeroKeys + i.
            QCOMPARE(data.at(zeroKeys + i)->key, double(scalePoint(i)));
            QCOMPARE(data.at(zeroKeys + i)->value, expected(i));
        }
    }
    // Without a drop, point 20 carries the marked sample 20.
    if (logSpectrum && drop == 0)
        QCOMPARE(channels[0].points->at(20)->value, -60.0);
}

void tst_TarskDataReader::incompleteMeasurements_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("warning");

    // Warned only when spectra are complete but scale or marks are not.
    const QString clearing = QStringLiteral(
            "Have consistent spectrum data, but not scale X or time marks data. Clearing.");
    QTest::newRow("time marks missing") << "nomarks" << clearing;
    QTest::newRow("a scale packet lost") << "noscale" << clearing;
    QTest::newRow("a spectrum packet lost") << "nospectrum" << QString();
    QTest::newRow("last packet twice") << "repeat" << QString();
}

void tst_TarskDataReader::incompleteMeasurements()
{
    QFETCH(QString, fault);
    QFETCH(QString, warning);

    Measurement m;
    m.withMarks = fault != QLatin1String("nomarks");
    QList<QByteArray> datagrams = m.datagrams();
    if (fault == QLatin1String("noscale"))
        datagrams.removeAt(55);
    if (fault == QLatin1String("nospectrum"))
        datagrams.removeAt(80);
    auto reader = makeReader(m.active);
    QSignalSpy sweeps(reader.get(), &DataReader::getRawSensors);
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    feed(*reader, datagrams);
    if (fault == QLatin1String("repeat")) {
        QCOMPARE(sweeps.size(), 1);
        // Sent again after the sweep, the last datagram alone must not give a second sweep.
        reader->onNewData(datagrams.last());
        QCOMPARE(sweeps.size(), 1);
    } else {
        QCOMPARE(sweeps.size(), 0);
    }
    // The next measurement starts afresh.
    m.withMarks = true;
    // After a faulty measurement the reader starts afresh: a complete one gives a sweep.
    feed(*reader, m.datagrams());
    QCOMPARE(sweeps.size(), fault == QLatin1String("repeat") ? 2 : 1);
}

void tst_TarskDataReader::emptyScale()
{
    Measurement m;
    m.head = 1; // below 2: no scale points
    m.drop = 5;
    auto reader = makeReader(m.active);
    QSignalSpy sweeps(reader.get(), &DataReader::getRawSensors);
    QSignalSpy logs(reader.get(), &DataReader::logMessage);
    feed(*reader, m.datagrams());
    QCOMPARE(sweeps.size(), 1);
    // The empty scale is logged, yet the sweep is still emitted.
    QVERIFY(messages(logs).contains("Empty scale X data. Check the device calibration"));
    const auto channels = sweeps.first().first().value<ChannelsVector>();
    // The active channel has no points, while the inactive channel keeps its flat 14336.
    QCOMPARE(channels[0].points->size(), 0);
    QCOMPARE(channels[2].points->size(), 14336);
}

void tst_TarskDataReader::unbackedSweeps_data()
{
    QTest::addColumn<quint32>("head"); // scale value 0: points + 2
    QTest::addColumn<quint32>("drop"); // scale value 1

    QTest::newRow("0xFFFFFFFF points") << 0xFFFFFFFFu << 0u;
    QTest::newRow("0xFFFFFFFF dropped") << 14336u << 0xFFFFFFFFu;
    QTest::newRow("both 0xFFFFFFFF") << 0xFFFFFFFFu << 0xFFFFFFFFu;
    // 14849 and 515 are each one past the padding bounds accepted in sweep.
    QTest::newRow("scale padded past the bound") << 14849u << 0u;
    QTest::newRow("samples padded past the bound") << 14336u << 515u;
    QTest::newRow("drop beyond the samples") << 14336u << 20000u;
    // Even an empty scale is refused when drop lies beyond the 14336 samples.
    QTest::newRow("empty scale, drop beyond the samples") << 1u << 14337u;
}

// A measurement whose scale packet 0 announces points its packets do not
// back is dropped and counted, reported once per interval with the count of
// the repeats, and the next sound measurement is emitted.
void tst_TarskDataReader::unbackedSweeps()
{
    QFETCH(quint32, head);
    QFETCH(quint32, drop);
    Measurement hostile;
    hostile.head = head;
    hostile.drop = drop;
    hostile.lock = 0; // no lock message among the reports
    auto reader = makeReader(hostile.active);
    qint64 nowMs = 0;
    // The clock stays at 0, so all three drops fall into one message interval.
    reader->setMessageClock([&nowMs] { return nowMs; });
    QSignalSpy sweeps(reader.get(), &DataReader::getRawSensors);
    QSignalSpy logs(reader.get(), &DataReader::logMessage);
    const QRegularExpression dropped("^A measurement was dropped: .* \\(1 dropped so far\\)$");
    // One warning for the three drops; the count of the rest is held back.
    QTest::ignoreMessage(QtWarningMsg, dropped);
    constexpr int repeats = 3;
    for (int i = 0; i < repeats; ++i)
        feed(*reader, hostile.datagrams());
    QCOMPARE(sweeps.size(), 0);
    // Every drop is counted, though only the first was reported.
    QCOMPARE(reader->droppedSweeps(), quint32(repeats));
    QCOMPARE(messages(logs).size(), 1);
    QVERIFY2(dropped.match(messages(logs).first()).hasMatch(), qPrintable(messages(logs).first()));

    Measurement sound;
    sound.lock = 0;
    feed(*reader, sound.datagrams());
    QCOMPARE(sweeps.size(), 1);
    // A sound measurement after the refused ones gives the normal 14334 points.
    QCOMPARE(sweeps.first().first().value<ChannelsVector>().first().points->size(), 14334);
    // The sound sweep does not release the held-back count.
    QCOMPARE(messages(logs).size(), 1);

    // The interval is over: the next datagram brings the count.
    nowMs = TarskDataReader::messageIntervalMs;
    const QRegularExpression owed(QStringLiteral("^A measurement was dropped: .* \\(%1 dropped so "
                                                 "far\\) \\(%2 similar messages suppressed\\)$")
                                          .arg(repeats)
                                          .arg(repeats - 1));
    QTest::ignoreMessage(QtWarningMsg, owed);
    // Any datagram after the interval, here a peaks packet, releases the held-back message.
    reader->onNewData(peaks());
    QCOMPARE(messages(logs).size(), 2);
    QVERIFY2(owed.match(messages(logs).last()).hasMatch(), qPrintable(messages(logs).last()));
}

void tst_TarskDataReader::lateSweeps_data()
{
    QTest::addColumn<int>("pauseMs"); // before the completing datagram of the second sweep

    QTest::newRow("150 ms") << 150;
    QTest::newRow("450 ms") << 450;
}

void tst_TarskDataReader::lateSweeps()
{
    QFETCH(int, pauseMs);
    Measurement m;
    m.active = {0};
    const QList<QByteArray> datagrams = m.datagrams();
    auto reader = makeReader(m.active);
    QSignalSpy logs(reader.get(), &DataReader::logMessage);
    QSignalSpy sweeps(reader.get(), &DataReader::getRawSensors);
    feed(*reader, datagrams);
    QElapsedTimer gap;
    gap.start();
    // The second measurement goes in whole except its last datagram; the gap runs from just after
    // the first sweep.
    feed(*reader, datagrams.mid(0, datagrams.size() - 1));
    QTest::qWait(pauseMs);
    const qint64 elapsedMs = gap.elapsed();
    reader->onNewData(datagrams.last());
    QCOMPARE(sweeps.size(), 2);
    // The reader measures the gap itself; a loaded machine may stretch the
    // pause, so the expectation follows the gap that really passed.
    if (qAbs(elapsedMs - TarskDataReader::lateSweepMs) < 30)
        QSKIP("the gap came too close to the limit to tell");
    const QString late = QStringLiteral("Spectrum data did not arrive at the expected time");
    // The lateness message appears only if the gap between sweeps exceeded lateSweepMs.
    QCOMPARE(messages(logs).count(late), elapsedMs > TarskDataReader::lateSweepMs ? 1 : 0);
}

void tst_TarskDataReader::peaksRecords_data()
{
    QTest::addColumn<int>("channelIds");
    QTest::addColumn<int>("records");

    // Peaks come in blocks of 15 per channel id: 2 ids give 30, 8 give all 120 words.
    QTest::newRow("two ids") << 2 << 30;
    QTest::newRow("eight ids") << 8 << 120;
    // Ten ids still give eight blocks, because the packet holds 120 words.
    QTest::newRow("ten ids, eight blocks") << 10 << 120;
}

void tst_TarskDataReader::peaksRecords()
{
    QFETCH(int, channelIds);
    QFETCH(int, records);
    QVector<int> ids;
    for (int k = 0; k < channelIds; ++k)
        ids.append(20 + k);
    auto reader = makeReader({0}, false, ids);
    QSignalSpy sensors(reader.get(), &DataReader::getSensors);
    reader->onNewData(peaks());
    QCOMPARE(sensors.size(), 1);
    const auto list = sensors.first().first().value<SensorDefVector>();
    QCOMPARE(list.size(), records);
    QCOMPARE(list[16].wavelength, 1016.0); // channel position 1, slot 1
    QCOMPARE(list[16].intChannelId, 21);
    // Word i carries 1000 + i, so the last record is 1000 + records - 1.
    QCOMPARE(list.last().wavelength, 1000.0 + records - 1);
    QCOMPARE(list[16].sensorId, -1);
    QCOMPARE(list[16].status, 0);
    QVERIFY(list[16].valid);
    QCOMPARE(list[16].power, 0.0);
    // Peaks are stamped with sensor -1, status 0, valid, power 0 and a valid time.
    QVERIFY(list[16].measureTime.isValid());
}

namespace {

// A reader of the emulated device, its auxiliary port free on loopback.
struct Rig
{
    // The auxiliary port is chosen free before the emulator is built, and both reader and emulator
    // are given it.
    explicit Rig(QVector<int> active, QVector<int> ids = {11, 12, 13, 14})
        : aux(TarskEmulator::freeUdpPort())
        , device(aux)
        , active(std::move(active))
        , ids(std::move(ids))
    { }

    bool start()
    {
        if (!device.start())
            return false;
        // Built only after the emulator starts, so its address and port are known.
        reader = std::make_unique<TarskDataReader>(device.address(), device.port(), aux,
                                                   DeviceEmu5Hz, ids, active, false);
        return true;
    }

    quint16 aux;
    TarskEmulator device;
    QVector<int> active;
    QVector<int> ids;
    std::unique_ptr<TarskDataReader> reader;
};

// True when nothing holds the port any more: an exclusive bind succeeds.
bool portFree(quint16 port)
{
    QUdpSocket probe;
    // An exclusive bind fails while any socket still holds the port.
    return probe.bind(QHostAddress::Any, port, QAbstractSocket::DontShareAddress);
}

} // namespace

void tst_TarskDataReader::startStreamStop()
{
    Rig rig({2, 0});
    QVERIFY2(rig.start(), qPrintable(rig.device.errorString()));
    // The emulator sends three measurements and then stops streaming.
    QVERIFY(rig.device.control("count 3"));
    QSignalSpy sweeps(rig.reader.get(), &DataReader::getRawSensors);
    QSignalSpy stopped(rig.reader.get(), &DataReader::stopped);
    QSignalSpy logs(rig.reader.get(), &DataReader::logMessage);

    rig.reader->restart();
    // Three measurements, each one sweep; the first begins as soon as the
    // start command is in, so the stream was bound right after it went out.
    QTRY_COMPARE_WITH_TIMEOUT(sweeps.size(), 3, waitMs);
    QVERIFY(messages(logs).contains("Acquisition has been started successfully"));
    // Each measurement is 56 scale packets and one marks packet (57) plus 2 active entries × 28
    // spectrum packets (56).
    QCOMPARE(rig.reader->acceptedPackets(), quint32(3 * (57 + 56)));
    const auto channels = sweeps.last().first().value<ChannelsVector>();
    // Records are indexed by device channel: active entry 0 feeds index 0, entry 2 index 2, and
    // index 1 stays flat.
    QCOMPARE(channels[0].points->at(0)->value, 1000.0); // channel 0: ramp from 1000
    QCOMPARE(channels[2].points->at(0)->value, 3000.0);
    QCOMPARE(channels[1].points->size(), 14336); // flat
    // The stream still holds the auxiliary port while acquisition runs.
    QVERIFY(!portFree(rig.aux));

    rig.reader->stop();
    QTRY_COMPARE_WITH_TIMEOUT(stopped.size(), 1, waitMs);
    QCOMPARE(stopped.first().first().toBool(), true);
    QVERIFY(messages(logs).contains("Acquisition has been stoped successfully"));
    // The port is released once the reader has stopped.
    QTRY_VERIFY_WITH_TIMEOUT(portFree(rig.aux), waitMs);

    const QList<TarskEmulator::Datagram> commands = rig.device.received();
    // Exactly a start and a stop command reached the device, both sent from the auxiliary port.
    QCOMPARE(commands.size(), 2);
    QCOMPARE(commands[0].bytes, TarskCommands::startAcquisition({2, 0}));
    QCOMPARE(commands[1].bytes, TarskCommands::stopAcquisition());
    for (const TarskEmulator::Datagram &command : commands)
        QCOMPARE(command.sourcePort, rig.aux);
}

void tst_TarskDataReader::oneMinuteAtFullRate()
{
    // Sixteen channels, as many as the family streams, for a minute at 5 Hz.
    constexpr int measurements = 300;
    QVector<int> active;
    QVector<int> ids;
    for (int k = 0; k < 16; ++k) {
        // Each of the four device channels appears four times among the sixteen entries.
        active.append(k % 4);
        ids.append(k + 1);
    }
    Rig rig(active, ids);
    QVERIFY2(rig.start(), qPrintable(rig.device.errorString()));
    QVERIFY(rig.device.control("pace 1"));
    QVERIFY(rig.device.control("count " + QByteArray::number(measurements)));
    qint64 sweeps = 0;
    connect(rig.reader.get(), &DataReader::getRawSensors, this,
            [&sweeps](const ChannelsVector &) { ++sweeps; });

    rig.reader->restart();
    // A measurement counts once its last datagram has gone out.
    QTRY_COMPARE_WITH_TIMEOUT(rig.device.measurementsSent(), qint64(measurements), 180000);
    const qint64 sent = rig.device.datagramsSent();
    // Each measurement is 57 scale and marks datagrams plus 16 × 28 spectrum datagrams.
    QCOMPARE(sent, qint64(measurements) * (57 + 16 * 28));
    // Every datagram was taken, or the system counted it as dropped.
    qint64 dropped = 0;
    // The comma expression refreshes `dropped` before each check; accepted and dropped must add up
    // to every datagram sent.
    QTRY_VERIFY_WITH_TIMEOUT((dropped = rig.reader->systemDroppedDatagrams(),
                              dropped >= 0 && rig.reader->acceptedPackets() + dropped == sent),
                             60000);
    // Every measurement gave its sweep, unless a datagram of it was dropped.
    QVERIFY2(sweeps <= measurements && sweeps + dropped >= measurements,
             qPrintable(QString("%1 sweeps, %2 datagrams dropped").arg(sweeps).arg(dropped)));
    if (dropped == 0)
        QCOMPARE(sweeps, qint64(measurements));
    rig.reader->stop();
}

// The stream's socket asks the system for the receive buffer the settings
// name; past the system's limit the log says how much was granted.
void tst_TarskDataReader::receiveBufferSetting()
{
    // 300000 kB is more than the reader asks for at most.
    QSettings(settingsFilePath(), QSettings::IniFormat)
            .setValue("/auxiliary/tarsk_receive_buffer_kb", 300000);
    QFile limitFile(QStringLiteral("/proc/sys/net/core/rmem_max"));
    QVERIFY(limitFile.open(QIODevice::ReadOnly));
    // Bounded to 256 MB: more than any system grants by default.
    const int askedKb = QcmUdpStreamReader::maxReceiveBufferBytes / 1024;
    // Where the system would grant the whole request there is no shortfall to report.
    if (limitFile.readAll().trimmed().toLongLong() >= askedKb * 1024LL)
        QSKIP("the system grants a receive buffer of 256 MB");
    Rig rig({0});
    QVERIFY2(rig.start(), qPrintable(rig.device.errorString()));
    QVERIFY(rig.device.control("count 1"));
    QSignalSpy sweeps(rig.reader.get(), &DataReader::getRawSensors);
    // The warning names the capped request in kB, not the 300000 from the settings.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("of the %1 kB asked for").arg(askedKb)));
    rig.reader->restart();
    QTRY_COMPARE_WITH_TIMEOUT(sweeps.size(), 1, waitMs);
}

void tst_TarskDataReader::lockMessages()
{
    Rig rig({1});
    QVERIFY2(rig.start(), qPrintable(rig.device.errorString()));
    QVERIFY(rig.device.control("lock 5,5,0,0,7"));
    QVERIFY(rig.device.control("count 5"));
    QSignalSpy sweeps(rig.reader.get(), &DataReader::getRawSensors);
    QSignalSpy logs(rig.reader.get(), &DataReader::logMessage);
    // Three lock changes are warned in order: regained, lost, regained.
    QTest::ignoreMessage(QtWarningMsg, "Status LOCK regained");
    QTest::ignoreMessage(QtWarningMsg, "Status LOCK lost");
    QTest::ignoreMessage(QtWarningMsg, "Status LOCK regained");
    rig.reader->restart();
    QTRY_COMPARE_WITH_TIMEOUT(sweeps.size(), 5, waitMs);

    QStringList lockTexts;
    // Keeps only the lock texts, which must match the same three changes in order.
    for (const QString &text : messages(logs)) {
        if (text.contains(QStringLiteral("ЛАЗЕР")))
            lockTexts.append(text);
    }
    QCOMPARE(lockTexts,
             QStringList({"!!!ЛАЗЕР ГОТОВ!!!", "!!!СБОЙ ЛАЗЕРА!!!", "!!!ЛАЗЕР ГОТОВ!!!"}));
}

void tst_TarskDataReader::packetFaults_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<QString>("message");

    QTest::newRow("dropped") << QByteArray("drop") << QString();
    QTest::newRow("reordered") << QByteArray("reorder") << QString();
    QTest::newRow("duplicated") << QByteArray("duplicate") << QString();
    QTest::newRow("second time marks")
            << QByteArray("twomarks")
            << QStringLiteral("Inconsistent time marks data has been found. Clearing.");
}

void tst_TarskDataReader::packetFaults()
{
    QFETCH(QByteArray, fault);
    QFETCH(QString, message);

    Rig rig({0, 3});
    QVERIFY2(rig.start(), qPrintable(rig.device.errorString()));
    QVERIFY(rig.device.control("fault " + fault)); // the first of three measurements
    QVERIFY(rig.device.control("count 3"));
    QSignalSpy sweeps(rig.reader.get(), &DataReader::getRawSensors);
    QSignalSpy logs(rig.reader.get(), &DataReader::logMessage);
    if (!message.isEmpty()) {
        QTest::ignoreMessage(QtWarningMsg, qPrintable(message));
        // The broken measurement also leaves spectra without usable marks, which gives the
        // clearing warning.
        QTest::ignoreMessage(QtWarningMsg,
                             "Have consistent spectrum data, but not scale X or time marks data. "
                             "Clearing.");
    }
    rig.reader->restart();
    // The fault spoils the first of three measurements, so two sweeps come.
    QTRY_COMPARE_WITH_TIMEOUT(sweeps.size(), 2, waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(rig.device.measurementsSent(), 3, waitMs);
    // Every datagram of the three taken: a third sweep would have come by now.
    const qint64 sent = rig.device.datagramsSent();
    // Waits until every datagram sent has been taken, so a third sweep would already have shown.
    QTRY_COMPARE_WITH_TIMEOUT(qint64(rig.reader->acceptedPackets()), sent, waitMs);
    QCOMPARE(sweeps.size(), 2);
    if (!message.isEmpty())
        QVERIFY(messages(logs).contains(message));
}

void tst_TarskDataReader::startCommandFails()
{
    Rig rig({0});
    QVERIFY2(rig.start(), qPrintable(rig.device.errorString()));
    // Held exclusively, the auxiliary port cannot be bound by the command.
    QUdpSocket holder;
    // The exclusive bind stops the reader from binding the auxiliary port for its command.
    QVERIFY(holder.bind(QHostAddress::Any, rig.aux, QAbstractSocket::DontShareAddress));
    QSignalSpy errors(rig.reader.get(), &DataReader::errorMessage);
    QSignalSpy stopped(rig.reader.get(), &DataReader::stopped);
    rig.reader->restart();
    QTRY_COMPARE_WITH_TIMEOUT(stopped.size(), 1, waitMs);
    // The failure is reported once through errorMessage, and the reader stops.
    QCOMPARE(messages(errors),
             QStringList("Can not send start acquisition command to the device. Check the "
                         "connection"));
    holder.close();
    // After the holder closes the port is free again, so the reader kept no socket on it.
    QVERIFY(portFree(rig.aux)); // no stream was opened
    QCOMPARE(rig.device.received().size(), 0);
}

void tst_TarskDataReader::stopWithoutStream()
{
    Rig rig({0});
    QVERIFY2(rig.start(), qPrintable(rig.device.errorString()));
    QSignalSpy stopped(rig.reader.get(), &DataReader::stopped);
    // stop() without a prior restart() still sends the stop command and reports success.
    rig.reader->stop();
    QTRY_COMPARE_WITH_TIMEOUT(stopped.size(), 1, waitMs);
    QCOMPARE(stopped.first().first().toBool(), true);
    const QList<TarskEmulator::Datagram> commands = rig.device.received();
    QCOMPARE(commands.size(), 1);
    QCOMPARE(commands[0].bytes, TarskCommands::stopAcquisition());
    // The stop command also leaves from the auxiliary port.
    QCOMPARE(commands[0].sourcePort, rig.aux);
}

void tst_TarskDataReader::teardownWhileStreaming()
{
    // An active entry outside 0 to 3 is named once, at the first start.
    Rig rig({0, 4});
    QVERIFY2(rig.start(), qPrintable(rig.device.errorString()));
    QSignalSpy logs(rig.reader.get(), &DataReader::logMessage);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("outside 0 to 3"));
    rig.reader->restart();
    // More than 100 accepted packets shows the stream is running.
    QTRY_VERIFY_WITH_TIMEOUT(rig.reader->acceptedPackets() > 100, waitMs);
    QCOMPARE(messages(logs).filter("outside 0 to 3").size(), 1);
    rig.reader.reset(); // no stop: the destructor ends both threads
    // The port is free as soon as the destructor returns, with no wait.
    QVERIFY(portFree(rig.aux));
}

namespace {

// Log lines of the reader's category, counted by a message handler.
QAtomicInt readerLogLines;
// Counts only lines of the reader's category; replacing the handler also keeps them from being
// printed, and the counter is atomic because messages may come from other threads.
void countReaderLines(QtMsgType, const QMessageLogContext &context, const QString &)
{
    // Lines of every other category are dropped while this handler is installed.
    if (QLatin1String(context.category) == QLatin1String("TarskDataReader"))
        readerLogLines.ref();
}

} // namespace

void tst_TarskDataReader::lossyFloodIsThrottled_data()
{
    QTest::addColumn<bool>("stopping"); // the counts owed come with the stop

    QTest::newRow("the stream goes on") << false;
    QTest::newRow("the acquisition stops") << true;
}

// A full-speed flood of broken measurements: every round loses a scale
// packet and repeats the time marks. Each fault shows once, the log keeps
// a few dozen lines rather than thousands, and the counts held back follow
// with the first datagram after the interval or with the stop.
void tst_TarskDataReader::lossyFloodIsThrottled()
{
    QFETCH(bool, stopping);
    Rig rig({0});
    QVERIFY2(rig.start(), qPrintable(rig.device.errorString()));
    qint64 nowMs = 0;
    rig.reader->setMessageClock([&nowMs] { return nowMs; });
    QSignalSpy logs(rig.reader.get(), &DataReader::logMessage);
    QSignalSpy stopped(rig.reader.get(), &DataReader::stopped);

    constexpr int rounds = 2000;
    const QVector<quint32> values(256, 0);
    QList<QByteArray> flood;
    // Each round skips scale packet 1 and sends time marks twice, so every round breaks both
    // checks.
    for (int round = 0; round < rounds; ++round)
        flood << scale(0, values) << scale(2, values) << timeMarks(0) << timeMarks(0);
    readerLogLines.storeRelaxed(0);
    // Installed only around the flood, so the later expected warnings still reach QTest.
    const QtMessageHandler previous = qInstallMessageHandler(countReaderLines);
    feed(*rig.reader, flood);
    const int floodLogLines = readerLogLines.loadRelaxed();
    qInstallMessageHandler(previous);

    const QString scaleFault = QStringLiteral("Inconsistent scaleX data has been found. Clearing.");
    const QString marksFault
            = QStringLiteral("Inconsistent time marks data has been found. Clearing.");
    // Each fault is logged once for all 2000 rounds.
    QCOMPARE(messages(logs), (QStringList{scaleFault, marksFault}));
    // Unthrottled, the flood logged about eight lines a round.
    QVERIFY2(floodLogLines < 100, qPrintable(QString::number(floodLogLines)));

    // Advancing the clock a full interval makes the held-back counts due.
    nowMs = TarskDataReader::messageIntervalMs;
    // 2000 occurrences, one reported, so 1999 suppressed.
    const QString count = QStringLiteral(" (%1 similar messages suppressed)").arg(rounds - 1);
    QTest::ignoreMessage(QtWarningMsg, qPrintable(scaleFault + count));
    QTest::ignoreMessage(QtWarningMsg, qPrintable(marksFault + count));
    // Either a stop or the next datagram releases the counts.
    if (stopping)
        rig.reader->stop();
    else
        rig.reader->onNewData(peaks());
    // The two counted messages follow the first two, in the same order of kinds.
    QCOMPARE(messages(logs).mid(0, 4),
             (QStringList{scaleFault, marksFault, scaleFault + count, marksFault + count}));
    if (stopping)
        QTRY_COMPARE_WITH_TIMEOUT(stopped.size(), 1, waitMs);
}

namespace {

QList<SpectrumPacket> spectrumSet(int channels)
{
    QList<SpectrumPacket> set;
    for (int c = 0; c < channels; ++c)
        for (int p = 0; p < 28; ++p)
            set.append(SpectrumPacket(spectrum(c, p, [](int i) { return quint16(i); })));
    return set;
}

// Rows and fields of a CSV file as Python's csv module reads it, "rows fields
// of the first row fields of the last row".
QString pythonCsv(const QString &path, const QString &delimiter)
{
    // Gives an empty string if python3 does not finish in 20 s; otherwise rows, then fields of the
    // first and of the last row.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv,sys\n"
                                 "rows=list(csv.reader(open(sys.argv[1],newline=''),"
                                 "delimiter=sys.argv[2]))\n"
                                 "print(len(rows),len(rows[0]),len(rows[-1]))"),
                  path, delimiter});
    if (!python.waitForFinished(20000))
        return QString();
    return QString::fromLatin1(python.readAllStandardOutput()).trimmed();
}

struct RecorderThread
{
    // The saver runs mainLoop on its own thread; finished quits that thread directly from the
    // saver's side.
    explicit RecorderThread(const QString &dir)
        : saver(new DebugTarskDataSaver(dir))
    {
        saver->moveToThread(&thread);
        QObject::connect(&thread, &QThread::started, saver.get(), &DebugTarskDataSaver::mainLoop);
        QObject::connect(saver.get(), &DebugTarskDataSaver::finished, &thread, &QThread::quit,
                         Qt::DirectConnection);
    }
    // abort() must come before wait(), or the loop would not end and wait() would block.
    ~RecorderThread()
    {
        saver->abort();
        thread.wait();
    }

    QThread thread;
    std::unique_ptr<DebugTarskDataSaver> saver;
};

// The recorder's log lines while it lives, of any thread; every other
// message goes on to the handler before it.
class RecorderLog
{
public:
    // The handler is a plain function, so the captured lines, lock and previous handler live in
    // function-local statics.
    RecorderLog()
    {
        QMutexLocker locker(&mutex());
        lines().clear();
        previous() = qInstallMessageHandler(&RecorderLog::handle);
    }
    // Restores whatever handler was installed before this one.
    ~RecorderLog() { qInstallMessageHandler(previous()); }
    Q_DISABLE_COPY(RecorderLog)

    // Lines of `type`, in the order they came.
    QStringList taken(QtMsgType type) const
    {
        QMutexLocker locker(&mutex());
        QStringList texts;
        for (const auto &line : qAsConst(lines())) {
            if (line.first == type)
                texts << line.second;
        }
        return texts;
    }

private:
    static QMutex &mutex() // guards lines()
    {
        static QMutex lock;
        return lock;
    }
    static QList<QPair<QtMsgType, QString>> &lines()
    {
        static QList<QPair<QtMsgType, QString>> taken;
        return taken;
    }
    static QtMessageHandler &previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        // Recorder lines are kept under the lock; everything else goes to the previous handler, if
        // any.
        if (message.startsWith(QLatin1String("DebugTarskDataSaver:"))) {
            QMutexLocker locker(&mutex());
            lines().append(qMakePair(type, message));
        } else if (previous()) {
            previous()(type, context, message);
        }
    }
};

} // namespace

void tst_TarskDataReader::recorderFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    RecorderThread recorder(dir.path());
    const QList<SpectrumPacket> spectra = spectrumSet(1);
    QList<ScaleXPacket> scales;
    for (int p = 0; p < 56; ++p)
        scales.append(ScaleXPacket(scale(p, QVector<quint32>(256, quint32(1510 + p)))));
    const QList<TimeMarksPacket> marks{TimeMarksPacket(timeMarks(5))};

    // Twelve sets before the loop takes any: the two oldest of each kind go.
    const QDateTime first = QDateTime::currentDateTime();
    // Twelve sets queued before the thread starts; sets 0 and 1 carry one marks packet, the rest
    // two.
    for (int i = 0; i < 12; ++i)
        recorder.saver->push(first.addMSecs(i), spectra, scales, i < 2 ? marks : marks + marks);
    // The queue keeps ten sets, so two of each kind are removed with a warning each.
    for (const char *kind : {"spectrum", "scaleX", "time marks"}) {
        const QString text = QStringLiteral("DebugTarskDataSaver: Too much %1 data to save, "
                                            "removing from queue")
                                     .arg(QLatin1String(kind));
        QTest::ignoreMessage(QtWarningMsg, qPrintable(text));
        QTest::ignoreMessage(QtWarningMsg, qPrintable(text));
    }
    QSignalSpy finished(recorder.saver.get(), &DebugTarskDataSaver::finished);
    recorder.thread.start();
    // Aborted right after starting: the loop still writes the queued sets, then finishes.
    recorder.saver->abort();
    QVERIFY(recorder.thread.wait(waitMs));
    QCOMPARE(finished.size(), 1);

    const QDir out(dir.path());
    const QStringList spectrumFiles = out.entryList({"tarsk_spectrum_*.csv"});
    // Ten spectrum and scale files, one per kept set; all kept time marks go into one file.
    QCOMPARE(spectrumFiles.size(), 10);
    QCOMPARE(out.entryList({"tarsk_scale_x_*.csv"}).size(), 10);
    const QStringList markFiles = out.entryList({"tarsk_time_marks_*.csv"});
    QCOMPARE(markFiles.size(), 1);

    // The oldest kept set is the third: its time names the time-marks file.
    const QString third = first.addMSecs(2).toString("yyyy-MM-dd_hh-mm-ss-zzz");
    QVERIFY(spectrumFiles.contains("tarsk_spectrum_" + third + ".csv"));
    QCOMPARE(markFiles.first(), "tarsk_time_marks_" + third + ".csv");

    // 14337 rows: a header line and the 14336 samples, one field each.
    QCOMPARE(pythonCsv(out.filePath(spectrumFiles.first()), ","), QString("14337 1 1"));
    QFile spectrumFile(out.filePath(spectrumFiles.first()));
    QVERIFY(spectrumFile.open(QIODevice::ReadOnly));
    QCOMPARE(spectrumFile.readLine().trimmed(), "Spectrum from " + third.toLatin1());
    // The first sample row is the ramp's 0.
    QCOMPARE(spectrumFile.readLine().trimmed(), QByteArray("0"));
    QFile scaleFile(out.filePath("tarsk_scale_x_" + third + ".csv"));
    QVERIFY(scaleFile.open(QIODevice::ReadOnly));
    // The scale file's first value row is 1510, from packet 0.
    QCOMPARE(scaleFile.readAll().split('\n').value(1), QByteArray("1510"));
    // Ten rows of two packets each: 1 + 2 * 256 fields.
    QCOMPARE(pythonCsv(out.filePath(markFiles.first()), ";"), QString("11 257 513"));
}

void tst_TarskDataReader::recorderAbortWhenIdle()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    RecorderThread recorder(dir.path());
    QSignalSpy finished(recorder.saver.get(), &DebugTarskDataSaver::finished);
    recorder.thread.start();
    QTest::qWait(50); // the loop waits on its condition now
    recorder.saver->abort();
    QVERIFY(recorder.thread.wait(waitMs));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 0);
}

void tst_TarskDataReader::recorderUnopenableFile()
{
    const QString missing = QStringLiteral("/nonexistent-varnex-dir");
    RecorderThread recorder(missing);
    const QDateTime time = QDateTime::currentDateTime();
    recorder.saver->push(time, spectrumSet(1), {}, {TimeMarksPacket(timeMarks(1))});
    const QString stamp = time.toString("yyyy-MM-dd_hh-mm-ss-zzz");
    for (const char *name :
         {"tarsk_spectrum_%1.csv", "tarsk_scale_x_%1.csv", "tarsk_time_marks_%1.csv"}) {
        const QString path = missing + '/' + QString::fromLatin1(name).arg(stamp);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(path)));
    }
    recorder.thread.start();
    recorder.saver->abort();
    QVERIFY(recorder.thread.wait(waitMs));
}

// A disk that fills up while sets come, then frees: the log tells written
// only what the files hold, a set the disk cut leaves nothing cut behind
// (no cut spectrum or scale file, no cut row the next one runs on from),
// the refused sets are counted and told with the system's reason, once per
// kind and then as a count, and the sets after are written again.
void tst_TarskDataReader::recorderFullDisk()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    DebugTarskDataSaver saver(dir.path());
    // A constant clock puts every refusal into one throttling interval.
    saver.setMessageClock([] { return qint64(0); });
    const QList<SpectrumPacket> spectra = spectrumSet(1);
    QList<ScaleXPacket> scales;
    for (int p = 0; p < 56; ++p)
        scales.append(ScaleXPacket(scale(p, QVector<quint32>(256, quint32(1510 + p)))));
    const QList<TimeMarksPacket> marks{TimeMarksPacket(timeMarks(5))};
    const QDateTime first(QDate(2026, 3, 3), QTime(8, 0));
    const auto time = [&first](int set) { return first.addMSecs(100 * set); };
    const auto stamp = [&time](int set) { return time(set).toString("yyyy-MM-dd_hh-mm-ss-zzz"); };
    // Written in this thread: the loop ends after the sets pushed.
    const auto write = [&](int from, int to) {
        for (int set = from; set < to; ++set)
            saver.push(time(set), spectra, scales, marks);
        saver.abort();
        saver.mainLoop();
    };
    // Captures recorder lines from here on, including the first set's.
    const RecorderLog log;

    write(0, 1);
    const QString marksPath = dir.filePath("tarsk_time_marks_" + stamp(0) + ".csv");
    QFile marksFile(marksPath);
    QVERIFY(marksFile.open(QIODevice::ReadOnly));
    const QList<QByteArray> firstLines = marksFile.readAll().split('\n');
    marksFile.close();
    // The file ends in a newline, so splitting leaves an empty last entry.
    QCOMPARE(firstLines.size(), 3); // the header, one row, the empty rest
    // One row's length including its newline.
    const qint64 rowBytes = firstLines.at(1).size() + 1;

    // A file-size limit stands for a full disk: writes past it are cut
    // short and then fail with EFBIG once the signal that would end the
    // process is ignored. Two more rows fit, half of the third; no spectrum
    // or scale file fits.
    {
        const FileSizeLimit fullDisk(QFileInfo(marksPath).size() + 2 * rowBytes + rowBytes / 2);
        QVERIFY(fullDisk.isSet());
        // Sets 1 to 8 are pushed under the limit; leaving the block lifts it.
        write(1, 9);
    }
    // Sets 9 and 10 come after the limit is lifted.
    write(9, 11);

    const QRegularExpression writtenLine(
            "^DebugTarskDataSaver: (.+) data with timestamp = (\\S+) has been written$");
    QMap<QString, QStringList> written; // kind -> times logged written
    for (const QString &line : log.taken(QtInfoMsg)) {
        const QRegularExpressionMatch match = writtenLine.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        written[match.captured(1)] << match.captured(2);
    }
    const auto times = [&time](const QVector<int> &sets) {
        QStringList texts;
        for (int set : sets)
            texts << time(set).toString("yyyy-MM-ddTHH:mm:ss.zzz");
        return texts;
    };
    // Spectrum and scale files fit only without the limit; the marks file takes two more rows,
    // sets 1 and 2.
    QCOMPARE(written.value("spectrum"), times({0, 9, 10}));
    QCOMPARE(written.value("scale X"), times({0, 9, 10}));
    QCOMPARE(written.value("time marks"), times({0, 1, 2, 9, 10}));

    // The files hold just those sets, each row whole on a line of its own.
    const QDir out(dir.path());
    for (const char *pattern : {"tarsk_spectrum_%1.csv", "tarsk_scale_x_%1.csv"}) {
        QStringList names;
        for (int set : {0, 9, 10})
            names << QString::fromLatin1(pattern).arg(stamp(set));
        QCOMPARE(out.entryList({QString::fromLatin1(pattern).arg('*')}), names);
    }
    QCOMPARE(pythonCsv(out.filePath("tarsk_spectrum_" + stamp(9) + ".csv"), ","),
             QString("14337 1 1"));
    QVERIFY(marksFile.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = marksFile.readAll().split('\n');
    // The header, five whole rows and the empty rest: the half-written third row left nothing
    // behind.
    QCOMPARE(rows.size(), 7);
    QCOMPARE(rows.first(), firstLines.first());
    QStringList rowTimes;
    for (const QByteArray &row : rows.mid(1, 5)) {
        QCOMPARE(row.count(';'), 256);
        rowTimes << QString::fromLatin1(row.left(row.indexOf(';')));
    }
    QStringList markTimes;
    for (int set : {0, 1, 2, 9, 10})
        markTimes << time(set).toString("yyyy-MM-dd_hh:mm:ss.zzz");
    // Rows appear in set order, each timestamp in the file's own format.
    QCOMPARE(rowTimes, markTimes);

    // Each kind's first refusal at once, the rest as one count at the end of
    // the loop's work: eight spectrum and scale sets, six time-mark rows.
    const QString tooLarge = qt_error_string(EFBIG);
    const auto refused = [&](const char *kind, const QString &name, int set, int count) {
        return QStringLiteral("DebugTarskDataSaver: %1 data with timestamp = %2 not written to "
                              "\"%3\": %4; %5 refused so far")
                .arg(QLatin1String(kind), time(set).toString("yyyy-MM-ddTHH:mm:ss.zzz"),
                     out.filePath(name), tooLarge)
                .arg(count);
    };
    const auto spectrum = [&stamp](int set) { return "tarsk_spectrum_" + stamp(set) + ".csv"; };
    const auto scaleX = [&stamp](int set) { return "tarsk_scale_x_" + stamp(set) + ".csv"; };
    const QString marksName = "tarsk_time_marks_" + stamp(0) + ".csv";
    // Spectrum and scale are first refused at set 1 and by set 8 counted 8 times, 7 of them
    // suppressed; time marks first at set 3, then 6 in all, 5 suppressed.
    QCOMPARE(log.taken(QtWarningMsg),
             QStringList({refused("spectrum", spectrum(1), 1, 1),
                          refused("scale X", scaleX(1), 1, 1),
                          refused("time marks", marksName, 3, 1),
                          MessageThrottle::withCount(refused("spectrum", spectrum(8), 8, 8), 7),
                          MessageThrottle::withCount(refused("scale X", scaleX(8), 8, 8), 7),
                          MessageThrottle::withCount(refused("time marks", marksName, 8, 6), 5)}));
}

void tst_TarskDataReader::recorderFromReader_data()
{
    QTest::addColumn<QVariant>("setting");
    QTest::addColumn<int>("files");

    QTest::newRow("key absent") << QVariant() << 0;
    QTest::newRow("false") << QVariant(false) << 0;
    QTest::newRow("true") << QVariant(true) << 2;
}

void tst_TarskDataReader::recorderFromReader()
{
    QFETCH(QVariant, setting);
    QFETCH(int, files);
    // No row value means the key is left out of the settings entirely.
    if (setting.isValid()) {
        QSettings settings(settingsFilePath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("/auxiliary/tarsk_debug_record"), setting);
    }
    // The recorder writes into the working directory.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString home = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    {
        Measurement m;
        auto reader = makeReader(m.active);
        QSignalSpy sweeps(reader.get(), &DataReader::getRawSensors);
        feed(*reader, m.datagrams());
        // Keeps the two measurements' timestamps apart, so their files get different names.
        QTest::qWait(5);
        feed(*reader, m.datagrams());
        QCOMPARE(sweeps.size(), 2);
    } // the destructor waits for the recorder to write what it took
    // Restored before the temporary directory is removed.
    QDir::setCurrent(home);
    const QDir out(dir.path());
    QCOMPARE(out.entryList({"tarsk_spectrum_*.csv"}).size(), files);
    QCOMPARE(out.entryList({"tarsk_scale_x_*.csv"}).size(), files);
    // Both measurements' time marks go into one file.
    QCOMPARE(out.entryList({"tarsk_time_marks_*.csv"}).size(), files ? 1 : 0);
    if (files) {
        const QString path = out.filePath(out.entryList({"tarsk_spectrum_*.csv"}).first());
        // 28673 rows: a header and two active channels of 14336 samples each.
        QCOMPARE(pythonCsv(path, ","), QString("28673 1 1")); // two active channels
    }
}

VARNEX_WIDGET_TEST_MAIN(tst_TarskDataReader)
#include "tst_tarskdatareader.moc"
