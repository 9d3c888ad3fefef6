/*
 * Drives the dynamic-family autoscan readers and the device starter against a scripted
 * FakeInterrogator TCP peer, and checks exactly what is sent and what comes back. Each script step
 * expects one exact command line and answers it. sweep() builds the full command list a reader
 * must send: start, a threshold per channel, then for each gain step a gain command and a peak
 * query per channel, then stop. The tests compare the peer's recorded requests and connection
 * count with that list. They then read the emitted matrix of per-gain records, the error messages,
 * the number of resends, the effect of deleting the owner mid-sequence, and the starter's stop and
 * status exchange with its signal order.
 */
#include "autoscan/autoscandynamicdevicereader.h"
#include "autoscan/autoscandynamicdevicestarter.h"
#include "autoscan/autoscandynamicsensorfinder.h"
#include "autoscan/autoscandynwavedevicereader.h"
#include "tests/peers/fakeinterrogator.h"

#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>

namespace {

constexpr int waitMs = 20000; // upper bound of every wait for an outcome
// Also fixes the length of sweep() and the number of records in a full matrix.
constexpr int gainSteps = 11; // the builders' sweep: gains 0, 3, ... 30

// Selects the reader class in makeReader and the peak query in sweep().
enum Family { Dynamic, WaveDynamic };

using Reply = std::function<QByteArray(const QByteArray &command)>;

// Both families take the same arguments; the 0 and 3 line up with the gains 3 * k that sweep()
// expects, and steps with its count of gain steps.
std::unique_ptr<AutoscanDynamicAbstractReader> makeReader(Family family,
                                                          const FakeInterrogator &peer,
                                                          const QVector<int> &channelIds,
                                                          int steps = gainSteps)
{
    if (family == WaveDynamic)
        return std::make_unique<AutoscanDynWaveDeviceReader>(peer.address(), peer.port(),
                                                             channelIds, 0, 3, steps);
    return std::make_unique<AutoscanDynamicDeviceReader>(peer.address(), peer.port(), channelIds, 0,
                                                         3, steps);
}

// The sweep as the interrogator must receive it, without line ends.
QList<QByteArray> sweep(Family family, int channels, int steps = gainSteps)
{
    // The families differ only in the peak query: WAVE for wave dynamic, OSAT for dynamic.
    const QByteArray query = family == WaveDynamic ? ":ACQU:WAVE:CHAN:" : ":ACQU:OSAT:CHAN:";
    QList<QByteArray> commands{":ACQU:STAR"};
    // Every channel gets threshold 200, which the records in the matrix report back; channels are
    // addressed by position 0, 1, ..., not by id.
    for (int i = 0; i < channels; ++i)
        commands << ":ACQU:CONF:THRE:CHAN:" + QByteArray::number(i) + ":200";
    // Per gain step, all gain commands go first, then all peak queries.
    for (int k = 0; k < steps; ++k) {
        for (int i = 0; i < channels; ++i)
            commands << ":ACQU:CONF:GAIN:CHAN:" + QByteArray::number(i) + ":"
                            + QByteArray::number(3 * k);
        for (int i = 0; i < channels; ++i)
            commands << query + QByteArray::number(i) + "?";
    }
    commands << ":ACQU:STOP";
    return commands;
}

// One step per command, in order, each answered by `reply` (no line end).
void script(FakeInterrogator &peer, const QList<QByteArray> &commands, const Reply &reply)
{
    // The peer consumes steps in order, so a command list scripted twice serves two sweeps; each
    // step matches the exact text including the line end.
    for (const QByteArray &command : commands)
        peer.addStep({FakeInterrogator::exactly(command + "\r\n"), reply(command) + "\r\n"});
}

QByteArray ackAll(const QByteArray &)
{
    return ":ACK";
}

QList<QByteArray> withLineEnds(const QList<QByteArray> &commands)
{
    // The peer records requests with their line ends, so expected lists are compared in that form.
    QList<QByteArray> result;
    for (const QByteArray &c : commands)
        result << c + "\r\n";
    return result;
}

DynRecognizedMatrix matrixOf(const QSignalSpy &spy, int i = 0)
{
    // First argument of the i-th emission of getSensorsMatrix.
    return spy.at(i).at(0).value<DynRecognizedMatrix>();
}

// The matrix of a one-channel (id 17), one-gain sweep whose peak query is
// answered `reply`; empty when the sweep does not end.
DynRecognizedMatrix sweepOnce(Family family, const QByteArray &reply)
{
    // An empty matrix stands for both a failed listen and a sweep that never ended, so the
    // callers' size check fails instead of reading a missing emission.
    FakeInterrogator peer(FakeInterrogator::Tcp);
    if (!peer.listen())
        return {};
    // Only the peak query, the one command ending in '?', gets the reply under test; every other
    // command is acknowledged.
    script(peer, sweep(family, 1, 1), [reply](const QByteArray &command) {
        return command.endsWith("?") ? reply : QByteArray(":ACK");
    });
    const auto reader = makeReader(family, peer, {17}, 1);
    QSignalSpy matrices(reader.get(), &AutoscanDynamicAbstractReader::getSensorsMatrix);
    reader->restart();
    // The spy is checked before waiting so that an emission which already happened is not missed.
    if (matrices.isEmpty() && !matrices.wait(waitMs))
        return {};
    return matrixOf(matrices);
}

} // namespace

// Registers the types so they can serve as QTest data columns.
Q_DECLARE_METATYPE(Family)
Q_DECLARE_METATYPE(DeviceType)

class tst_AutoscanReaders : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void sequences_data();
    void sequences();
    void replies_data();
    void replies();
    void numberTexts_data();
    void numberTexts();
    void oneRecordPerGainOverChannels();
    void restartTwiceMerges();
    void failures_data();
    void failures();
    void retries_data();
    void retries();
    void destroyedMidSequence_data();
    void destroyedMidSequence();
    void starter_data();
    void starter();
};

void tst_AutoscanReaders::initTestCase()
{
    // Registers "DynRecognizedMatrix" for the spies.
    AutoscanDynamicSensorFinder registration;
    // Hundreds of commands: their progress lines would bury the failures.
    QLoggingCategory::setFilterRules(QStringLiteral("QcmAsciiEthernetCommand=false"));
}

void tst_AutoscanReaders::sequences_data()
{
    QTest::addColumn<Family>("family");
    QTest::addColumn<int>("channels");

    QTest::newRow("dynamic, two channels") << Dynamic << 2;
    QTest::newRow("dynamic, four channels") << Dynamic << 4;
    QTest::newRow("wave dynamic, two channels") << WaveDynamic << 2;
    // With no channel ids only start and stop go out, and the matrix is empty.
    QTest::newRow("dynamic, no channel ids") << Dynamic << 0;
    QTest::newRow("wave dynamic, no channel ids") << WaveDynamic << 0;
}

// The whole sweep goes out in order, one connection per command, and ends in
// one matrix with a record per gain, ascending.
void tst_AutoscanReaders::sequences()
{
    QFETCH(Family, family);
    QFETCH(int, channels);

    FakeInterrogator peer(FakeInterrogator::Tcp);
    QVERIFY(peer.listen());
    const QList<QByteArray> commands = sweep(family, channels);
    script(peer, commands, ackAll);

    // The ids start at 40 while the commands use channel positions, so the ids never appear on the
    // wire.
    QVector<int> ids;
    for (int i = 0; i < channels; ++i)
        ids << 40 + i;
    const auto reader = makeReader(family, peer, ids);
    QSignalSpy matrices(reader.get(), &AutoscanDynamicAbstractReader::getSensorsMatrix);
    QSignalSpy errors(reader.get(), &DataReader::errorMessage);
    reader->restart();
    QTRY_COMPARE_WITH_TIMEOUT(matrices.count(), 1, waitMs);

    QCOMPARE(peer.requests(), withLineEnds(commands));
    // One connection per command: the count equals the number of commands, not one per sweep.
    QCOMPARE(peer.connectionCount(), commands.size());
    // Worked count: 2 channels give 2 + 2 + 2 * 2 * 11 = 48 commands, index 47 being the stop; no
    // channels give only start and stop.
    QCOMPARE(commands.size(), channels == 0 ? 2 : 2 + channels + 2 * channels * gainSteps);
    if (family == Dynamic && channels == 2) {
        const QList<QByteArray> example{":ACQU:STAR",
                                        ":ACQU:CONF:THRE:CHAN:0:200",
                                        ":ACQU:CONF:THRE:CHAN:1:200",
                                        ":ACQU:CONF:GAIN:CHAN:0:0",
                                        ":ACQU:CONF:GAIN:CHAN:1:0",
                                        ":ACQU:OSAT:CHAN:0?",
                                        ":ACQU:OSAT:CHAN:1?",
                                        ":ACQU:CONF:GAIN:CHAN:0:3",
                                        ":ACQU:CONF:GAIN:CHAN:1:3",
                                        ":ACQU:OSAT:CHAN:0?",
                                        ":ACQU:OSAT:CHAN:1?"};
        QCOMPARE(peer.requests().mid(0, example.size()), withLineEnds(example));
        // Counting from the end: stop, query of channel 1, query of channel 0 at size - 3, gain of
        // channel 1, gain of channel 0 at size - 5, both at the last gain 3 * 10 = 30.
        QCOMPARE(peer.requests().at(commands.size() - 3), QByteArray(":ACQU:OSAT:CHAN:0?\r\n"));
        QCOMPARE(peer.requests().at(commands.size() - 5),
                 QByteArray(":ACQU:CONF:GAIN:CHAN:0:30\r\n"));
    }

    const DynRecognizedMatrix matrix = matrixOf(matrices);
    // One record per gain step even though every peak reply was a bare :ACK; each record stays
    // empty.
    QCOMPARE(matrix.size(), channels == 0 ? 0 : gainSteps);
    for (int k = 0; k < matrix.size(); ++k) {
        QCOMPARE(matrix[k].threshold, 200);
        QCOMPARE(matrix[k].gain, 3 * k);
        QVERIFY(matrix[k].sensors.isEmpty());
    }
    QCOMPARE(errors.count(), 0);

    // The count is read without waiting, so stop() must emit stopped(true) before it returns.
    QSignalSpy stopped(reader.get(), &DataReader::stopped);
    reader->stop();
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(stopped.at(0).at(0).toBool(), true);
}

void tst_AutoscanReaders::replies_data()
{
    QTest::addColumn<Family>("family");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QVector<double>>("wavelengths");
    QTest::addColumn<QVector<double>>("powers");

    using D = QVector<double>;
    // A peak reply carries comma-separated wavelengths, a ';' and as many comma-separated powers;
    // the pairs become sensors in order.
    QTest::newRow("wavelengths and powers")
            << Dynamic << QByteArray(":ACK:1530.125,1545.5;-20.5,-25.0") << D{1530.125, 1545.5}
            << D{-20.5, -25.0};
    QTest::newRow("ack alone") << Dynamic << QByteArray(":ACK") << D{} << D{};
    QTest::newRow("ack colon, nothing behind") << Dynamic << QByteArray(":ACK:") << D{} << D{};
    // A mismatch in structure, such as unequal counts, an empty part or a missing or extra ';',
    // yields no sensors rather than a partial list.
    QTest::newRow("two wavelengths, one power")
            << Dynamic << QByteArray(":ACK:1530.1,1531.2;-20") << D{} << D{};
    QTest::newRow("empty power part") << Dynamic << QByteArray(":ACK:1530.1;") << D{} << D{};
    QTest::newRow("no separator") << Dynamic << QByteArray(":ACK:1530.1") << D{} << D{};
    QTest::newRow("two separators") << Dynamic << QByteArray(":ACK:1530.1;-20;-21") << D{} << D{};
    // A single element that is no number reads as 0.0, while its neighbours keep their values.
    QTest::newRow("element that is no number") << Dynamic << QByteArray(":ACK:x1530,1540;-20,-21")
                                               << D{0.0, 1540.0} << D{-20.0, -21.0};
    // Wave dynamic replies have no power part: empty elements are dropped and every sensor gets
    // power 4100.
    QTest::newRow("wave dynamic, empty element skipped")
            << WaveDynamic << QByteArray(":ACK:1530.1,,1545.5") << D{1530.1, 1545.5}
            << D{4100.0, 4100.0};
    QTest::newRow("wave dynamic, ack alone") << WaveDynamic << QByteArray(":ACK") << D{} << D{};
}

// What one peak reply contributes; the record of its gain exists either way.
void tst_AutoscanReaders::replies()
{
    QFETCH(Family, family);
    QFETCH(QByteArray, reply);
    QFETCH(QVector<double>, wavelengths);
    QFETCH(QVector<double>, powers);

    // Taken before the sweep so that each reading's timestamp can be bounded from below.
    const QDateTime before = QDateTime::currentDateTime();
    const DynRecognizedMatrix matrix = sweepOnce(family, reply);
    // The gain-0 record exists with threshold 200 even when the reply adds no sensor.
    QCOMPARE(matrix.size(), 1);
    QCOMPARE(matrix[0].threshold, 200);
    QCOMPARE(matrix[0].gain, 0);
    const SensorDefVector &sensors = matrix[0].sensors;
    QCOMPARE(sensors.size(), wavelengths.size());
    for (int p = 0; p < sensors.size(); ++p) {
        QCOMPARE(sensors[p].wavelength, wavelengths[p]);
        QCOMPARE(sensors[p].power, powers[p]);
        // intChannelId is the channel id 17 given to the reader, not the position 0 used in the
        // commands.
        QCOMPARE(sensors[p].intChannelId, 17);
        QVERIFY(sensors[p].measureTime >= before);
        QCOMPARE(sensors[p].measureTime, sensors[0].measureTime); // one reading per reply
        // Everything else as default-constructed.
        QCOMPARE(sensors[p].sensorId, -1);
        QCOMPARE(sensors[p].switchId, -1);
        QCOMPARE(sensors[p].useSwitch, false);
        QCOMPARE(sensors[p].status, 0);
        QCOMPARE(sensors[p].valid, true);
        QCOMPARE(sensors[p].top, 0.0);
    }
}

void tst_AutoscanReaders::numberTexts_data()
{
    QTest::addColumn<Family>("family");
    QTest::addColumn<QByteArray>("wavelengthText");
    QTest::addColumn<QByteArray>("powerText");
    QTest::addColumn<double>("wavelength");
    QTest::addColumn<double>("power");
    QTest::addColumn<double>("bottom"); // the peak's window after the discovery
    QTest::addColumn<double>("top");

    // A peak read as 0 nm gets the window the band clipping makes of it, and
    // leaves its neighbour's alone.
    for (const char *text : {"nan", "inf", "-inf", "1e400", "-1e400", "-0"}) {
        QTest::addRow("dynamic, %s", text)
                << Dynamic << QByteArray(text) << QByteArray(text) << 0.0 << 0.0 << 1500.0 << 1.0;
    }
    // An ordinary peak gets a window of 1 nm on each side: 1530.125 gives 1529.125 to 1531.125.
    QTest::newRow("dynamic, a number") << Dynamic << QByteArray("1530.125") << QByteArray("-20.5")
                                       << 1530.125 << -20.5 << 1529.125 << 1531.125;
    // Wave dynamic has no power text; the power is the fixed 4100, whatever the wavelength text.
    QTest::newRow("wave dynamic, nan")
            << WaveDynamic << QByteArray("nan") << QByteArray() << 0.0 << 4100.0 << 1500.0 << 1.0;
    QTest::newRow("wave dynamic, 1e400")
            << WaveDynamic << QByteArray("1e400") << QByteArray() << 0.0 << 4100.0 << 1500.0 << 1.0;
}

// Texts the number conversion would take for infinite or non-number values
// read as 0, as any other text that is no number does; the discovery then
// makes finite windows, and the neighbouring peak keeps its own.
void tst_AutoscanReaders::numberTexts()
{
    QFETCH(Family, family);
    QFETCH(QByteArray, wavelengthText);
    QFETCH(QByteArray, powerText);
    QFETCH(double, wavelength);
    QFETCH(double, power);
    QFETCH(double, bottom);
    QFETCH(double, top);

    // The tested texts always take the first place, with 1545.5 (and power -25.0 for dynamic) as
    // the neighbouring peak.
    const QByteArray reply = family == WaveDynamic
            ? ":ACK:" + wavelengthText + ",1545.5"
            : ":ACK:" + wavelengthText + ",1545.5;" + powerText + ",-25.0";
    const DynRecognizedMatrix matrix = sweepOnce(family, reply);
    QCOMPARE(matrix.size(), 1);
    const SensorDefVector &read = matrix[0].sensors;
    QCOMPARE(read.size(), 2);
    QCOMPARE(read[0].wavelength, wavelength);
    QCOMPARE(read[0].power, power);
    // "-0" reads as 0 without its sign.
    QCOMPARE(std::signbit(read[0].wavelength), std::signbit(wavelength));
    QCOMPARE(std::signbit(read[0].power), std::signbit(power));
    QCOMPARE(read[1].wavelength, 1545.5);

    // found is read right after findSensors returns, so sensorsFound is expected during that call.
    AutoscanDynamicSensorFinder finder;
    SensorDefVector found;
    connect(&finder, &AutoscanDynamicSensorFinder::sensorsFound, this,
            [&found](const SensorDefVector &sensors) { found = sensors; });
    finder.findSensors(matrix);
    QCOMPARE(found.size(), 2);
    for (const SensorDef &s : found) {
        // Every derived number must be finite, whatever text was read.
        QVERIFY(std::isfinite(s.wavelength) && std::isfinite(s.power));
        QVERIFY(std::isfinite(s.bottom) && std::isfinite(s.top));
        QVERIFY(std::isfinite(s.alertThreshold));
    }
    QCOMPARE(found[0].bottom, bottom);
    QCOMPARE(found[0].top, top);
    // The alert threshold lies 100 below the power: -20.5 gives -120.5, a power read as 0 gives
    // -100, and the wave power 4100 gives 4000.
    QCOMPARE(found[0].alertThreshold, power - 100.0);
    // The neighbour at 1545.5 keeps its own window of 1 nm on each side.
    QCOMPARE(found[1].bottom, 1544.5);
    QCOMPARE(found[1].top, 1546.5);
}

// The peaks of every channel at one gain share that gain's record, in the
// order of the channel index.
void tst_AutoscanReaders::oneRecordPerGainOverChannels()
{
    FakeInterrogator peer(FakeInterrogator::Tcp);
    QVERIFY(peer.listen());
    // Channel 1 answers a bare :ACK; channels 0 and 2 report two peaks each, at 1520 + 10 *
    // channel plus .5 and .7, with powers -20 and -21.
    script(peer, sweep(Dynamic, 3, 2), [](const QByteArray &command) -> QByteArray {
        if (!command.endsWith("?"))
            return ":ACK";
        // ':ACQU:OSAT:CHAN:' is 16 characters, so position 16 is the channel digit; this works for
        // single-digit channels only.
        const int channel = command.mid(16, 1).toInt(); // ":ACQU:OSAT:CHAN:<i>?"
        if (channel == 1)
            return ":ACK"; // no peaks on the middle channel
        const QByteArray wl = QByteArray::number(1520 + 10 * channel);
        return ":ACK:" + wl + ".5," + wl + ".7;-20,-21";
    });
    const auto reader = makeReader(Dynamic, peer, {7, 8, 9}, 2);
    QSignalSpy matrices(reader.get(), &AutoscanDynamicAbstractReader::getSensorsMatrix);
    reader->restart();
    QTRY_COMPARE_WITH_TIMEOUT(matrices.count(), 1, waitMs);

    const DynRecognizedMatrix matrix = matrixOf(matrices);
    QCOMPARE(matrix.size(), 2);
    for (int k = 0; k < 2; ++k) {
        QCOMPARE(matrix[k].gain, 3 * k);
        const SensorDefVector &s = matrix[k].sensors;
        // Four sensors per gain: channel 0's two, then channel 2's two, tagged with ids 7 and 9
        // taken from the id list by position.
        QCOMPARE(s.size(), 4);
        QCOMPARE(s[0].intChannelId, 7);
        QCOMPARE(s[0].wavelength, 1520.5);
        QCOMPARE(s[1].wavelength, 1520.7);
        QCOMPARE(s[2].intChannelId, 9);
        QCOMPARE(s[2].wavelength, 1540.5);
        QCOMPARE(s[3].power, -21.0);
    }
}

// A second restart() runs the sweep again and merges into the same records.
void tst_AutoscanReaders::restartTwiceMerges()
{
    FakeInterrogator peer(FakeInterrogator::Tcp);
    QVERIFY(peer.listen());
    // Each step is consumed once, so the second restart needs its own copy of the script.
    const QList<QByteArray> commands = sweep(WaveDynamic, 1, 2);
    const Reply reply = [](const QByteArray &command) -> QByteArray {
        return command.endsWith("?") ? ":ACK:1531.5" : ":ACK";
    };
    script(peer, commands, reply);
    script(peer, commands, reply);
    const auto reader = makeReader(WaveDynamic, peer, {3}, 2);
    QSignalSpy matrices(reader.get(), &AutoscanDynamicAbstractReader::getSensorsMatrix);
    reader->restart();
    QTRY_COMPARE_WITH_TIMEOUT(matrices.count(), 1, waitMs);
    reader->restart();
    QTRY_COMPARE_WITH_TIMEOUT(matrices.count(), 2, waitMs);

    // After the second sweep the first emitted matrix still holds one sensor per record, while the
    // second holds two per record: the second sweep appends to the records of the first.
    QCOMPARE(matrixOf(matrices, 0).size(), 2);
    QCOMPARE(matrixOf(matrices, 0).at(1).sensors.size(), 1);
    const DynRecognizedMatrix second = matrixOf(matrices, 1);
    QCOMPARE(second.size(), 2);
    for (int k = 0; k < 2; ++k) {
        QCOMPARE(second[k].gain, 3 * k);
        QCOMPARE(second[k].sensors.size(), 2);
        QCOMPARE(second[k].sensors[1].wavelength, 1531.5);
    }
}

void tst_AutoscanReaders::failures_data()
{
    QTest::addColumn<int>("failing"); // index of the command that fails
    QTest::addColumn<QByteArray>("reply"); // empty: the connection is closed
    QTest::addColumn<QString>("message");

    // Two channels: commands 5 and 6 are the first peak queries.
    QTest::newRow("peak query denied")
            << 5 << QByteArray(":NACK") << QString("Device has denied configurating");
    // Even :ACK:1 counts as a denial for a gain command.
    QTest::newRow("gain command denied")
            << 3 << QByteArray(":ACK:1") << QString("Device has denied configurating");
    // An empty reply makes the step close the connection instead of answering, which is reported
    // as a transport failure.
    QTest::newRow("connection closed") << 6 << QByteArray() << QString("Can not configure device");
    // 47 is the last of the 48 commands, the stop, so a failure there still withholds the matrix.
    QTest::newRow("stop closed") << 47 << QByteArray() << QString("Can not configure device");
}

// A denial or transport failure ends the sweep at that command: nothing is
// sent after it and no matrix is emitted.
void tst_AutoscanReaders::failures()
{
    QFETCH(int, failing);
    QFETCH(QByteArray, reply);
    QFETCH(QString, message);

    FakeInterrogator peer(FakeInterrogator::Tcp);
    QVERIFY(peer.listen());
    const QList<QByteArray> commands = sweep(Dynamic, 2);
    script(peer, commands.mid(0, failing), ackAll);
    if (reply.isEmpty())
        peer.addStep({FakeInterrogator::exactly(commands[failing] + "\r\n"), {}, 0, true});
    else
        peer.addStep({FakeInterrogator::exactly(commands[failing] + "\r\n"), reply + "\r\n"});

    const auto reader = makeReader(Dynamic, peer, {1, 2});
    QSignalSpy matrices(reader.get(), &AutoscanDynamicAbstractReader::getSensorsMatrix);
    QSignalSpy errors(reader.get(), &DataReader::errorMessage);
    reader->restart();
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, waitMs);
    QCOMPARE(errors.at(0).at(0).toString(), message);
    QTest::qWait(300); // longer than a retry delay: room for a wrong resend
    // The failing command is the last one sent: everything up to and including it, and nothing
    // after.
    QCOMPARE(peer.requests(), withLineEnds(commands.mid(0, failing + 1)));
    QCOMPARE(matrices.count(), 0);
    QCOMPARE(errors.count(), 1);
}

void tst_AutoscanReaders::retries_data()
{
    QTest::addColumn<Family>("family");
    QTest::addColumn<int>("command"); // index of the rejected command
    QTest::addColumn<int>("rejections"); // ":NACK" answers before ":ACK"
    QTest::addColumn<bool>("accepted");

    // One channel, two gain steps: command 1 is the threshold, 6 the stop.
    QTest::newRow("stop, 19 rejections") << Dynamic << 6 << 19 << true;
    QTest::newRow("stop, 20 rejections") << Dynamic << 6 << 20 << false;
    // The dynamic reader sends its threshold once, while the wave dynamic reader retries it.
    QTest::newRow("threshold, one try") << Dynamic << 1 << 1 << false;
    QTest::newRow("wave dynamic threshold, retried") << WaveDynamic << 1 << 1 << true;
}

// The rejected command is sent again as often as its tries allow; then the
// sweep goes on, or ends with the denial.
void tst_AutoscanReaders::retries()
{
    QFETCH(Family, family);
    QFETCH(int, command);
    QFETCH(int, rejections);
    QFETCH(bool, accepted);

    FakeInterrogator peer(FakeInterrogator::Tcp);
    QVERIFY(peer.listen());
    const QList<QByteArray> commands = sweep(family, 1, 2);
    script(peer, commands.mid(0, command), ackAll);
    // The rejected command's step answers :NACK for as many sends as the row gives; the script
    // then starts again at the same command, so its next send is acknowledged.
    peer.addStep({FakeInterrogator::exactly(commands[command] + "\r\n"), ":NACK\r\n", 0, false,
                  rejections});
    script(peer, commands.mid(command), ackAll);

    const auto reader = makeReader(family, peer, {5}, 2);
    QSignalSpy matrices(reader.get(), &AutoscanDynamicAbstractReader::getSensorsMatrix);
    QSignalSpy errors(reader.get(), &DataReader::errorMessage);
    reader->restart();
    // Either outcome, matrix or error, ends the wait; exactly one of them must occur.
    QTRY_COMPARE_WITH_TIMEOUT(matrices.count() + errors.count(), 1, waitMs);
    QCOMPARE(matrices.count(), accepted ? 1 : 0);
    // Worked: 19 rejections and acceptance give 20 sends of the command, and 7 + 19 = 26 requests
    // in all.
    const int sends = accepted ? rejections + 1 : rejections;
    QCOMPARE(peer.requests().count(commands[command] + "\r\n"), sends);
    if (accepted)
        QCOMPARE(peer.requests().size(), commands.size() + rejections);
    else
        QCOMPARE(errors.at(0).at(0).toString(), QString("Device has denied configurating"));
}

void tst_AutoscanReaders::destroyedMidSequence_data()
{
    QTest::addColumn<bool>("isStarter");
    QTest::addColumn<int>("sentBefore"); // requests the peer has seen when it goes

    // The fifth request is the gain command for channel 1 at gain 0, so the reader is deleted
    // before any peak query.
    QTest::newRow("reader mid-sweep") << false << 5;
    // The starter is deleted as soon as its stop arrives, so the status query must never follow.
    QTest::newRow("starter during the stop") << true << 1;
}

// Destroying the owner ends its sequence: the command in flight finishes,
// nothing is sent after it, and every command is freed.
void tst_AutoscanReaders::destroyedMidSequence()
{
    QFETCH(bool, isStarter);
    QFETCH(int, sentBefore);

    FakeInterrogator peer(FakeInterrogator::Tcp);
    QVERIFY(peer.listen());
    if (isStarter) {
        peer.addStep({FakeInterrogator::exactly(":ACQU:STOP\r\n"), ":ACK\r\n", 50});
        peer.addStep({FakeInterrogator::exactly(":STAT?\r\n"), ":ACK:1\r\n"});
    } else {
        script(peer, sweep(Dynamic, 2), ackAll);
    }

    // QPointer turns null when the owner is deleted, which is what the wait below watches.
    QPointer<QObject> owner;
    if (isStarter) {
        auto *starter
                = new AutoscanDynamicDeviceStarter(peer.address(), peer.port(), DeviceDynamic);
        owner = starter;
        starter->start();
    } else {
        // The reader is released from its unique_ptr so the test can delete it from the request
        // handler.
        auto *reader = makeReader(Dynamic, peer, {1, 2}).release();
        owner = reader;
        reader->restart();
    }
    // Deletion happens from the peer's request signal once it has seen sentBefore requests.
    connect(&peer, &FakeInterrogator::requestReceived, this, [&] {
        if (peer.requests().size() == sentBefore)
            delete owner.data();
    });
    QTRY_VERIFY_WITH_TIMEOUT(owner.isNull(), waitMs);
    // Half a second for any late send to show up in the count.
    QTest::qWait(500);
    QCOMPARE(peer.requests().size(), sentBefore);
}

void tst_AutoscanReaders::starter_data()
{
    QTest::addColumn<DeviceType>("type");
    QTest::addColumn<QList<QByteArray>>("stopReplies"); // an empty one closes the connection
    QTest::addColumn<QByteArray>("statusReply"); // empty: not queried
    QTest::addColumn<QStringList>("events");

    const QString ok = "log: Device has been configured successfully";
    const QString denied = "error: Device has denied configurating";
    using B = QList<QByteArray>;
    // A stop acknowledged with :ACK, with :NACK or with a reply beginning with :NACK counts as
    // stopped; the status must then be exactly :ACK:1.
    QTest::newRow("ack, then status 1")
            << DeviceDynamic << B{":ACK"} << QByteArray(":ACK:1") << QStringList{ok, "started"};
    QTest::newRow("nack accepted") << DeviceWaveDynamic << B{":NACK"} << QByteArray(":ACK:1")
                                   << QStringList{ok, "started"};
    QTest::newRow("reply beginning with nack accepted")
            << DeviceDynamic << B{":NACK:not running"} << QByteArray(":ACK:1")
            << QStringList{ok, "started"};
    // Replies such as :ERR:busy or :ACK:1 to the stop make the starter send the stop again, each
    // time on a new connection.
    QTest::newRow("two error texts, then ack")
            << DeviceDynamic << B{":ERR:busy", ":ERR:busy", ":ACK"} << QByteArray(":ACK:1")
            << QStringList{ok, "started"};
    QTest::newRow("status text to the stop is resent")
            << DeviceDynamic << B{":ACK:1", ":ACK"} << QByteArray(":ACK:1")
            << QStringList{ok, "started"};
    // Any other status, even :ACK:1 with a trailing blank, aborts with the denial.
    QTest::newRow("other status") << DeviceDynamic << B{":ACK"} << QByteArray(":ACK:0")
                                  << QStringList{denied, "aborted"};
    QTest::newRow("status followed by a blank")
            << DeviceWaveDynamic << B{":ACK"} << QByteArray(":ACK:1 ")
            << QStringList{denied, "aborted"};
    // A closed connection on the stop aborts before the status query.
    QTest::newRow("stop fails in transport")
            << DeviceDynamic << B{QByteArray()} << QByteArray()
            << QStringList{"error: Can not configure device", "aborted"};
    // DeviceModbus1Hz has no commands here: no request is sent and the starter aborts with the
    // internal error.
    QTest::newRow("family without commands")
            << DeviceModbus1Hz << B{} << QByteArray()
            << QStringList{"error: Can not configure device, internal error", "aborted"};
}

// The stop and the status check run in order; the message always comes
// before deviceStarted or deviceAborted.
void tst_AutoscanReaders::starter()
{
    QFETCH(DeviceType, type);
    QFETCH(QList<QByteArray>, stopReplies);
    QFETCH(QByteArray, statusReply);
    QFETCH(QStringList, events);

    FakeInterrogator peer(FakeInterrogator::Tcp);
    QVERIFY(peer.listen());
    QList<QByteArray> expected;
    for (const QByteArray &reply : stopReplies) {
        expected << ":ACQU:STOP\r\n";
        // Each listed stop reply is one scripted send of the stop; an empty one closes the
        // connection instead of answering.
        peer.addStep({FakeInterrogator::exactly(":ACQU:STOP\r\n"),
                      reply.isEmpty() ? QByteArray() : reply + "\r\n", 0, reply.isEmpty()});
    }
    // The status query is scripted, and expected, only for rows that give a reply to it.
    if (!statusReply.isEmpty()) {
        expected << ":STAT?\r\n";
        peer.addStep({FakeInterrogator::exactly(":STAT?\r\n"), statusReply + "\r\n"});
    }

    AutoscanDynamicDeviceStarter starter(peer.address(), peer.port(), type);
    QStringList seen;
    // The four signals are logged into one list so that their relative order can be compared.
    connect(&starter, &DeviceStarter::logMessage, this,
            [&](const QString &m) { seen << "log: " + m; });
    connect(&starter, &DeviceStarter::errorMessage, this,
            [&](const QString &m) { seen << "error: " + m; });
    connect(&starter, &DeviceStarter::deviceStarted, this, [&] { seen << "started"; });
    connect(&starter, &DeviceStarter::deviceAborted, this, [&] { seen << "aborted"; });
    // No row may emit error(); failures are reported through errorMessage.
    QSignalSpy errors(&starter, &DeviceStarter::error);
    starter.start();
    // Every row produces exactly two events, a message followed by started or aborted.
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 2, waitMs);
    QCOMPARE(seen, events);
    QTest::qWait(250); // longer than a retry delay: room for a wrong resend
    QCOMPARE(peer.requests(), expected);
    // One connection per request, resends included.
    QCOMPARE(peer.connectionCount(), expected.size());
    QCOMPARE(errors.count(), 0);
}

QTEST_GUILESS_MAIN(tst_AutoscanReaders)
#include "tst_autoscanreaders.moc"
