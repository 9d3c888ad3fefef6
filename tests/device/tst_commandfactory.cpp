/*
 * Drives CommandFactory against a FakeInterrogator peer on the local host, one test per aspect:
 * the framing each device family puts on the wire, when a partial answer counts as complete,
 * datagram families, families with no command, acknowledged commands and chained sequences. Each
 * test connects its QSignalSpy objects before executeAsync, so that no outcome signal is missed.
 * It then waits with QTRY for exactly one outcome and for a QPointer to turn null, which shows
 * that the command deleted itself. The peer records requests, connections and datagrams, so the
 * tests also compare what actually reached the device.
 */
#include "device/commandfactory.h"
#include "device/commandframing.h"
#include "device/qcmasciicommand.h"
#include "tests/peers/fakeinterrogator.h"

#include <QPointer>
#include <QSignalSpy>
#include <QUdpSocket>
#include <QtTest>

namespace {

// QTRY macros return as soon as their condition holds, so a passing test seldom waits this long.
constexpr int waitMs = 10000; // upper bound of every wait for an outcome

// The expected bytes are captured by value, so the predicate stays valid after the caller's array
// is gone.
QcmAsciiAckCommand::Predicate equals(const QByteArray &expected)
{
    return [expected](const QByteArray &answer) { return answer == expected; };
}

// Port 0 lets the system pick a free port; the probe releases it on return, and a failed bind
// yields 0, which datagramFamilies checks.
quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return probe.localPort();
}

} // namespace

// Needed so that DeviceType can be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(DeviceType)

class tst_CommandFactory : public QObject
{
    Q_OBJECT

private slots:
    void framingOnTheWire_data();
    void framingOnTheWire();
    void answerCompleteness_data();
    void answerCompleteness();
    void datagramFamilies_data();
    void datagramFamilies();
    void familiesWithoutCommands_data();
    void familiesWithoutCommands();
    void acknowledgement_data();
    void acknowledgement();
    void acknowledgementFailsAtOnce();
    void acknowledgementIgnoresSecondStart();
    void sequence_data();
    void sequence();
    void sequenceOfOneAndOfNone();
};

void tst_CommandFactory::framingOnTheWire_data()
{
    QTest::addColumn<DeviceType>("type");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("result");

    // wire is the exact request the peer must see, reply is what it sends back, and result is what
    // succeed must carry; the line families append CR LF to the command and strip it from the
    // answer.
    QTest::newRow("static") << DeviceStatic << QByteArray(":ACQU:STOP")
                            << QByteArray(":ACQU:STOP\r\n") << QByteArray(":ACK\r\n")
                            << QByteArray(":ACK");
    QTest::newRow("dynamic") << DeviceDynamic << QByteArray(":IDEN?") << QByteArray(":IDEN?\r\n")
                             << QByteArray(":ACK:Varnex 2\r\n") << QByteArray(":ACK:Varnex 2");
    // Bytes after the first CR LF ("ZZ") are not part of the answer.
    QTest::newRow("wave dynamic, bytes after the line end")
            << DeviceWaveDynamic << QByteArray(":ACQU:STAR") << QByteArray(":ACQU:STAR\r\n")
            << QByteArray(":ACK\r\nZZ") << QByteArray(":ACK");
    // The length prefix is 4 bytes, big-endian: "ABC" is 3 bytes, so the wire holds 00000003 and
    // then 414243.
    QTest::newRow("older static") << DeviceOlderStatic << QByteArray("ABC")
                                  << QByteArray::fromHex("00000003414243")
                                  << QByteArray::fromHex("000000024f4b") << QByteArray("OK");
    // The extra byte after the 2 announced bytes is dropped from the result.
    QTest::newRow("older static, more bytes than announced")
            << DeviceOlderStatic << QByteArray("ABC") << QByteArray::fromHex("00000003414243")
            << QByteArray::fromHex("000000024f4b21") << QByteArray("OK");
    // An announced length of 0 completes at once with an empty answer; "STOP" is 4 bytes, so the
    // prefix is 00000004.
    QTest::newRow("older static, empty answer")
            << DeviceOlderStatic << QByteArray("STOP") << QByteArray::fromHex("0000000453544f50")
            << QByteArray::fromHex("00000000") << QByteArray();
}

// The factory's command puts the family's framing on the wire, takes it off
// the answer, and deletes itself after its outcome.
void tst_CommandFactory::framingOnTheWire()
{
    QFETCH(DeviceType, type);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, wire);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, result);

    FakeInterrogator peer(FakeInterrogator::Tcp);
    QVERIFY(peer.listen());
    // The peer replies only when it has received exactly wire, so a wrongly framed request gets no
    // answer and the test times out.
    peer.addStep({FakeInterrogator::exactly(wire), reply});

    QPointer<QcmAsciiCommand> device = CommandFactory::createInterroCommand(
            command, peer.address(), peer.port(), 0, type, "mine");
    QVERIFY(device);
    // These three checks pin the factory's defaults for a plain command: 2000 ms, one try, and
    // waiting for an answer.
    QCOMPARE(device->timeout(), qint64(2000));
    QCOMPARE(device->tryCount(), 1);
    QVERIFY(device->waitResult());
    QSignalSpy succeed(device.data(), &QcmAsciiCommand::succeed);
    device->executeAsync();
    QTRY_COMPARE_WITH_TIMEOUT(succeed.count(), 1, waitMs);
    QCOMPARE(peer.received(), wire);
    QCOMPARE(succeed.at(0).at(0).toByteArray(), result);
    QCOMPARE(succeed.at(0).at(1).toByteArray(), QByteArray("mine"));
    // A QPointer becomes null once its object is deleted, so this shows the command deletes itself
    // after succeed.
    QTRY_VERIFY_WITH_TIMEOUT(device.isNull(), waitMs);
}

void tst_CommandFactory::answerCompleteness_data()
{
    QTest::addColumn<DeviceType>("type");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<bool>("complete");

    QTest::newRow("line end missing") << DeviceStatic << QByteArray(":ACK") << false;
    // A CR without its LF is not yet a line end.
    QTest::newRow("line end cut") << DeviceStatic << QByteArray(":ACK\r") << false;
    // Completeness needs a CR LF anywhere, and trailing bytes do not prevent it.
    QTest::newRow("line end inside") << DeviceStatic << QByteArray(":A\r\nCK") << true;
    QTest::newRow("prefix incomplete")
            << DeviceOlderStatic << QByteArray::fromHex("000000") << false;
    QTest::newRow("body short") << DeviceOlderStatic << QByteArray::fromHex("000000024f") << false;
    QTest::newRow("body whole") << DeviceOlderStatic << QByteArray::fromHex("000000024f4b") << true;
    // An announced length of 0xFFFFFFFF with 2 body bytes stays incomplete.
    QTest::newRow("huge length") << DeviceOlderStatic << QByteArray::fromHex("ffffffff4f4b")
                                 << false;
    // For the 5 Hz family, even no bytes at all count as a complete answer.
    QTest::newRow("datagram") << DeviceEmu5Hz << QByteArray() << true;
}

void tst_CommandFactory::answerCompleteness()
{
    QFETCH(DeviceType, type);
    QFETCH(QByteArray, received);
    QFETCH(bool, complete);

    // Every type in these rows has a framing, so an empty optional fails the test instead of being
    // dereferenced.
    const std::optional<CommandFraming> framing = CommandFraming::forDeviceType(type);
    QVERIFY(framing);
    QCOMPARE(framing->answerComplete(received), complete);
}

void tst_CommandFactory::datagramFamilies_data()
{
    QTest::addColumn<DeviceType>("type");
    QTest::newRow("5 Hz") << DeviceEmu5Hz;
    QTest::newRow("5 Hz with log") << DeviceEmu5HzLog;
}

// One datagram from the auxiliary port; success as soon as it is written.
void tst_CommandFactory::datagramFamilies()
{
    QFETCH(DeviceType, type);

    FakeInterrogator peer(FakeInterrogator::Udp);
    QVERIFY(peer.listen());
    const quint16 auxPort = freeUdpPort();
    QVERIFY(auxPort != 0);

    QPointer<QcmAsciiCommand> device = CommandFactory::createInterroCommand(
            "START", peer.address(), peer.port(), auxPort, type, "5hz");
    QVERIFY(device);
    // Datagram commands do not wait for an answer, so succeed follows the write and carries empty
    // data.
    QVERIFY(!device->waitResult());
    QSignalSpy succeed(device.data(), &QcmAsciiCommand::succeed);
    device->executeAsync();
    QTRY_COMPARE_WITH_TIMEOUT(succeed.count(), 1, waitMs);
    QCOMPARE(succeed.at(0).at(0).toByteArray(), QByteArray());
    QCOMPARE(succeed.at(0).at(1).toByteArray(), QByteArray("5hz"));
    // The datagram is the bare command, with no CR LF or length prefix added.
    QTRY_COMPARE_WITH_TIMEOUT(peer.datagrams(), QList<QByteArray>{"START"}, waitMs);
    QCOMPARE(peer.peerPorts(), QList<quint16>{auxPort});
    QTRY_VERIFY_WITH_TIMEOUT(device.isNull(), waitMs);
}

void tst_CommandFactory::familiesWithoutCommands_data()
{
    QTest::addColumn<DeviceType>("type");
    QTest::newRow("not valid") << DeviceNotValid;
    QTest::newRow("modbus 1 Hz") << DeviceModbus1Hz;
    QTest::newRow("modbus 100 Hz") << DeviceModbus100Hz;
    QTest::newRow("websocket") << DeviceWebSocket;
}

void tst_CommandFactory::familiesWithoutCommands()
{
    QFETCH(DeviceType, type);
    const QHostAddress host(QHostAddress::LocalHost);
    // For these types each factory call returns null, and the sequence still holds one entry per
    // command, each one null.
    QVERIFY(!CommandFactory::createInterroCommand("X", host, 1, 0, type, {}));
    QVERIFY(!CommandFactory::createInterroAckCommand("X", host, 1, 0, type, equals("X"), 1, 0, {}));
    const QVector<QcmAsciiAckCommand *> sequence = CommandFactory::createInterroAckCommandSequence(
            {"A", "B"}, host, 1, 0, type, {equals("A"), equals("B")}, {1, 1}, {0, 0}, {"a", "b"});
    QCOMPARE(sequence, (QVector<QcmAsciiAckCommand *>{nullptr, nullptr}));
}

void tst_CommandFactory::acknowledgement_data()
{
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QByteArray>("data");

    // Three replies give the peer an answer for each run that a row with few attempts could make.
    const QList<QByteArray> neverReady{":BUSY\r\n", ":BUSY\r\n", ":BUSY\r\n"};
    QTest::newRow("accepted at once")
            << QList<QByteArray>{":ACK\r\n"} << 3 << true << QByteArray(":ACK");
    QTest::newRow("accepted after two rejections")
            << QList<QByteArray>{":BUSY\r\n", ":WAIT\r\n", ":ACK\r\n"} << 3 << true
            << QByteArray(":ACK");
    // With 5 attempts the sixth reply, ":ACK", is never reached, and denied carries the last
    // rejected answer, ":B5".
    QTest::newRow("denied after five rejections")
            << QList<QByteArray>{":B1\r\n", ":B2\r\n", ":B3\r\n", ":B4\r\n", ":B5\r\n", ":ACK\r\n"}
            << 5 << false << QByteArray(":B5");
    QTest::newRow("one attempt") << neverReady << 1 << false << QByteArray(":BUSY");
    QTest::newRow("no attempts") << neverReady << 0 << false << QByteArray(":BUSY");
}

// The command runs again after each rejected answer until the predicate
// accepts one or `attempts` answers are rejected.
void tst_CommandFactory::acknowledgement()
{
    QFETCH(QList<QByteArray>, replies);
    QFETCH(int, attempts);
    QFETCH(bool, accepted);
    QFETCH(QByteArray, data);

    FakeInterrogator peer(FakeInterrogator::Tcp);
    QVERIFY(peer.listen());
    for (const QByteArray &reply : replies)
        peer.addStep({FakeInterrogator::exactly(":ACQU:STAR\r\n"), reply});

    QPointer<QcmAsciiAckCommand> ack = CommandFactory::createInterroAckCommand(
            ":ACQU:STAR", peer.address(), peer.port(), 0, DeviceStatic, equals(":ACK"), attempts,
            50, "start");
    QVERIFY(ack);
    QSignalSpy succeed(ack.data(), &QcmAsciiAckCommand::succeed);
    QSignalSpy denied(ack.data(), &QcmAsciiAckCommand::denied);
    QSignalSpy failed(ack.data(), &QcmAsciiAckCommand::failed);
    ack->executeAsync();

    QSignalSpy &outcome = accepted ? succeed : denied;
    QTRY_COMPARE_WITH_TIMEOUT(outcome.count(), 1, waitMs);
    QCOMPARE(outcome.at(0).at(0).toByteArray(), data);
    QCOMPARE(outcome.at(0).at(1).toByteArray(), QByteArray("start"));
    QTRY_VERIFY_WITH_TIMEOUT(ack.isNull(), waitMs);
    QCOMPARE(succeed.count() + denied.count() + failed.count(), 1);
    // Worked examples: "accepted after two rejections" makes 3 runs (one per reply), "denied after
    // five rejections" makes 5, and "no attempts" makes qMax(0, 1) = 1.
    const int runs = accepted ? replies.size() : qMax(attempts, 1);
    QCOMPARE(peer.requests().size(), runs);
    // Each run opens its own connection, so the connection count equals the runs.
    QCOMPARE(peer.connectionCount(), runs);
}

// A command that times out ends the acknowledged command without a re-run.
void tst_CommandFactory::acknowledgementFailsAtOnce()
{
    // No step is added, so the peer never answers and the inner command times out.
    FakeInterrogator peer(FakeInterrogator::Tcp);
    QVERIFY(peer.listen());
    QPointer<QcmAsciiAckCommand> ack
            = CommandFactory::createInterroAckCommand(":ACQU:STAR", peer.address(), peer.port(), 0,
                                                      DeviceStatic, equals(":ACK"), 5, 50, "start");
    QVERIFY(ack);
    QSignalSpy denied(ack.data(), &QcmAsciiAckCommand::denied);
    QSignalSpy failed(ack.data(), &QcmAsciiAckCommand::failed);
    ack->executeAsync();
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, waitMs);
    QCOMPARE(failed.at(0).at(0).toByteArray(), QByteArray("start"));
    QTRY_VERIFY_WITH_TIMEOUT(ack.isNull(), waitMs);
    QCOMPARE(denied.count(), 0);
    // A single connection despite 5 attempts shows that a failure ends the command without another
    // run.
    QCOMPARE(peer.connectionCount(), 1);
}

void tst_CommandFactory::acknowledgementIgnoresSecondStart()
{
    FakeInterrogator peer(FakeInterrogator::Tcp);
    QVERIFY(peer.listen());
    peer.addStep({FakeInterrogator::anything(), ":ACK\r\n", 100, false, 0});
    QPointer<QcmAsciiAckCommand> ack = CommandFactory::createInterroAckCommand(
            ":ACQU:STAR", peer.address(), peer.port(), 0, DeviceDynamic, equals(":ACK"), 3, 0, {});
    QVERIFY(ack);
    QSignalSpy succeed(ack.data(), &QcmAsciiAckCommand::succeed);
    ack->executeAsync();
    ack->executeAsync();
    QTRY_COMPARE_WITH_TIMEOUT(succeed.count(), 1, waitMs);
    QTRY_VERIFY_WITH_TIMEOUT(ack.isNull(), waitMs);
    QCOMPARE(peer.requests().size(), 1);
}

void tst_CommandFactory::sequence_data()
{
    // An empty reply leaves that step without an answer, so the step times out.
    QTest::addColumn<QList<QByteArray>>("replies"); // empty: the device stays silent
    QTest::addColumn<QByteArray>("outcome");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("attach");
    QTest::addColumn<int>("requests");

    QTest::newRow("every step accepted")
            << QList<QByteArray>{":ACK\r\n", ":ACK\r\n", ":ACK\r\n", ":ACK:4\r\n"}
            << QByteArray("succeed") << QByteArray(":ACK:4") << QByteArray("step 4") << 4;
    QTest::newRow("second step denied")
            << QList<QByteArray>{":ACK\r\n", ":NAK:2\r\n"} << QByteArray("denied")
            << QByteArray(":NAK:2") << QByteArray("step 2") << 2;
    // A failure carries no data, only the attachment of the step that failed.
    QTest::newRow("second step silent")
            << QList<QByteArray>{":ACK\r\n", QByteArray()} << QByteArray("failed") << QByteArray()
            << QByteArray("step 2") << 2;
    QTest::newRow("last step denied")
            << QList<QByteArray>{":ACK\r\n", ":ACK\r\n", ":ACK\r\n", ":NAK\r\n"}
            << QByteArray("denied") << QByteArray(":NAK") << QByteArray("step 4") << 4;
}

// The steps run one after another; the chain stops at its first denial or
// failure, which the last element reports; every element is deleted.
void tst_CommandFactory::sequence()
{
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QByteArray, outcome);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, attach);
    QFETCH(int, requests);

    FakeInterrogator peer(FakeInterrogator::Tcp);
    QVERIFY(peer.listen());
    // Peer steps exist only for the replies given, so the steps after a stop have nothing to
    // answer them.
    for (int i = 0; i < replies.size(); ++i) {
        const QByteArray request = ":STEP" + QByteArray::number(i + 1) + "\r\n";
        peer.addStep({FakeInterrogator::exactly(request), replies[i]});
    }

    QList<QcmAsciiAckCommand::Predicate> predicates;
    QList<QByteArray> commands, attaches;
    // Each of the four steps accepts answers starting with ":ACK", so ":ACK:4" is accepted and
    // ":NAK:2" or ":NAK" is denied.
    for (int i = 1; i <= 4; ++i) {
        commands.append(":STEP" + QByteArray::number(i));
        attaches.append("step " + QByteArray::number(i));
        predicates.append([](const QByteArray &answer) { return answer.startsWith(":ACK"); });
    }
    const QVector<QcmAsciiAckCommand *> sequence = CommandFactory::createInterroAckCommandSequence(
            commands, peer.address(), peer.port(), 0, DeviceStatic, predicates, {1, 1, 1, 1},
            {0, 0, 0, 0}, attaches);
    QCOMPARE(sequence.size(), 4);
    QList<QPointer<QcmAsciiAckCommand>> elements;
    for (QcmAsciiAckCommand *element : sequence) {
        QVERIFY(element);
        elements.append(element);
    }
    // Only the last element is watched, because it reports the chain's outcome even when an
    // earlier step stopped the chain.
    QSignalSpy succeed(sequence.last(), &QcmAsciiAckCommand::succeed);
    QSignalSpy denied(sequence.last(), &QcmAsciiAckCommand::denied);
    QSignalSpy failed(sequence.last(), &QcmAsciiAckCommand::failed);

    sequence.first()->executeAsync();
    QTRY_COMPARE_WITH_TIMEOUT(succeed.count() + denied.count() + failed.count(), 1, waitMs);
    const QSignalSpy &reported
            = outcome == "succeed" ? succeed : (outcome == "denied" ? denied : failed);
    QCOMPARE(reported.count(), 1);
    // failed carries only the attachment, so it sits at index 0; succeed and denied carry the data
    // first.
    if (outcome == "failed") {
        QCOMPARE(reported.at(0).at(0).toByteArray(), attach);
    } else {
        QCOMPARE(reported.at(0).at(0).toByteArray(), data);
        QCOMPARE(reported.at(0).at(1).toByteArray(), attach);
    }
    // This includes the steps that never ran, which must also be deleted.
    for (const QPointer<QcmAsciiAckCommand> &element : elements)
        QTRY_VERIFY_WITH_TIMEOUT(element.isNull(), waitMs);
    // The request count equals the number of steps reached before the chain stopped.
    QCOMPARE(peer.requests().size(), requests);
}

void tst_CommandFactory::sequenceOfOneAndOfNone()
{
    const QHostAddress host(QHostAddress::LocalHost);
    // An empty command list yields an empty vector.
    QVERIFY(CommandFactory::createInterroAckCommandSequence({}, host, 1, 0, DeviceStatic, {}, {},
                                                            {}, {})
                    .isEmpty());

    FakeInterrogator peer(FakeInterrogator::Tcp);
    QVERIFY(peer.listen());
    peer.addStep({FakeInterrogator::exactly(":ONLY\r\n"), ":ACK\r\n"});
    // A one-element sequence behaves like a single acknowledged command and reports with its own
    // attachment.
    const QVector<QcmAsciiAckCommand *> sequence = CommandFactory::createInterroAckCommandSequence(
            {":ONLY"}, peer.address(), peer.port(), 0, DeviceStatic, {equals(":ACK")}, {1}, {0},
            {"only"});
    QCOMPARE(sequence.size(), 1);
    QPointer<QcmAsciiAckCommand> only = sequence.first();
    QSignalSpy succeed(only.data(), &QcmAsciiAckCommand::succeed);
    only->executeAsync();
    QTRY_COMPARE_WITH_TIMEOUT(succeed.count(), 1, waitMs);
    QCOMPARE(succeed.at(0).at(1).toByteArray(), QByteArray("only"));
    QTRY_VERIFY_WITH_TIMEOUT(only.isNull(), waitMs);
}

// A QCoreApplication event loop without GUI is enough for the sockets and for the QTRY macros,
// which process events while they poll.
QTEST_GUILESS_MAIN(tst_CommandFactory)
#include "tst_commandfactory.moc"
