/*
 * Tests the ASCII command classes over TCP, UDP and serial lines against a fake interrogator that
 * plays the device, either listening on a local port or opening one end of a pseudo-terminal pair.
 * Each test builds a command from a framing, meaning a request transform, a completeness check and
 * an answer post-modification. It spies on the command's succeed, failed and
 * writeCommandProcessChanged signals, starts it with executeAsync and polls for an outcome up to
 * waitMs. makeCommand fixes the token and the fake's address, so rows vary only framing, timing
 * and tries. The checks cover log short forms, write progress, answers split over reads, the
 * answer size limit, retries, time-outs, stalls, repeated runs and filtering of UDP senders.
 */
#include "device/commandframing.h"
#include "device/qcmasciiethernetcommand.h"
#include "device/qcmasciiserialcommand.h"
#include "tests/peers/fakeinterrogator.h"
#include "tests/peers/ptypair.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QThread>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

namespace {

constexpr int waitMs = 10000; // upper bound of every wait for an outcome
constexpr qint64 patientTimeoutMs = 5000; // where the time-out is not what is tested

using Command = std::unique_ptr<QcmAsciiEthernetCommand>;

// The token "token" comes back as the second argument of succeed and the first of failed, which is
// how the tests tell the outcome belongs to this command.
Command makeCommand(const QByteArray &command, const FakeInterrogator &peer,
                    QAbstractSocket::SocketType type, const CommandFraming &framing,
                    bool waitResult = true, qint64 timeout = patientTimeoutMs, int tryCount = 1)
{
    return std::make_unique<QcmAsciiEthernetCommand>(
            command, framing.request, framing.answerComplete, framing.answer, waitResult, timeout,
            tryCount, QByteArray("token"), peer.address(), peer.port(), type, false, 0,
            QAbstractSocket::BindMode());
}

// Sends the request unchanged and takes any answer as whole.
CommandFraming unframed()
{
    // makeCommand takes the socket type as an argument of its own, so the field set below does not
    // choose the transport there; only the framing's request and answer functions are used.
    CommandFraming framing = CommandFraming::datagram();
    framing.socketType = QAbstractSocket::TcpSocket;
    return framing;
}

// Takes the first argument of each writeCommandProcessChanged emission in order; a request written
// in one part yields {0, 100}.
QList<int> progressFigures(const QSignalSpy &spy)
{
    QList<int> figures;
    for (const QList<QVariant> &arguments : spy)
        figures.append(arguments.at(0).toInt());
    return figures;
}

} // namespace

// Each slot with a _data partner runs once per row of that table.
class tst_DeviceCommands : public QObject
{
    Q_OBJECT

private slots:
    void shortForm_data();
    void shortForm();
    void writeProgress_data();
    void writeProgress();
    void answerInPieces_data();
    void answerInPieces();
    void overlongAnswer_data();
    void overlongAnswer();
    void silentDevice_data();
    void silentDevice();
    void refusedConnectionTimesOut();
    void answerAfterAStall_data();
    void answerAfterAStall();
    void repeatedExecution();
    void udpAnswerOnlyFromPeer();
    void serialCommandOverPty();
    void serialPortThatNeverOpens();
};

void tst_DeviceCommands::shortForm_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("logged");

    const QByteArray head(40, 'h');
    const QByteArray tail(40, 't');
    QTest::newRow("empty") << 0 << QByteArray();
    // The cut starts at 80 bytes: 79 bytes, 40 'h' then 39 't', are logged whole.
    QTest::newRow("79 bytes, whole") << 79 << QByteArray(head + QByteArray(39, 't'));
    // From 80 bytes on, the log keeps the first 40 and last 40 bytes, joined by " ... ", and adds
    // the size.
    QTest::newRow("80 bytes") << 80 << QByteArray(head + " ... " + tail + ", [80] bytes");
    QTest::newRow("100 bytes") << 100 << QByteArray(head + " ... " + tail + ", [100] bytes");
}

// Long requests and answers appear in the log as their two ends and size.
void tst_DeviceCommands::shortForm()
{
    QFETCH(int, size);
    QFETCH(QByteArray, logged);
    // The first 40 bytes are 'h' and the rest 't'. For 100 bytes, the head is all 'h' and the last
    // 40 are all 't', so the expected text is easy to build.
    const QByteArray bytes = QByteArray(qMin(size, 40), 'h') + QByteArray(qMax(0, size - 40), 't');
    QCOMPARE(QcmAsciiCommand::shortForm(bytes), logged);
}

void tst_DeviceCommands::writeProgress_data()
{
    QTest::addColumn<int>("transport");
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("progress");

    // The rows fit parts of 1024 bytes with a truncated percentage of bytes written. 1025 bytes
    // give 1024*100/1025 = 99, then 100. 3000 bytes give 34, 68, then 100.
    QTest::newRow("tcp 1 byte") << int(FakeInterrogator::Tcp) << 1 << QList<int>{0, 100};
    QTest::newRow("tcp 1024 bytes") << int(FakeInterrogator::Tcp) << 1024 << QList<int>{0, 100};
    QTest::newRow("tcp 1025 bytes") << int(FakeInterrogator::Tcp) << 1025 << QList<int>{0, 99, 100};
    QTest::newRow("tcp 3000 bytes")
            << int(FakeInterrogator::Tcp) << 3000 << QList<int>{0, 34, 68, 100};
    QTest::newRow("udp 3000 bytes")
            << int(FakeInterrogator::Udp) << 3000 << QList<int>{0, 34, 68, 100};
    // An empty request still reports 0 and 100 and, as checked below, goes out as one datagram.
    QTest::newRow("udp empty request") << int(FakeInterrogator::Udp) << 0 << QList<int>{0, 100};
}

// A command without an answer succeeds once its last part is written; the
// device gets every byte, over UDP one datagram per part.
void tst_DeviceCommands::writeProgress()
{
    QFETCH(int, transport);
    QFETCH(int, size);
    QFETCH(QList<int>, progress);

    const auto peerTransport = FakeInterrogator::Transport(transport);
    FakeInterrogator peer(peerTransport);
    QVERIFY(peer.listen());
    // Cycling letters make a lost, doubled or reordered part show up in the bytes the fake
    // received.
    QByteArray request(size, '\0');
    for (int i = 0; i < size; ++i)
        request[i] = char('a' + i % 26);
    const auto socketType = peerTransport == FakeInterrogator::Tcp ? QAbstractSocket::TcpSocket
                                                                   : QAbstractSocket::UdpSocket;
    // waitResult is false, so success comes with an empty answer and nothing is read from the
    // device.
    Command command = makeCommand(request, peer, socketType, unframed(), false);
    QSignalSpy succeed(command.get(), &QcmAsciiCommand::succeed);
    QSignalSpy failed(command.get(), &QcmAsciiCommand::failed);
    QSignalSpy written(command.get(), &QcmAsciiCommand::writeCommandProcessChanged);

    command->executeAsync();
    QTRY_COMPARE_WITH_TIMEOUT(succeed.count(), 1, waitMs);
    QCOMPARE(succeed.at(0).at(0).toByteArray(), QByteArray());
    QCOMPARE(succeed.at(0).at(1).toByteArray(), QByteArray("token"));
    QCOMPARE(progressFigures(written), progress);
    QTRY_COMPARE_WITH_TIMEOUT(peer.received().size(), size, waitMs);
    QCOMPARE(peer.received(), request);
    if (peerTransport == FakeInterrogator::Udp)
        QTRY_COMPARE_WITH_TIMEOUT(peer.datagrams().size(), progress.size() - 1, waitMs);
    // A short pause gives a late second succeed or a stray failed the chance to appear before the
    // counts are checked.
    QTest::qWait(100);
    QCOMPARE(succeed.count(), 1);
    QCOMPARE(failed.count(), 0);
}

void tst_DeviceCommands::answerInPieces_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QByteArray>("answer");

    QTest::newRow("three pieces") << QList<QByteArray>{":I", "D 7", "\r\n"} << QByteArray(":ID 7");
    QTest::newRow("CR and LF in two reads")
            << QList<QByteArray>{":ACK:1530.1", "\r", "\n"} << QByteArray(":ACK:1530.1");
    QTest::newRow("CR inside the answer, line end split")
            << QList<QByteArray>{":A\rB\r", "\n"} << QByteArray(":A\rB");
    QTest::newRow("LF without CR, then the line end")
            << QList<QByteArray>{":A\n", "B\r", "\n"} << QByteArray(":A\nB");
    QTest::newRow("one byte per read")
            << QList<QByteArray>{":", "A", "C", "K", "\r", "\n"} << QByteArray(":ACK");
    QTest::newRow("bytes after the line end")
            << QList<QByteArray>{":ACK\r\nzz"} << QByteArray(":ACK");
}

// The complete function sees the whole answer so far at every arrival, a
// line end split between two reads included; the post-modification runs
// once, on the whole answer. Each piece goes out once the one before has
// been read, so every piece is a read of its own.
void tst_DeviceCommands::answerInPieces()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QByteArray, answer);

    FakeInterrogator peer(FakeInterrogator::Tcp);
    QVERIFY(peer.listen());
    // The step matches the request but has no reply; the test sends the answer itself below, piece
    // by piece.
    peer.addStep({FakeInterrogator::exactly("ID?\r\n"), {}});

    QList<QByteArray> seen;
    int postModifications = 0;
    CommandFraming framing = CommandFraming::lineEnd();
    const auto complete = framing.answerComplete;
    // Wraps the real completeness check so that each buffer it is given is recorded before it
    // decides.
    framing.answerComplete = [&seen, complete](const QByteArray &answer) {
        seen.append(answer);
        return complete(answer);
    };
    const auto post = framing.answer;
    // Counts calls to the real post-modification, which must run just once per answer.
    framing.answer = [&postModifications, post](const QByteArray &answer) {
        ++postModifications;
        return post(answer);
    };
    Command command = makeCommand("ID?", peer, QAbstractSocket::TcpSocket, framing);
    QSignalSpy succeed(command.get(), &QcmAsciiCommand::succeed);

    command->executeAsync();
    // Sending before the request has arrived could reach no connection, so the pieces wait for it.
    QTRY_COMPARE_WITH_TIMEOUT(peer.requests().size(), 1, waitMs);
    QList<QByteArray> sofar;
    for (const QByteArray &piece : pieces) {
        peer.sendToAll(piece);
        // Running concatenation of the pieces: ":I", ":ID 7", ":ID 7\r\n" for the first row, the
        // buffers the check is expected to see.
        sofar.append((sofar.isEmpty() ? QByteArray() : sofar.last()) + piece);
        // Waiting for each check call before sending the next piece keeps the pieces from merging
        // into one read.
        QTRY_COMPARE_WITH_TIMEOUT(seen.size(), sofar.size(), waitMs);
    }
    QTRY_COMPARE_WITH_TIMEOUT(succeed.count(), 1, waitMs);

    QCOMPARE(seen, sofar);
    QCOMPARE(postModifications, 1);
    QCOMPARE(succeed.at(0).at(0).toByteArray(), answer);
}

void tst_DeviceCommands::overlongAnswer_data()
{
    QTest::addColumn<int>("transport");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("endless");
    QTest::addColumn<int>("tryCount");
    QTest::addColumn<bool>("answered");

    const int limit = QcmAsciiCommand::maxAnswerBytes;
    const QByteArray peaks("1530.125,");
    // Exactly maxAnswerBytes long, line end included, so it must still be accepted.
    const QByteArray asLongAsTheLimit = QByteArray(limit - 2, '7') + "\r\n";
    // One byte longer than the limit, so the line end arrives only past it.
    const QByteArray oneBytePast = QByteArray(limit - 1, '7') + "\r\n";
    const auto tcp = int(FakeInterrogator::Tcp);
    const auto serial = int(FakeInterrogator::Serial);
    QTest::newRow("tcp, endless stream") << tcp << peaks << true << 1 << false;
    // Even with tries left, an overlong answer ends the run; the TCP check below sees a single
    // connection.
    QTest::newRow("tcp, endless stream, tries left") << tcp << peaks << true << 3 << false;
    QTest::newRow("tcp, line end just past the limit") << tcp << oneBytePast << false << 1 << false;
    QTest::newRow("tcp, answer as long as the limit")
            << tcp << asLongAsTheLimit << false << 1 << true;
    QTest::newRow("serial, endless stream") << serial << peaks << true << 1 << false;
    QTest::newRow("serial, answer as long as the limit")
            << serial << asLongAsTheLimit << false << 1 << true;
}

// An answer is taken up to maxAnswerBytes, framing included. A device that
// streams without a line end is never silent, so the time-out (far longer
// than every wait here) cannot end the run: the command fails once the
// limit is reached, without another attempt, holds no more than the limit,
// and drops the connection so that the stream ends.
void tst_DeviceCommands::overlongAnswer()
{
    QFETCH(int, transport);
    QFETCH(QByteArray, reply);
    QFETCH(bool, endless);
    QFETCH(int, tryCount);
    QFETCH(bool, answered);

    // Ten minutes, far beyond waitMs, so only the size limit can end the endless rows.
    constexpr qint64 neverMs = 10 * 60 * 1000;
    PtyPair line;
    FakeInterrogator device{FakeInterrogator::Transport(transport)};
    // Over serial, the fake opens the pty's peer end and the command the device end.
    if (transport == FakeInterrogator::Serial) {
        QVERIFY2(line.start(), qPrintable(line.errorString()));
        QVERIFY(device.open(line.peerPort()));
    } else {
        QVERIFY(device.listen());
    }
    FakeInterrogator::Step step{FakeInterrogator::exactly(":ACQU:STOP\r\n"), reply};
    // An endless step keeps repeating its reply, so the stream never reaches a line end.
    step.endless = endless;
    device.addStep(step);

    int largestAnswer = 0;
    CommandFraming framing = CommandFraming::lineEnd();
    const auto complete = framing.answerComplete;
    // Tracks the largest buffer the check was given, to prove reading stopped at the limit.
    framing.answerComplete = [&largestAnswer, complete](const QByteArray &answer) {
        largestAnswer = qMax(largestAnswer, answer.size());
        return complete(answer);
    };
    std::unique_ptr<QcmAsciiCommand> command;
    if (transport == FakeInterrogator::Serial) {
        command = std::make_unique<QcmAsciiSerialCommand>(
                ":ACQU:STOP", framing.request, framing.answerComplete, framing.answer, true,
                neverMs, tryCount, "stop", line.devicePort(), QSerialPort::Baud115200);
    } else {
        command = makeCommand(":ACQU:STOP", device, QAbstractSocket::TcpSocket, framing, true,
                              neverMs, tryCount);
    }
    QSignalSpy succeed(command.get(), &QcmAsciiCommand::succeed);
    QSignalSpy failed(command.get(), &QcmAsciiCommand::failed);

    if (!answered) {
        const QString message("\":ACQU:STOP\".* is not complete within %1 bytes");
        // Expecting the critical message keeps it from failing the test and checks that the limit
        // is named in it.
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(message.arg(QcmAsciiCommand::maxAnswerBytes)));
    }
    command->executeAsync();
    QTRY_COMPARE_WITH_TIMEOUT(succeed.count() + failed.count(), 1, waitMs);
    QCOMPARE(succeed.count(), answered ? 1 : 0);
    if (answered)
        QCOMPARE(succeed.at(0).at(0).toByteArray(), reply.chopped(2));
    // Taken up to the limit and not a byte further.
    QCOMPARE(largestAnswer, QcmAsciiCommand::maxAnswerBytes);
    if (transport == FakeInterrogator::Tcp) {
        // The dropped connection is what stops the fake's stream; a single connection shows no
        // retry was made.
        QTRY_COMPARE_WITH_TIMEOUT(device.openConnectionCount(), 0, waitMs);
        QCOMPARE(device.connectionCount(), 1);
    }
}

void tst_DeviceCommands::silentDevice_data()
{
    QTest::addColumn<int>("tryCount");
    QTest::addColumn<qint64>("timeout");
    QTest::addColumn<int>("attempts");

    QTest::newRow("one try") << 1 << qint64(400) << 1;
    // Zero or negative try counts still make one attempt.
    QTest::newRow("zero tries") << 0 << qint64(400) << 1;
    QTest::newRow("negative tries") << -2 << qint64(400) << 1;
    QTest::newRow("three tries") << 3 << qint64(400) << 3;
    // Two tries with a 5 ms time-out; whether each attempt reaches the device is checked only
    // loosely below.
    QTest::newRow("time-out below 10 ms") << 2 << qint64(5) << 2;
}

// Every attempt connects afresh and sends the whole request again; the run
// ends with exactly one failure once the attempts are used up.
void tst_DeviceCommands::silentDevice()
{
    QFETCH(int, tryCount);
    QFETCH(qint64, timeout);
    QFETCH(int, attempts);

    FakeInterrogator peer(FakeInterrogator::Tcp);
    QVERIFY(peer.listen());
    // No step is added, so the fake never answers and every attempt times out.
    Command command = makeCommand(":STAT?", peer, QAbstractSocket::TcpSocket,
                                  CommandFraming::lineEnd(), true, timeout, tryCount);
    QSignalSpy succeed(command.get(), &QcmAsciiCommand::succeed);
    QSignalSpy failed(command.get(), &QcmAsciiCommand::failed);

    command->executeAsync();
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, waitMs);
    QCOMPARE(failed.at(0).at(0).toByteArray(), QByteArray("token"));
    // Waits three time-outs plus 100 ms so that a second, late failure would be counted.
    QTest::qWait(int(timeout) * 3 + 100);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(succeed.count(), 0);
    // A very short time-out may end an attempt before its connection is
    // accepted, so only the longer ones are sure to reach the device.
    if (timeout >= 100) {
        QCOMPARE(peer.connectionCount(), attempts);
        // The lineEnd framing appends CR LF, and each attempt sends the whole of it.
        QCOMPARE(peer.received(), QByteArray(":STAT?\r\n").repeated(attempts));
    }
    // This bound holds for every row, the short time-out included.
    QVERIFY(peer.connectionCount() <= attempts);
}

// A refused connection is only logged; the attempt ends by the time-out.
void tst_DeviceCommands::refusedConnectionTimesOut()
{
    quint16 closedPort = 0;
    {
        // Listening on any free port and then closing the server at the end of this scope leaves a
        // port on which the connection is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    const CommandFraming framing = CommandFraming::lineEnd();
    // Time-out 200 ms with two tries; the token "refused" identifies the failure.
    QcmAsciiEthernetCommand command(":STAT?", framing.request, framing.answerComplete,
                                    framing.answer, true, 200, 2, "refused",
                                    QHostAddress::LocalHost, closedPort, QAbstractSocket::TcpSocket,
                                    false, 0, {});
    QSignalSpy failed(&command, &QcmAsciiCommand::failed);
    command.executeAsync();
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, waitMs);
    // Longer than two time-outs, so a second failure from the second attempt would show here.
    QTest::qWait(500);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toByteArray(), QByteArray("refused"));
}

void tst_DeviceCommands::answerAfterAStall_data()
{
    QTest::addColumn<bool>("afterTheRequest");
    QTest::newRow("while connecting") << false;
    QTest::newRow("after the request") << true;
}

// The command's thread is held up for longer than the time-out, here with the
// device on the same thread: the late check finds the thread stalled, not the
// device silent, and the run goes on to the answer.
void tst_DeviceCommands::answerAfterAStall()
{
    QFETCH(bool, afterTheRequest);
    constexpr qint64 timeoutMs = 300;
    FakeInterrogator peer(FakeInterrogator::Tcp);
    QVERIFY(peer.listen());
    // The fake echoes the request back, which is also a complete answer under lineEnd.
    peer.addStep({FakeInterrogator::exactly(":ACQU:STOP\r\n"), ":ACQU:STOP\r\n"});
    Command command = makeCommand(":ACQU:STOP", peer, QAbstractSocket::TcpSocket,
                                  CommandFraming::lineEnd(), true, timeoutMs);
    QSignalSpy succeed(command.get(), &QcmAsciiCommand::succeed);
    QSignalSpy failed(command.get(), &QcmAsciiCommand::failed);
    QSignalSpy written(command.get(), &QcmAsciiCommand::writeCommandProcessChanged);
    command->executeAsync();
    // In the second row the stall begins only once the request is fully written. In the first it
    // begins right after the call, while the connection is still being made.
    if (afterTheRequest)
        QTRY_VERIFY_WITH_TIMEOUT(progressFigures(written).contains(100), waitMs);

    // The stall under test, not a wait for an event: no event runs on this
    // thread for three time-outs.
    QThread::msleep(3 * timeoutMs);
    // Events run again here, and the outcome must be success despite 900 ms without events against
    // a 300 ms time-out.
    QTRY_COMPARE_WITH_TIMEOUT(succeed.count() + failed.count(), 1, waitMs);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(succeed.at(0).at(0).toByteArray(), QByteArray(":ACQU:STOP"));
}

// A call during a run is ignored; a call after the outcome runs afresh.
void tst_DeviceCommands::repeatedExecution()
{
    FakeInterrogator peer(FakeInterrogator::Tcp);
    QVERIFY(peer.listen());
    peer.addStep({FakeInterrogator::exactly(":VER?\r\n"), ":V1\r\n", 200});
    peer.addStep({FakeInterrogator::exactly(":VER?\r\n"), ":V2\r\n"});
    Command command
            = makeCommand(":VER?", peer, QAbstractSocket::TcpSocket, CommandFraming::lineEnd());
    QSignalSpy succeed(command.get(), &QcmAsciiCommand::succeed);

    command->executeAsync();
    // Issued while the first run is still in progress, so it must not start a second connection.
    command->executeAsync();
    QTRY_COMPARE_WITH_TIMEOUT(succeed.count(), 1, waitMs);
    QCOMPARE(peer.connectionCount(), 1);
    QCOMPARE(succeed.at(0).at(0).toByteArray(), QByteArray(":V1"));

    // After the outcome a new run connects afresh and is answered by the second step.
    command->executeAsync();
    QTRY_COMPARE_WITH_TIMEOUT(succeed.count(), 2, waitMs);
    QCOMPARE(peer.connectionCount(), 2);
    QCOMPARE(succeed.at(1).at(0).toByteArray(), QByteArray(":V2"));
}

// A datagram from anyone but the peer the command wrote to is no answer.
void tst_DeviceCommands::udpAnswerOnlyFromPeer()
{
    FakeInterrogator peer(FakeInterrogator::Udp);
    QVERIFY(peer.listen());
    // No reply from the step; the test decides below who answers.
    peer.addStep({FakeInterrogator::exactly(":ACQU:STAT?\r\n"), {}});
    Command command = makeCommand(":ACQU:STAT?", peer, QAbstractSocket::UdpSocket,
                                  CommandFraming::lineEnd());
    QSignalSpy succeed(command.get(), &QcmAsciiCommand::succeed);

    command->executeAsync();
    QTRY_COMPARE_WITH_TIMEOUT(peer.requests().size(), 1, waitMs);
    // The port the command sent from, to which the stranger sends its datagram.
    const quint16 commandPort = peer.peerPorts().first();

    QUdpSocket stranger;
    QVERIFY(stranger.bind(QHostAddress(QHostAddress::LocalHost), 0));
    // Nine bytes: ":FORGED" and CR LF, a well-formed answer from the wrong sender.
    QCOMPARE(stranger.writeDatagram(":FORGED\r\n", QHostAddress::LocalHost, commandPort), 9);
    // The wait must pass without success, since the stranger is not the peer.
    QTest::qWait(300);
    QCOMPARE(succeed.count(), 0);

    // The same kind of line from the real peer completes the command.
    peer.sendToAll(":RUN\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(succeed.count(), 1, waitMs);
    QCOMPARE(succeed.at(0).at(0).toByteArray(), QByteArray(":RUN"));
}

void tst_DeviceCommands::serialCommandOverPty()
{
    PtyPair line;
    QVERIFY2(line.start(), qPrintable(line.errorString()));
    FakeInterrogator device(FakeInterrogator::Serial);
    QVERIFY(device.open(line.peerPort()));
    // The fake echoes the request, which under lineEnd is a complete answer.
    device.addStep({FakeInterrogator::exactly(":switch:chan 3\r\n"), ":switch:chan 3\r\n"});

    const CommandFraming framing = CommandFraming::lineEnd();
    // Three tries and the patient time-out; the token "switch" comes back with the answer.
    QcmAsciiSerialCommand command(":switch:chan 3", framing.request, framing.answerComplete,
                                  framing.answer, true, patientTimeoutMs, 3, "switch",
                                  line.devicePort(), QSerialPort::Baud19200);
    QSignalSpy succeed(&command, &QcmAsciiCommand::succeed);
    QSignalSpy failed(&command, &QcmAsciiCommand::failed);
    QSignalSpy written(&command, &QcmAsciiCommand::writeCommandProcessChanged);

    command.executeAsync();
    QTRY_COMPARE_WITH_TIMEOUT(succeed.count(), 1, waitMs);
    QCOMPARE(succeed.at(0).at(0).toByteArray(), QByteArray(":switch:chan 3"));
    QCOMPARE(succeed.at(0).at(1).toByteArray(), QByteArray("switch"));
    QCOMPARE(device.received(), QByteArray(":switch:chan 3\r\n"));
    // A short request goes out in one part.
    QCOMPARE(progressFigures(written), (QList<int>{0, 100}));
    QCOMPARE(failed.count(), 0);

    // The port was closed after the answer, so a second run opens it again.
    device.addStep({FakeInterrogator::exactly(":switch:chan 3\r\n"), ":switch:chan 3\r\n"});
    command.executeAsync();
    // A second run over the same pty must succeed again.
    QTRY_COMPARE_WITH_TIMEOUT(succeed.count(), 2, waitMs);
}

// A port that never opens is retried until the time-out ends the run once.
void tst_DeviceCommands::serialPortThatNeverOpens()
{
    // A fresh temporary directory, so the port path below cannot exist.
    QTemporaryDir dir;
    const CommandFraming framing = CommandFraming::lineEnd();
    // Time-out 300 ms with two tries.
    QcmAsciiSerialCommand command("ch?", framing.request, framing.answerComplete, framing.answer,
                                  true, 300, 2, "missing", dir.filePath("no-such-port"),
                                  QSerialPort::Baud57600);
    QSignalSpy succeed(&command, &QcmAsciiCommand::succeed);
    QSignalSpy failed(&command, &QcmAsciiCommand::failed);
    command.executeAsync();
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, waitMs);
    // More than a time-out more, so a second failure would be seen.
    QTest::qWait(500);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(succeed.count(), 0);
}

QTEST_GUILESS_MAIN(tst_DeviceCommands)
#include "tst_devicecommands.moc"
