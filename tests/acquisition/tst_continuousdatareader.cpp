/*
 * Checks the continuous-stream reader and its frame decoder: running-mean smoothing on small
 * traces, the decoding of spectrum frames of big-endian doubles and of peak lines, frames of the
 * wrong size, and smoothing per channel. The decoder is then compared bit for bit with
 * reference/framesreference on random and extreme powers. Network cases run the reader against two
 * FakeInterrogator servers: the command port, which answers stop and start with scripted replies,
 * and the auxiliary port, which carries the stream. Those cases check the order of the commands,
 * what is logged and reported, and how the stream ends on stop, restart and deletion.
 */
#include "acquisition/continuousdatareader.h"
#include "acquisition/continuousframedecoder.h"
#include "device/spectrumframeextractor.h"
#include "device/streamreaderthread.h"
#include "reference/framesreference.h"
#include "tests/peers/fakeinterrogator.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtEndian>
#include <QtTest>

#include <qcustomplot.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>

// Lets DeviceType serve as a column of the data-driven cases below.
Q_DECLARE_METATYPE(DeviceType)

namespace {

// Powers of the frames compared with the former decoding.
enum class Powers {
    Decibels, // a noisy spectrum in dB
    AnyBits, // every 64-bit pattern is some double: NaN payloads, denormals...
    EdgeValues, // zeros, denormals and extremes; NaN and infinities near the end
};

} // namespace

// Likewise for Powers, a column of matchesFormerDecoding_data.
Q_DECLARE_METATYPE(Powers)

namespace {

constexpr int waitMs = 20000; // upper bound of every wait on the network
// makeReader gives DeviceOlderStatic olderStart and every other family staticStart; both share
// stopCommand.
const QByteArray staticStart(":ACQU:OSAT:CONT:STAR");
const QByteArray olderStart(":ACQU:ALL:CONT:STAR");
const QByteArray stopCommand(":ACQU:STOP");

// A command or an answer as it travels for the family.
QByteArray framed(DeviceType type, const QByteArray &text)
{
    // Other families end the text with CR LF. DeviceOlderStatic instead puts the length first as a
    // 4-byte big-endian word, so ":ACK" travels as 00 00 00 04 followed by the four characters.
    if (type != DeviceOlderStatic)
        return text + "\r\n";
    QByteArray prefix(4, '\0');
    qToBigEndian<quint32>(quint32(text.size()), prefix.data());
    return prefix + text;
}

// Powers travel as the raw bits of the double, most significant byte first.
QByteArray bigEndian(double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    QByteArray bytes(8, '\0');
    qToBigEndian<quint64>(bits, bytes.data());
    return bytes;
}

// The channel blocks of one frame, power(k, i) at point i of channel k.
QByteArray frameBody(int channels, const std::function<double(int, int)> &power)
{
    // Blocks follow one another in channel order, 20001 eight-byte points each. The function is
    // called channel by channel, point by point, which fixes the order in which powerOf draws its
    // random numbers.
    QByteArray body;
    body.reserve(channels * ContinuousDataReader::channelBlockBytes);
    for (int k = 0; k < channels; ++k) {
        for (int i = 0; i < ContinuousDataReader::spectrumPoints; ++i)
            body += bigEndian(power(k, i));
    }
    return body;
}

double testPower(int k, int i)
{
    // Multiples of 0.25 in a small range, different for each channel and repeating every 97
    // points; for example, testPower(1, 20000) is -40 + 18 × 0.25 = -35.5.
    return -50.0 + k * 10.0 + (i % 97) * 0.25;
}

SearchParams smoothingParams(int channelId, bool use, int smoothing, int wloffset = 0)
{
    SearchParams params;
    params.intChannelId = channelId;
    params.use_smoothing = use;
    params.smoothing = smoothing;
    params.wloffset = wloffset;
    return params;
}

std::unique_ptr<ContinuousDataReader> makeReader(DeviceType type, const QVector<int> &ids,
                                                 QVector<SearchParams> params = {},
                                                 quint16 port = 1, quint16 auxPort = 2)
{
    // The start command depends on the family; ports 1 and 2 are the defaults when a case gives
    // none.
    return std::make_unique<ContinuousDataReader>(
            QHostAddress(QHostAddress::LocalHost), port, auxPort, type, ids, std::move(params),
            type == DeviceOlderStatic ? olderStart : staticStart, stopCommand);
}

// Smoothing entry of a channel whose smoothing is switched off.
constexpr int smoothingOff = std::numeric_limits<int>::min();

// Decibels draws uniformly between -60 and -30, and AnyBits takes 64 random bits as they stand.
// EdgeValues draws nothing from random, so it gives the same powers for any seed.
double powerOf(Powers kind, std::mt19937_64 &random, int i)
{
    switch (kind) {
    case Powers::Decibels:
        return -60.0 + 30.0 * std::generate_canonical<double, 53>(random);
    case Powers::AnyBits: {
        const quint64 bits = random();
        double power;
        std::memcpy(&power, &bits, sizeof power);
        return power;
    }
    case Powers::EdgeValues:
        break;
    }
    using limits = std::numeric_limits<double>;
    // Cycled by point index; the fifth entry is the largest denormal, just below the smallest
    // normal.
    static const double finite[] = {0.0,
                                    -0.0,
                                    limits::denorm_min(),
                                    -limits::denorm_min(),
                                    limits::min() * (1.0 - limits::epsilon()),
                                    limits::min(),
                                    -limits::min(),
                                    1e300,
                                    -1e300,
                                    limits::max(),
                                    -12.5};
    static const double nonFinite[]
            = {limits::quiet_NaN(), -limits::quiet_NaN(), limits::signaling_NaN(),
               limits::infinity(), -limits::infinity()};
    constexpr int finiteCount = int(sizeof finite / sizeof finite[0]);
    constexpr int nonFiniteCount = int(sizeof nonFinite / sizeof nonFinite[0]);
    // Only the last 50 points can be non-finite, at every index divisible by 7: the first is
    // 19957, which gives nonFinite[2851 % 5], that is nonFinite[1].
    if (i >= ContinuousDataReader::spectrumPoints - 50 && i % 7 == 0)
        return nonFinite[(i / 7) % nonFiniteCount];
    return finite[i % finiteCount];
}

quint64 bitsOf(double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The same double to the bit, signed zeros apart, except that any NaN equals
// any other: which NaN a sum of NaNs gives (its sign and payload) depends on
// the order the compiler adds them in, and no reader of a spectrum sees it.
bool sameValue(double a, double b)
{
    // The comparison is bit by bit, so 0.0 and -0.0 count as different values.
    return bitsOf(a) == bitsOf(b) || (std::isnan(a) && std::isnan(b));
}

} // namespace

// Each case with a _data function runs once per row that function adds.
class tst_ContinuousDataReader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void smoothing_data();
    void smoothing();

    void decodesSpectrumFrame();
    void framesOfTheWrongSizeAreDropped();
    void noChannelsGiveAnEmptyVector();
    void smoothsConfiguredChannelsOnly();
    void matchesFormerDecoding_data();
    void matchesFormerDecoding();

    void peakLines_data();
    void peakLines();

    void restartStreamsAndStopStops_data();
    void restartStreamsAndStopStops();
    void restartReactions_data();
    void restartReactions();
    void stopAcceptsAckAnywhere();
    void restartEndsTheOpenStream();
    void deletedWhileStreaming();
};

void tst_ContinuousDataReader::initTestCase()
{
    // Registered so that QSignalSpy can store the vector arguments it records and value<>() can
    // take them out again.
    qRegisterMetaType<ChannelsVector>("ChannelsVector");
    qRegisterMetaType<SensorDefVector>("SensorDefVector");
}

void tst_ContinuousDataReader::smoothing_data()
{
    QTest::addColumn<int>("window");
    QTest::addColumn<QVector<double>>("powers");
    QTest::addColumn<QVector<double>>("expected");

    // Window 2 averages 3 points: 4.5 = (3 + 6) / 2 at the start, where only 2 exist; 6 and 9 are
    // centred; 10.5 = (9 + 12) / 2 at the end.
    QTest::newRow("window 2 is 3 points")
            << 2 << QVector<double>{3, 6, 9, 12} << QVector<double>{4.5, 6, 9, 10.5};
    // An odd window is used as it stands, so 3 gives the same result as 2.
    QTest::newRow("window 3 as 2")
            << 3 << QVector<double>{3, 6, 9, 12} << QVector<double>{4.5, 6, 9, 10.5};
    // Window 4 averages 5 points: the first value is (1 + 2 + 3) / 3 = 2, the second (1 + 2 + 3 +
    // 4) / 4 = 2.5, and the last (4 + 5 + 6) / 3 = 5.
    QTest::newRow("window 4, cut at both ends")
            << 4 << QVector<double>{1, 2, 3, 4, 5, 6} << QVector<double>{2, 2.5, 3, 4, 4.5, 5};
    // Window 0 means one point, which changes nothing.
    QTest::newRow("window 0 unchanged")
            << 0 << QVector<double>{3, 6, 9} << QVector<double>{3, 6, 9};
    // Four points are fewer than the 5 that window 4 averages, so they pass unchanged.
    QTest::newRow("shorter than the window unchanged")
            << 4 << QVector<double>{3, 6, 9, 12} << QVector<double>{3, 6, 9, 12};
    QTest::newRow("negative window unchanged")
            << -3 << QVector<double>{3, 6, 9} << QVector<double>{3, 6, 9};
}

void tst_ContinuousDataReader::smoothing()
{
    QFETCH(int, window);
    QFETCH(QVector<double>, powers);
    QFETCH(QVector<double>, expected);

    TraceVector points;
    // Keys 1500, 1501, ... must come back untouched, since only the powers are smoothed.
    for (int i = 0; i < powers.size(); ++i)
        points.push_back({1500.0 + i, powers.at(i)});
    const TraceVector out = ContinuousDataReader::RSmoothing(points, window);
    QCOMPARE(int(out.size()), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(out[size_t(i)].x, 1500.0 + i);
        QCOMPARE(out[size_t(i)].y, expected.at(i));
    }
}

void tst_ContinuousDataReader::decodesSpectrumFrame()
{
    // No search parameters, so nothing is smoothed. The ids 17 and 4 check that records follow the
    // given order, not a sorted one.
    ContinuousFrameDecoder decoder(DeviceStatic, {17, 4}, {});
    QSignalSpy spectra(&decoder, &ContinuousFrameDecoder::spectraDecoded);
    QSignalSpy sensors(&decoder, &ContinuousFrameDecoder::peaksDecoded);

    QByteArray body = frameBody(2, testPower);
    // Point 0 of channel 1 carries the bytes 40 99 01 00 00 00 00 00.
    body.replace(ContinuousDataReader::channelBlockBytes, 8,
                 QByteArray::fromHex("4099010000000000"));
    decoder.decode(body);

    QCOMPARE(spectra.count(), 1);
    QCOMPARE(sensors.count(), 0);
    const auto channels = spectra.at(0).at(0).value<ChannelsVector>();
    QCOMPARE(channels.size(), 2);
    QCOMPARE(channels.at(0).intChannelId, 17);
    QCOMPARE(channels.at(1).intChannelId, 4);
    for (const ChannelSensors &channel : channels) {
        QCOMPARE(channel.switchId, -1);
        QCOMPARE(channel.switchChannelId, -1);
        QVERIFY(!channel.useSwitch);
        QVERIFY(channel.time.isValid());
        QCOMPARE(channel.points->size(), ContinuousDataReader::spectrumPoints);
        // Keys run from 1500 nm in 0.005 nm steps, so 20000 steps reach 1600 nm; the keys are the
        // same for every channel.
        QCOMPARE(channel.points->at(0)->key, 1500.0);
        QCOMPARE(channel.points->at(20000)->key, 1600.0);
        QCOMPARE(channel.points->at(7)->key, 1500.0 + 7 * 0.005);
    }
    QCOMPARE(channels.at(1).points->at(0)->value, 1600.25);
    // Points at both ends and in between; 96 is the last point of the 97-point cycle.
    for (int i : {1, 96, 12345, 20000}) {
        QCOMPARE(channels.at(0).points->at(i)->value, testPower(0, i));
        QCOMPARE(channels.at(1).points->at(i)->value, testPower(1, i));
    }
}

void tst_ContinuousDataReader::framesOfTheWrongSizeAreDropped()
{
    // Held by a unique_ptr so that destroying it in the middle of the case flushes the held-back
    // count that is checked at the end.
    auto decoder = std::make_unique<ContinuousFrameDecoder>(DeviceStatic, QVector<int>{1, 2, 3},
                                                            QVector<SearchParams>{});
    QSignalSpy spectra(decoder.get(), &ContinuousFrameDecoder::spectraDecoded);
    QTest::ignoreMessage(QtCriticalMsg,
                         "Data quantum do not fit device specification (incorrect size)");
    // Two blocks for three channels; the first wrong size is logged at once.
    decoder->decode(frameBody(2, testPower));
    // Within the interval the same fault is held back and counted; the count
    // is logged when the decoder ends with its stream.
    decoder->decode(frameBody(3, testPower) + "x");
    QCOMPARE(spectra.count(), 0);
    // The destructor logs the one held-back fault as a count.
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression(R"(\(incorrect size\).*\b1 similar messages)"));
    decoder.reset();
}

void tst_ContinuousDataReader::noChannelsGiveAnEmptyVector()
{
    // Zero channels need a zero-length body, which still yields one emission, an empty vector.
    ContinuousFrameDecoder decoder(DeviceOlderStatic, {}, {});
    QSignalSpy spectra(&decoder, &ContinuousFrameDecoder::spectraDecoded);
    decoder.decode(QByteArray());
    QCOMPARE(spectra.count(), 1);
    QVERIFY(spectra.at(0).at(0).value<ChannelsVector>().isEmpty());
}

void tst_ContinuousDataReader::smoothsConfiguredChannelsOnly()
{
    // Channel 0 smooths with window 10 / 5 = 2; channel 1 has smoothing
    // switched off; channel 2 has no entry at all and is passed on as is.
    ContinuousFrameDecoder decoder(DeviceStatic, {10, 11, 12},
                                   {smoothingParams(10, true, 10), smoothingParams(11, false, 80)});
    QSignalSpy spectra(&decoder, &ContinuousFrameDecoder::spectraDecoded);
    // The same ramp 3, 6, 9, ... in every channel, so a smoothed channel stands out from a raw one
    // by its values.
    const auto ramp = [](int, int i) { return 3.0 * (i + 1); };
    decoder.decode(frameBody(3, ramp));
    decoder.decode(frameBody(3, ramp)); // the missing entry is noted once only

    QCOMPARE(spectra.count(), 2);
    const auto channels = spectra.at(0).at(0).value<ChannelsVector>();
    const auto &smoothed = *channels.at(0).points;
    // Window 2 averages 3 points: point 0 uses the 2 points that exist, (3 + 6) / 2; point 1 uses
    // 3, 6 and 9.
    QCOMPARE(smoothed.at(0)->value, 4.5);
    QCOMPARE(smoothed.at(1)->value, 6.0);
    QCOMPARE(smoothed.at(2)->value, 9.0);
    // The last point averages only itself and the point before it.
    QCOMPARE(smoothed.at(20000)->value, (3.0 * 20000 + 3.0 * 20001) / 2);
    QCOMPARE(smoothed.at(20000)->key, 1600.0);
    for (int k : {1, 2}) {
        // Channels 1 and 2 keep the raw ramp at both ends.
        QCOMPARE(channels.at(k).points->at(0)->value, 3.0);
        QCOMPARE(channels.at(k).points->at(20000)->value, 3.0 * 20001);
    }
}

void tst_ContinuousDataReader::matchesFormerDecoding_data()
{
    QTest::addColumn<int>("channelCount");
    // One entry per channel that has search parameters: its smoothing.
    QTest::addColumn<QVector<int>>("smoothing");
    QTest::addColumn<Powers>("powers");

    const int off = smoothingOff;
    const int points = ContinuousDataReader::spectrumPoints;
    QTest::newRow("one channel, no parameters") << 1 << QVector<int>{} << Powers::Decibels;
    // Smoothing 80, 10 and 15 give windows 16, 2 and 3, that is 17, 3 and 3 points; the second
    // channel has smoothing off.
    QTest::newRow("four channels, mixed smoothing")
            << 4 << QVector<int>{80, off, 10, 15} << Powers::Decibels;
    QTest::newRow("eight channels, any bits") << 8 << QVector<int>{} << Powers::AnyBits;
    // 7 / 5 = 1, a one-point window that leaves the powers as they are, including NaN and
    // infinities.
    QTest::newRow("any bits smoothed") << 2 << QVector<int>{80, 7} << Powers::AnyBits;
    QTest::newRow("edge values") << 2 << QVector<int>{off, off} << Powers::EdgeValues;
    QTest::newRow("edge values smoothed") << 2 << QVector<int>{80, 10} << Powers::EdgeValues;
    // Window 20000 runs as 20001 points: exactly the spectrum, the widest window that fits.
    QTest::newRow("window as long as the spectrum")
            << 1 << QVector<int>{5 * (points - 1)} << Powers::Decibels;
    // 20002 runs as 20003 points, more than the spectrum holds, and -10 / 5 is negative, so
    // neither channel is smoothed; the third channel has no parameters.
    QTest::newRow("windows that do not fit, fewer parameters than channels")
            << 3 << QVector<int>{5 * (points + 1), -10} << Powers::Decibels;
}

void tst_ContinuousDataReader::matchesFormerDecoding()
{
    QFETCH(int, channelCount);
    QFETCH(QVector<int>, smoothing);
    QFETCH(Powers, powers);

    QVector<int> ids;
    for (int k = 0; k < channelCount; ++k)
        ids.append(k + 1);
    QVector<SearchParams> params;
    for (int k = 0; k < smoothing.size(); ++k) {
        const bool use = smoothing.at(k) != smoothingOff;
        // A channel with smoothing off still gets a nonzero smoothing value, so only the flag
        // keeps it raw.
        params.append(smoothingParams(k + 1, use, use ? smoothing.at(k) : 80));
    }
    // A fixed seed per row keeps each row's frame the same from run to run.
    std::mt19937_64 random(20240601 + quint64(channelCount));
    // The function ignores the channel, but each call draws afresh, so the channels get different
    // powers.
    const QByteArray body
            = frameBody(channelCount, [&](int, int i) { return powerOf(powers, random, i); });

    ContinuousFrameDecoder decoder(DeviceStatic, ids, params);
    QSignalSpy spectra(&decoder, &ContinuousFrameDecoder::spectraDecoded);
    decoder.decode(body);
    decoder.decode(body); // buffers kept from the first frame give the same points
    QCOMPARE(spectra.count(), 2);

    // The reference decodes the same bytes on its own, and every point of both emitted frames must
    // match it.
    const auto expected = reference::decodeSpectra(body, channelCount, params);
    QCOMPARE(expected.size(), channelCount);
    for (int frame = 0; frame < 2; ++frame) {
        const auto channels = spectra.at(frame).at(0).value<ChannelsVector>();
        QCOMPARE(channels.size(), channelCount);
        for (int k = 0; k < channelCount; ++k) {
            const QCPGraphDataContainer &got = *channels.at(k).points;
            QCOMPARE(got.size(), expected.at(k).size());
            for (int i = 0; i < got.size(); ++i) {
                const QCPGraphData &want = expected.at(k).at(i);
                if (!sameValue(got.at(i)->key, want.key)
                    || !sameValue(got.at(i)->value, want.value)) {
                    // 17 significant digits are enough to print two different doubles differently.
                    QFAIL(qPrintable(QString("channel %1 point %2: (%3, %4) instead of (%5, %6)")
                                             .arg(k)
                                             .arg(i)
                                             .arg(got.at(i)->key, 0, 'g', 17)
                                             .arg(got.at(i)->value, 0, 'g', 17)
                                             .arg(want.key, 0, 'g', 17)
                                             .arg(want.value, 0, 'g', 17)));
                }
            }
        }
    }

    // The public smoothing gives the former results too, on the raw powers.
    TraceVector trace;
    // New powers, drawn after the frame's, keyed by index.
    for (int i = 0; i < ContinuousDataReader::spectrumPoints; ++i)
        trace.push_back({double(i), powerOf(powers, random, i)});
    // In the reference, windows 0 and -1 leave the trace unchanged, 2 and 3 average 3 points, 16
    // averages 17, and 20001 averages the whole trace.
    for (int window : {0, 2, 3, 16, -1, ContinuousDataReader::spectrumPoints}) {
        const TraceVector got = ContinuousDataReader::RSmoothing(trace, window);
        const TraceVector want = reference::RSmoothing(trace, window);
        QCOMPARE(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            if (!sameValue(got[i].x, want[i].x) || !sameValue(got[i].y, want[i].y))
                QFAIL(qPrintable(QString("window %1 point %2").arg(window).arg(i)));
        }
    }
}

void tst_ContinuousDataReader::peakLines_data()
{
    QTest::addColumn<DeviceType>("type");
    QTest::addColumn<int>("channelCount");
    QTest::addColumn<int>("wloffset");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QVector<QVector<double>>>("peaks");

    using Peaks = QVector<QVector<double>>;
    // After a leading colon, colons separate the channels and commas the peaks. Here channel 0
    // gets two peaks given out of order, and channel 1 gets an empty field, which means no peaks.
    QTest::newRow("sorted per channel") << DeviceDynamic << 2 << 0 << QByteArray(":1550.1,1550.0:")
                                        << QString() << Peaks{{1550.0, 1550.1}, {}};
    QTest::newRow("two channels") << DeviceWaveDynamic << 2 << 0
                                  << QByteArray(":1530.5,1545.25:1550.0") << QString()
                                  << Peaks{{1530.5, 1545.25}, {1550.0}};
    QTest::newRow("spaces ignored") << DeviceDynamic << 1 << 0 << QByteArray(":1550.1, 1551.2")
                                    << QString() << Peaks{{1550.1, 1551.2}};
    QTest::newRow("empty items ignored") << DeviceDynamic << 1 << 0 << QByteArray(":1550.1,,1551.2")
                                         << QString() << Peaks{{1550.1, 1551.2}};
    // wloffset is in picometres, so 25 adds 0.025 nm.
    QTest::newRow("offset in pm") << DeviceWaveDynamic << 1 << 25 << QByteArray(":1550.000")
                                  << QString() << Peaks{{1550.025}};
    // The explicit length keeps the NUL and the text after it in the line.
    QTest::newRow("text after NUL ignored")
            << DeviceDynamic << 1 << 0 << QByteArray(":1550.5\0:1.0", 12) << QString()
            << Peaks{{1550.5}};
    QTest::newRow("not a number") << DeviceDynamic << 1 << 0 << QByteArray(":1550.1,x")
                                  << "Data quantum do not fit device specification (can not "
                                     "convert to double)"
                                  << Peaks{};
    // One bad item anywhere drops the whole line; nothing is emitted even for the channel that
    // parsed.
    QTest::newRow("bad item in a later channel")
            << DeviceDynamic << 2 << 0 << QByteArray(":1550.1:x")
            << "Data quantum do not fit device "
               "specification (can not convert to double)"
            << Peaks{};
    QTest::newRow("no leading colon") << DeviceDynamic << 1 << 0 << QByteArray("1550.1:1551.2")
                                      << "Data quantum do not fit device specification (can "
                                         "not parse)"
                                      << Peaks{};
    // A line needs a field for every channel.
    QTest::newRow("too few channels") << DeviceDynamic << 2 << 0 << QByteArray(":1550.1")
                                      << "Data quantum do not fit device specification (can "
                                         "not parse)"
                                      << Peaks{};
    QTest::newRow("empty line") << DeviceWaveDynamic << 1 << 0 << QByteArray()
                                << "Data quantum do not fit device specification (empty)"
                                << Peaks{};
}

void tst_ContinuousDataReader::peakLines()
{
    QFETCH(DeviceType, type);
    QFETCH(int, channelCount);
    QFETCH(int, wloffset);
    QFETCH(QByteArray, line);
    QFETCH(QString, failure);
    QFETCH(QVector<QVector<double>>, peaks);

    QVector<int> ids;
    QVector<SearchParams> params;
    for (int k = 0; k < channelCount; ++k) {
        ids.append(100 + k);
        // Every channel gets the row's offset, with smoothing off.
        params.append(smoothingParams(100 + k, false, 0, wloffset));
    }
    ContinuousFrameDecoder decoder(type, ids, params);
    QSignalSpy spectra(&decoder, &ContinuousFrameDecoder::spectraDecoded);
    QSignalSpy sensors(&decoder, &ContinuousFrameDecoder::peaksDecoded);
    // A failing row must log exactly its message; any other critical message fails the case.
    if (!failure.isEmpty())
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(failure));
    decoder.decode(line);

    if (!failure.isEmpty()) {
        QCOMPARE(spectra.count(), 0);
        QCOMPARE(sensors.count(), 0);
        return;
    }
    QCOMPARE(spectra.count(), 1);
    QCOMPARE(sensors.count(), 1);
    const auto channels = spectra.at(0).at(0).value<ChannelsVector>();
    const auto records = sensors.at(0).at(0).value<SensorDefVector>();
    QCOMPARE(channels.size(), channelCount);
    // r walks the flat peak records, which follow channel order and then the order of the points.
    int r = 0;
    for (int k = 0; k < channelCount; ++k) {
        QCOMPARE(channels.at(k).intChannelId, 100 + k);
        QCOMPARE(channels.at(k).points->size(), peaks.at(k).size());
        for (int p = 0; p < peaks.at(k).size(); ++p, ++r) {
            QCOMPARE(channels.at(k).points->at(p)->key, peaks.at(k).at(p));
            // A peak line carries no power, so each peak gets 4100.0.
            QCOMPARE(channels.at(k).points->at(p)->value, 4100.0);
            const SensorDef &s = records.at(r);
            QCOMPARE(s.wavelength, peaks.at(k).at(p));
            QCOMPARE(s.power, 4100.0);
            QCOMPARE(s.intChannelId, 100 + k);
            QCOMPARE(s.sensorId, -1);
            QCOMPARE(s.status, 0);
            QVERIFY(s.valid);
            QVERIFY(s.measureTime.isValid());
        }
    }
    // There must be no record beyond the peaks of the channels.
    QCOMPARE(records.size(), r);
}

void tst_ContinuousDataReader::restartStreamsAndStopStops_data()
{
    QTest::addColumn<DeviceType>("type");
    QTest::newRow("Static") << DeviceStatic;
    QTest::newRow("OlderStatic") << DeviceOlderStatic;
}

void tst_ContinuousDataReader::restartStreamsAndStopStops()
{
    QFETCH(DeviceType, type);
    const QByteArray start = type == DeviceOlderStatic ? olderStart : staticStart;

    // device plays the command port; data plays the auxiliary port the stream is read from.
    FakeInterrogator device(FakeInterrogator::Tcp);
    FakeInterrogator data(FakeInterrogator::Tcp);
    QVERIFY(device.listen());
    QVERIFY(data.listen());
    // restart sends stop before start; the third step answers the stop sent at the end of the
    // case.
    device.addStep({FakeInterrogator::exactly(framed(type, stopCommand)), framed(type, ":ACK")});
    device.addStep({FakeInterrogator::exactly(framed(type, start)), framed(type, ":ACK")});
    device.addStep({FakeInterrogator::exactly(framed(type, stopCommand)), framed(type, ":ACK")});

    auto reader = makeReader(type, {7, 8}, {}, device.port(), data.port());
    QSignalSpy spectra(reader.get(), &DataReader::getRawSensors);
    QSignalSpy logs(reader.get(), &DataReader::logMessage);
    QSignalSpy errors(reader.get(), &DataReader::errorMessage);
    QSignalSpy stopped(reader.get(), &DataReader::stopped);

    reader->restart();
    // The stream's connection shows that the start has gone through.
    QTRY_COMPARE_WITH_TIMEOUT(data.connectionCount(), 1, waitMs);
    QCOMPARE(device.requests(),
             (QList<QByteArray>{framed(type, stopCommand), framed(type, start)}));
    QCOMPARE(logs.count(), 1);
    QCOMPARE(logs.at(0).at(0).toString(), QString("Acquisition has been started successfully"));

    // The stream is read on the auxiliary port: a frame in small pieces.
    const QByteArray frame
            = SpectrumFrameExtractor::markerFor(2) + QByteArray(1, '\0') + frameBody(2, testPower);
    data.sendInPieces(frame, {4096, 70001}, 2);
    QTRY_COMPARE_WITH_TIMEOUT(spectra.count(), 1, waitMs);
    const auto channels = spectra.at(0).at(0).value<ChannelsVector>();
    QCOMPARE(channels.size(), 2);
    QCOMPARE(channels.at(1).points->at(20000)->value, testPower(1, 20000));

    QElapsedTimer clock;
    clock.start();
    reader->stop();
    // The stream ends within its latency (2500 ms); wide margin for CI.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, waitMs);
    QCOMPARE(stopped.at(0).at(0).toBool(), true);
    // stop sends one more stop command, the third request.
    QCOMPARE(device.requests().size(), 3);
    QCOMPARE(device.requests().at(2), framed(type, stopCommand));
    QCOMPARE(logs.last().at(0).toString(), QString("Acquisition has been stoped successfully"));
    QCOMPARE(errors.count(), 0);
}

void tst_ContinuousDataReader::restartReactions_data()
{
    QTest::addColumn<QByteArray>("stopAnswer");
    QTest::addColumn<int>("stopAnswers");
    QTest::addColumn<QByteArray>("startAnswer");
    QTest::addColumn<bool>("started");
    QTest::addColumn<QString>("error");

    // A NACK to stop does not keep the reader from starting.
    QTest::newRow("NACK to stop, then start")
            << QByteArray(":NACK") << 1 << QByteArray(":ACK") << true << QString();
    // Text after :ACK in the start answer still counts as acceptance.
    QTest::newRow("ACK:1 to start accepted")
            << QByteArray(":ACK") << 1 << QByteArray(":ACK:1") << true << QString();
    // Five refusals of stop end the attempt before start is sent.
    QTest::newRow("stop refused five times") << QByteArray(":BUSY") << 5 << QByteArray() << false
                                             << QString("Device has denied acquisition starting");
    QTest::newRow("start refused") << QByteArray(":ACK") << 1 << QByteArray(":NACK") << false
                                   << QString("Device has denied acquisition starting");
    // No answer to start is reported as a connection problem.
    QTest::newRow("start unanswered")
            << QByteArray(":ACK") << 1 << QByteArray() << false
            << QString("Can not send start acquisition command to the device. Check the "
                       "connection");
}

void tst_ContinuousDataReader::restartReactions()
{
    QFETCH(QByteArray, stopAnswer);
    QFETCH(int, stopAnswers);
    QFETCH(QByteArray, startAnswer);
    QFETCH(bool, started);
    QFETCH(QString, error);

    FakeInterrogator device(FakeInterrogator::Tcp);
    FakeInterrogator data(FakeInterrogator::Tcp);
    QVERIFY(device.listen());
    QVERIFY(data.listen());
    device.addStep({FakeInterrogator::exactly(stopCommand + "\r\n"), stopAnswer + "\r\n", 0, false,
                    stopAnswers});
    device.addStep({FakeInterrogator::exactly(staticStart + "\r\n"),
                    startAnswer.isEmpty() ? QByteArray() : startAnswer + "\r\n"});

    auto reader = makeReader(DeviceStatic, {1}, {}, device.port(), data.port());
    QSignalSpy errors(reader.get(), &DataReader::errorMessage);
    QSignalSpy stopped(reader.get(), &DataReader::stopped);
    // Failing rows log critical messages whose text this case does not check.
    if (!error.isEmpty())
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(".*"));
    reader->restart();
    if (started) {
        QTRY_COMPARE_WITH_TIMEOUT(data.connectionCount(), 1, waitMs);
        QCOMPARE(device.requests().size(), 2);
        QCOMPARE(stopped.count(), 0);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, waitMs);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), error);
    QCOMPARE(stopped.at(0).at(0).toBool(), true);
    // After a failure the stream is never opened.
    QCOMPARE(data.connectionCount(), 0);
    // start was sent exactly in the rows where stop was answered once.
    const bool startSent = device.received().contains(staticStart);
    QCOMPARE(startSent, stopAnswers == 1);
}

void tst_ContinuousDataReader::stopAcceptsAckAnywhere()
{
    FakeInterrogator device(FakeInterrogator::Tcp);
    QVERIFY(device.listen());
    // The first stop is refused; the answer to the retry has :ACK amid other text and is accepted.
    device.addStep({FakeInterrogator::exactly(stopCommand + "\r\n"), ":NACK\r\n"});
    device.addStep({FakeInterrogator::exactly(stopCommand + "\r\n"), "done :ACK now\r\n"});

    // Without an open stream only the stop command goes out; a second stop
    // while it is out waits for its outcome instead of sending another.
    auto reader = makeReader(DeviceStatic, {1}, {}, device.port(), 9);
    QSignalSpy logs(reader.get(), &DataReader::logMessage);
    QSignalSpy stopped(reader.get(), &DataReader::stopped);
    reader->stop();
    reader->stop();
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, waitMs);
    // The refusal causes one resent stop, and the second stop() call adds none: two requests, not
    // three.
    QCOMPARE(device.requests().size(), 2);
    QCOMPARE(logs.last().at(0).toString(), QString("Acquisition has been stoped successfully"));
}

void tst_ContinuousDataReader::restartEndsTheOpenStream()
{
    FakeInterrogator device(FakeInterrogator::Tcp);
    FakeInterrogator data(FakeInterrogator::Tcp);
    QVERIFY(device.listen());
    QVERIFY(data.listen());
    // Every command gets :ACK.
    device.addStep({FakeInterrogator::anything(), ":ACK\r\n", 0, false, 0});

    auto reader = makeReader(DeviceStatic, {1}, {}, device.port(), data.port());
    QSignalSpy spectra(reader.get(), &DataReader::getRawSensors);
    reader->restart();
    QTRY_COMPARE_WITH_TIMEOUT(data.connectionCount(), 1, waitMs);
    // A second restart while streaming opens a second stream connection.
    reader->restart();
    QTRY_COMPARE_WITH_TIMEOUT(data.connectionCount(), 2, waitMs);

    // Only the new stream delivers: one frame sent to every open connection
    // arrives once.
    data.sendToAll(SpectrumFrameExtractor::markerFor(1) + QByteArray(1, '\0')
                   + frameBody(1, testPower));
    QTRY_COMPARE_WITH_TIMEOUT(spectra.count(), 1, waitMs);
    // A copy arriving over the old connection would show up within this wait.
    QTest::qWait(300);
    QCOMPARE(spectra.count(), 1);
}

void tst_ContinuousDataReader::deletedWhileStreaming()
{
    FakeInterrogator device(FakeInterrogator::Tcp);
    FakeInterrogator data(FakeInterrogator::Tcp);
    QVERIFY(device.listen());
    QVERIFY(data.listen());
    device.addStep({FakeInterrogator::anything(), ":ACK\r\n", 0, false, 0});

    auto reader = makeReader(DeviceStatic, {1}, {}, device.port(), data.port());
    reader->restart();
    QTRY_COMPARE_WITH_TIMEOUT(data.connectionCount(), 1, waitMs);
    const QByteArray frame
            = SpectrumFrameExtractor::markerFor(1) + QByteArray(1, '\0') + frameBody(1, testPower);
    // These frames are still queued on the stream when the reader goes away.
    for (int i = 0; i < 5; ++i)
        data.sendToAll(frame);
    QTest::qWait(50);
    // Requests so far; the deletion must add none.
    const int sentBefore = device.requests().size();
    reader.reset(); // ends the stream, sends nothing; queued chunks are dropped
    // The deletion did not wait for the stream's thread: the application
    // holds the ending stream until its thread has ended and it is gone.
    const auto endingStreams = [] {
        return QCoreApplication::instance()
                ->findChildren<StreamReaderThread *>(QString(), Qt::FindDirectChildrenOnly)
                .size();
    };
    // Right after the deletion, the application still holds the ending stream.
    QCOMPARE(endingStreams(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(endingStreams(), 0, waitMs);
    // The stream's connection to the auxiliary port closes too.
    QTRY_COMPARE_WITH_TIMEOUT(data.openConnectionCount(), 0, waitMs);
    QTest::qWait(300);
    QCOMPARE(device.requests().size(), sentBefore);
}

// Runs on QCoreApplication without a GUI; the moc include below is needed for the Q_OBJECT class
// defined in this file.
QTEST_GUILESS_MAIN(tst_ContinuousDataReader)
#include "tst_continuousdatareader.moc"
