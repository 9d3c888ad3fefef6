/*
 * Checks ContinuousDataAgregator, which wraps a DataReader and drives switches through their
 * positions, collecting one record per switch position into a single emitted vector per cycle.
 * MarkingReader plays the wrapped reader and stamps each emission with a value the test supplies.
 * TcpSwitchPeer answers position commands over loopback TCP, and SwitchEmulator plays the serial
 * switches. In the main case the stamp follows the position last asked of the TCP peer, so every
 * stored value shows the position it was taken under. Other cases cover an unknown switch kind
 * with a negative last constructor argument, and destroying the aggregator while switch commands
 * are pending.
 */
#include "acquisition/switches/continuousdataagregator.h"
#include "acquisition/switches/opticalswitch.h"
#include "tests/peers/switchemulator.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <qcustomplot.h>

#include <functional>
#include <memory>

namespace {

// Upper bound, in milliseconds, for every spy wait and QTRY macro in this file.
constexpr int waitMs = 20000;

// The wrapped reader: every 5 ms one spectrum and one sensor per channel id,
// both carrying marker() (the power of every point, the sensor's wavelength).
class MarkingReader : public DataReader
{
    Q_OBJECT

public:
    // Each tick gives one spectrum and one sensor for each id, in the order of `ids`.
    MarkingReader(QVector<int> ids, std::function<int()> marker)
        : ids(std::move(ids))
        , marker(std::move(marker))
    {
        // Nothing is emitted until restart() starts the timer.
        connect(&tick, &QTimer::timeout, this, &MarkingReader::emitOnce);
    }

    void restart() override
    {
        // Counted so the test can check that one aggregator restart restarts the wrapped reader
        // exactly once.
        ++restarts;
        tick.start(5);
    }
    void stop() override
    {
        tick.stop();
        // Emitted synchronously, so a spy on the aggregator sees the forwarded stop as soon as
        // stop() returns.
        emit stopped(true);
    }

    int restarts = 0;

private:
    void emitOnce()
    {
        // Read once per tick, so every record of one emission carries the same value.
        const int mark = marker();
        ChannelsVector spectra;
        SensorDefVector sensors;
        for (int id : ids) {
            ChannelSensors spectrum;
            spectrum.intChannelId = id;
            // A single point at 1550 nm whose power is the mark; isFillIn tells these apart from
            // 20001-point fill-ins.
            spectrum.points = QSharedPointer<QCPGraphDataContainer>::create();
            spectrum.points->add(QCPGraphData(1550.0, mark));
            spectra.append(spectrum);
            SensorDef sensor;
            sensor.intChannelId = id;
            sensor.wavelength = mark;
            sensors.append(sensor);
        }
        // Sensors go out before spectra on every tick.
        emit getSensors(sensors);
        emit getRawSensors(spectra);
    }

    QVector<int> ids;
    std::function<int()> marker;
    QTimer tick;
};

// The TCP switch: answers ":CHAN:nn" with "CHAN = nn" after `replyDelayMs`,
// or "ERR" for the positions in `failing`.
class TcpSwitchPeer : public QObject
{
    Q_OBJECT

public:
    TcpSwitchPeer()
    {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // Drains every pending connection; each socket is then served line by line on
            // readyRead.
            while (QTcpSocket *socket = server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        });
    }
    // Binds loopback on a port the system picks; address() reports that port afterwards.
    bool listen() { return server.listen(QHostAddress::LocalHost); }
    // Host and port text given to the aggregator as the TCP switch address.
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(server.serverPort()); }

    QList<int> failing;
    // teardownMidCycle raises this to 200 ms so the reply is still pending when the aggregator is
    // destroyed.
    int replyDelayMs = 20;
    // Every position parsed, in arrival order, including those answered with ERR.
    QList<int> requested;

signals:
    void positionRequested(int position);

private:
    void serve(QTcpSocket *socket)
    {
        // Without a whole line nothing is consumed; the partial bytes stay buffered for the next
        // readyRead.
        if (!socket->canReadLine())
            return;
        const QByteArray line = socket->readLine().trimmed();
        // Skips the six characters of ":CHAN:", so ":CHAN:07" gives position 7.
        const int position = line.mid(6).toInt();
        requested << position;
        emit positionRequested(position);
        // The reply echoes the raw digits, so ":CHAN:07" is answered "CHAN = 07".
        const QByteArray reply = failing.contains(position) ? QByteArray("ERR\r\n")
                                                            : "CHAN = " + line.mid(6) + "\r\n";
        // The socket is the timer's context object, so a reply whose socket is destroyed first is
        // never sent.
        QTimer::singleShot(replyDelayMs, socket, [socket, reply] { socket->write(reply); });
    }

    QTcpServer server;
};

// Position p gets id firstPositionId + p and number p; switched(101, 0, 7, "SW-A", 8, 701) gives
// position ids 701 to 708.
IntChannelDef switched(int id, int number, int switchId, const QString &name, int positions,
                       int firstPositionId)
{
    IntChannelDef channel{id, number, switchId, name, {}};
    for (int p = 0; p < positions; ++p)
        channel.switchChannels.append(ChannelDef{firstPositionId + p, p, true, {}, {}});
    return channel;
}

IntChannelDef plain(int id, int number)
{
    // Switch id 0 and one ChannelDef reusing the channel's own id and number: a channel behind no
    // switch.
    return IntChannelDef{id, number, 0, QString(), {ChannelDef{id, number, true, {}, {}}}};
}

SwitchConfig config(int kind, const QString &address)
{
    SwitchConfig c;
    c.kind = kind;
    c.address = address; // no listed port: the serial drivers open this text
    return c;
}

// Fill-ins are recognised by 20001 points with fillInPower first; MarkingReader records hold one
// point, so they never match.
bool isFillIn(const ChannelSensors &record)
{
    return record.points->size() == 20001
            && record.points->at(0)->value == ContinuousDataAgregator::fillInPower;
}

} // namespace

class tst_SwitchMultiplexer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cycleThroughRealSwitches();
    void unknownSwitchKind();
    void teardownMidCycle();
};

void tst_SwitchMultiplexer::initTestCase()
{
    // Needed so QSignalSpy can store these vectors and value<>() can read them back.
    qRegisterMetaType<ChannelsVector>("ChannelsVector");
    qRegisterMetaType<SensorDefVector>("SensorDefVector");
}

void tst_SwitchMultiplexer::cycleThroughRealSwitches()
{
    // Channel 0: 8 positions behind a TCP switch whose position 3 fails;
    // channel 1: no switch; channel 2: 4 positions behind a Leoni switch.
    TcpSwitchPeer tcp;
    QVERIFY(tcp.listen());
    tcp.failing = {3};
    SwitchEmulator leoni(QStringLiteral("leoni"), 4);
    QVERIFY2(leoni.start(), qPrintable(leoni.errorString()));

    // The reader marks its data with the position last requested: results
    // sent while the switches move carry the next position and must not be
    // stored under the previous one.
    int marker = -1;
    // Only TCP positions move the marker; the serial switch's records also carry the TCP position
    // current when they were stored.
    connect(&tcp, &TcpSwitchPeer::positionRequested, this, [&](int p) { marker = p; });
    // The lambda reads `marker` by reference, so each tick picks up the latest requested position.
    auto *reader = new MarkingReader({101, 102, 103}, [&] { return marker; });
    const QVector<IntChannelDef> scheme{switched(101, 0, 7, "SW-A", 8, 701), plain(102, 1),
                                        switched(103, 2, 9, "SW-B", 4, 901)};
    ContinuousDataAgregator mux(reader, scheme,
                                {config(SwitchConfig::KindTcp, tcp.address()),
                                 config(SwitchConfig::KindLeoni, leoni.devicePort())},
                                40);
    // The cycle runs 8 steps, the count of the larger switch, not 4.
    QCOMPARE(mux.positions(), 8);
    // The aggregator parents the wrapped reader, so destroying it deletes the reader
    // (teardownMidCycle relies on this).
    QCOMPARE(reader->parent(), &mux);
    QSignalSpy spectraSpy(&mux, &DataReader::getRawSensors);
    QSignalSpy sensorsSpy(&mux, &DataReader::getSensors);

    // Expected once, for the failing position 3 in the first cycle.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("Zero spectrum has been used for switch .*SW-A.* "
                                            "channel +3$"));
    mux.restart();
    QCOMPARE(reader->restarts, 1);
    QVERIFY(spectraSpy.wait(waitMs));
    // One sensors emission goes out alongside the first spectra emission.
    QCOMPARE(sensorsSpy.size(), 1);
    // One full cycle commands positions 0 to 7, each once and in order.
    QCOMPARE(tcp.requested, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7}));

    const ChannelsVector spectra = spectraSpy.first().first().value<ChannelsVector>();
    // Switch A's 8 records, then the plain channel, then switch B's 4, in scheme order.
    QCOMPARE(spectra.size(), 8 + 1 + 4);
    for (int p = 0; p < 8; ++p) {
        const ChannelSensors &record = spectra.at(p);
        QVERIFY(record.useSwitch);
        QCOMPARE(record.switchId, 7);
        QCOMPARE(record.switchChannelId, 701 + p);
        // A failed position keeps its switch ids but gets a fill-in spectrum and channel id -1.
        if (p == 3) {
            QVERIFY(isFillIn(record));
            QCOMPARE(record.intChannelId, -1);
        } else {
            QCOMPARE(record.intChannelId, 101);
            // Value p shows the record was taken once the switch confirmed p, not from data sent
            // while moving there.
            QCOMPARE(record.points->at(0)->value, double(p));
        }
    }
    QCOMPARE(spectra.at(8).intChannelId, 102);
    QVERIFY(!spectra.at(8).useSwitch);
    QCOMPARE(spectra.at(8).points->at(0)->value, 0.0); // as delivered at position 0
    for (int p = 0; p < 4; ++p) {
        const ChannelSensors &record = spectra.at(9 + p);
        QCOMPARE(record.switchChannelId, 901 + p);
        QCOMPARE(record.intChannelId, 103);
        QCOMPARE(record.points->at(0)->value, double(p)); // position 3 of the other switch
    }

    // Sensors: the failed position is left out, nothing is filled in.
    const SensorDefVector sensors = sensorsSpy.first().first().value<SensorDefVector>();
    // Switch A contributes 7 sensors because failed position 3 is skipped.
    QCOMPARE(sensors.size(), 7 + 1 + 4);
    // After the skip, index 3 holds position 4 (id 705), with the marker value 4.
    QCOMPARE(sensors.at(3).switchChannelId, 705);
    QCOMPARE(sensors.at(3).wavelength, 4.0);
    QVERIFY(!sensors.at(7).useSwitch);
    QCOMPARE(sensors.at(7).intChannelId, 102);

    // A restart mid-cycle emits what the interrupted cycle stored at once,
    // then commands position 0.
    tcp.failing.clear();
    // Waits until the next cycle reaches position 3, which now answers normally.
    QTRY_COMPARE_WITH_TIMEOUT(marker, 3, waitMs);
    // Longer than the 20 ms reply delay, so the reply to position 3 has arrived before the
    // restart.
    QTest::qWait(30);
    const int emitted = spectraSpy.size();
    // Four fill-in warnings are expected, one for each of positions 4 to 7 that the interrupted
    // cycle never reached.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("Zero spectrum has been used for switch .*SW-A.*"));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("Zero spectrum has been used for switch .*SW-A.*"));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("Zero spectrum has been used for switch .*SW-A.*"));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("Zero spectrum has been used for switch .*SW-A.*"));
    mux.restart();
    // The interrupted cycle's records are emitted inside restart(), before it returns.
    QCOMPARE(spectraSpy.size(), emitted + 1);
    const ChannelsVector partial = spectraSpy.last().first().value<ChannelsVector>();
    QCOMPARE(partial.at(0).points->at(0)->value, 0.0);
    QCOMPARE(partial.at(2).points->at(0)->value, 2.0);
    for (int p = 4; p < 8; ++p)
        QVERIFY(isFillIn(partial.at(p)));
    // Afterwards the cycle starts again from position 0.
    QTRY_VERIFY_WITH_TIMEOUT(tcp.requested.size() > 0 && tcp.requested.last() == 0, waitMs);
}

void tst_SwitchMultiplexer::unknownSwitchKind()
{
    auto *reader = new MarkingReader({101, 102}, [] { return 5; });
    // The constructor reports the unknown switch kind at critical level.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("unknown kind"));
    ContinuousDataAgregator mux(reader, {switched(101, 0, 4, "SW-X", 2, 401), plain(102, 1)},
                                {config(SwitchConfig::KindUnknown, "ttyS9")}, -5);
    QSignalSpy spectraSpy(&mux, &DataReader::getRawSensors);
    QSignalSpy errors(&mux, &DataReader::errorMessage);
    QSignalSpy logs(&mux, &DataReader::logMessage);
    QSignalSpy codes(&mux, &DataReader::error);

    // One fill-in warning for each of SW-X's two positions, since no switch driver serves them.
    for (int i = 0; i < 2; ++i)
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("Zero spectrum has been used for switch"));
    mux.restart();
    // restart() reports the failed switch once through errorMessage, naming it.
    QCOMPARE(errors.size(), 1);
    QVERIFY(errors.first().first().toString().contains("SW-X"));
    QVERIFY(spectraSpy.wait(waitMs)); // the dwell of 0 cycles at once
    const ChannelsVector spectra = spectraSpy.first().first().value<ChannelsVector>();
    // Two fill-ins for SW-X plus the plain channel's record carrying the marker 5.
    QCOMPARE(spectra.size(), 3);
    QVERIFY(isFillIn(spectra.at(0)));
    QVERIFY(isFillIn(spectra.at(1)));
    QCOMPARE(spectra.at(2).points->at(0)->value, 5.0);
    mux.restart();
    QCOMPARE(errors.size(), 1); // said once

    // The wrapped reader's messages pass through; so does its stop.
    emit reader->errorMessage("refused");
    emit reader->logMessage("note");
    emit reader->error(7, "code");
    // The forwarded message joins the earlier one about SW-X.
    QCOMPARE(errors.size(), 2);
    QCOMPARE(logs.size(), 1);
    QCOMPARE(codes.size(), 1);
    QSignalSpy stopped(&mux, &DataReader::stopped);
    mux.stop();
    QCOMPARE(stopped.size(), 1);
}

void tst_SwitchMultiplexer::teardownMidCycle()
{
    TcpSwitchPeer tcp;
    QVERIFY(tcp.listen());
    // The TCP reply and the classic emulator's pause both take 200 ms, so both switches are still
    // moving at teardown.
    tcp.replyDelayMs = 200;
    SwitchEmulator classic(QStringLiteral("classic"), 4);
    QVERIFY2(classic.start(), qPrintable(classic.errorString()));
    QVERIFY(classic.setFault(QStringLiteral("pause"), 200));

    auto *reader = new MarkingReader({101, 102}, [] { return 1; });
    // Becomes null once the reader is deleted, which shows the aggregator owned it.
    QPointer<DataReader> watched(reader);
    auto mux = std::make_unique<ContinuousDataAgregator>(
            reader,
            QVector<IntChannelDef>{switched(101, 0, 1, "A", 4, 11),
                                   switched(102, 1, 2, "B", 4, 21)},
            QVector<SwitchConfig>{config(SwitchConfig::KindTcp, tcp.address()),
                                  config(SwitchConfig::KindClassic, classic.devicePort())},
            0);
    QSignalSpy requested(&tcp, &TcpSwitchPeer::positionRequested);
    mux->restart();
    // Returns once the first position command has reached the TCP peer.
    QVERIFY(requested.wait(waitMs));
    // Both switch commands are in flight.
    mux.reset();
    QVERIFY(watched.isNull());
    // Gives the delayed replies and the emulator pause time to arrive with the aggregator gone.
    QTest::qWait(500);
}

QTEST_GUILESS_MAIN(tst_SwitchMultiplexer)
#include "tst_switchmultiplexer.moc"
