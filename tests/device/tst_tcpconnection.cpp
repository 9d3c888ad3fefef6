/*
 * Tests QcmTcpConnection together with QcmAsciiEthernetConnectedCommand against a FakeInterrogator
 * whose steps script the expected request, the reply and how it is sent. RunningConnection moves
 * the connection into its own QThread, starts mainLoop when the thread starts and ends the thread
 * when finished is emitted. Commands are built with line-end framing and queued with executeAsync.
 * The tests then watch the succeed and failed signals, the requests the device saw and how many
 * connections it accepted. Together they cover queue order, write progress, stale bytes, retries,
 * reconnection, abort and overlong answers.
 */
#include "device/commandframing.h"
#include "device/qcmasciiethernetconnectedcommand.h"
#include "device/qcmtcpconnection.h"
#include "tests/peers/fakeinterrogator.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <vector>

namespace {

constexpr int waitMs = 20000; // upper bound of every wait for an outcome
constexpr qint64 patientTimeoutMs = 5000; // where the time-out is not what is tested

using Command = std::unique_ptr<QcmAsciiEthernetConnectedCommand>;

// A command framed with CR LF, as the text interrogators answer.
Command makeCommand(const QByteArray &command, QcmTcpConnection *connection,
                    qint64 timeout = patientTimeoutMs, int tryCount = 1, bool waitResult = true)
{
    // Line-end framing supplies the request, completeness and answer functions that the command
    // uses.
    const CommandFraming framing = CommandFraming::lineEnd();
    // The attach token is "token-" plus the command. succeed carries the answer first and this
    // token second.
    return std::make_unique<QcmAsciiEthernetConnectedCommand>(
            command, framing.request, framing.answerComplete, framing.answer, waitResult, timeout,
            tryCount, QByteArray("token-" + command), connection);
}

// A connection whose loop runs in a thread of its own, ended and joined on
// destruction before the connection goes.
class RunningConnection
{
public:
    explicit RunningConnection(const FakeInterrogator &device)
        : connection(std::make_unique<QcmTcpConnection>(device.address(), device.port()))
    {
        // The connection must be moved before the thread starts, so that mainLoop runs in that
        // thread.
        connection->moveToThread(&thread);
        QObject::connect(&thread, &QThread::started, connection.get(), &QcmTcpConnection::mainLoop);
        // DirectConnection calls quit from the connection's thread as soon as finished is emitted.
        QObject::connect(connection.get(), &QcmTcpConnection::finished, &thread, &QThread::quit,
                         Qt::DirectConnection);
        // The counting lambda runs queued in the test thread, where context lives.
        QObject::connect(connection.get(), &QcmTcpConnection::finished, &context,
                         [this] { ++finished; });
    }
    ~RunningConnection()
    {
        // Abort first so that mainLoop returns and the thread can end. Members are then destroyed
        // in reverse order, so the joined thread goes before the connection.
        connection->abort();
        thread.wait();
    }

    void start() { thread.start(); }
    QcmTcpConnection *get() const { return connection.get(); }

    int finished = 0; // finished() signals, counted in the test thread

private:
    std::unique_ptr<QcmTcpConnection> connection;
    QThread thread;
    QObject context;
};

// Collects the first argument of each emission, the progress figure, in the order emitted.
QList<int> progressFigures(const QSignalSpy &spy)
{
    QList<int> figures;
    for (const QList<QVariant> &arguments : spy)
        figures.append(arguments.at(0).toInt());
    return figures;
}

} // namespace

class tst_TcpConnection : public QObject
{
    Q_OBJECT

private slots:
    void commandsRunInPushOrderOverOneSocket();
    void writeProgress_data();
    void writeProgress();
    void staleBytesAreDiscarded();
    void atLeastOneAttempt_data();
    void atLeastOneAttempt();
    void retryUsesTheSameSocket();
    void reconnectsAfterThePeerCloses();
    void pendingRunIgnoresExecuteAsync();
    void withoutConnectionFailsAtOnce();
    void commandWithoutFunctionsFails();
    void abortEndsAfterTheCommandInHand();
    void overlongAnswerFails();
};

void tst_TcpConnection::commandsRunInPushOrderOverOneSocket()
{
    FakeInterrogator device(FakeInterrogator::Tcp);
    QVERIFY(device.listen());
    // Steps are matched in order. The second reply is sent with a 50 ms delay.
    device.addStep({FakeInterrogator::exactly("one\r\n"), "first\r\n"});
    device.addStep({FakeInterrogator::exactly("two\r\n"), "second\r\n", 50});
    device.addStep({FakeInterrogator::exactly("three\r\n"), "third\r\n"});

    RunningConnection connection(device);
    // Pushed before the loop runs: they wait in the queue.
    std::vector<Command> commands;
    std::vector<std::unique_ptr<QSignalSpy>> answers;
    for (const char *name : {"one", "two", "three"}) {
        commands.push_back(makeCommand(name, connection.get()));
        answers.push_back(
                std::make_unique<QSignalSpy>(commands.back().get(), &QcmAsciiCommand::succeed));
        // Queued before start(), so the order of pushing is the only order there is.
        commands.back()->executeAsync();
    }
    connection.start();

    // Waiting for the last answer suffices, because the commands are expected to complete in push
    // order.
    QTRY_COMPARE_WITH_TIMEOUT(answers.back()->count(), 1, waitMs);
    const QList<QByteArray> expected{"first", "second", "third"};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(answers[i]->count(), 1);
        QCOMPARE(answers[i]->at(0).at(0).toByteArray(), expected[i]);
        QCOMPARE(answers[i]->at(0).at(1).toByteArray(), commands[i]->attach());
    }
    QCOMPARE(device.requests(), (QList<QByteArray>{"one\r\n", "two\r\n", "three\r\n"}));
    // All three commands shared one socket.
    QCOMPARE(device.connectionCount(), 1);
}

void tst_TcpConnection::writeProgress_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("progress");

    // Progress truncates: 1024/2500 gives 40 and 2048/2500 gives 81.
    QTest::newRow("2500 bytes in blocks of 1024") << 2500 << QList<int>{0, 40, 81, 100};
    QTest::newRow("one whole block") << 1024 << QList<int>{0, 100};
    // An empty request reports only 0.
    QTest::newRow("empty request") << 0 << QList<int>{0};
}

void tst_TcpConnection::writeProgress()
{
    QFETCH(int, size);
    QFETCH(QList<int>, progress);

    FakeInterrogator device(FakeInterrogator::Tcp);
    QVERIFY(device.listen());
    RunningConnection connection(device);
    connection.start();

    // Sent unframed and not answered.
    const auto same = [](const QByteArray &bytes) { return bytes; };
    QcmAsciiEthernetConnectedCommand command(
            QByteArray(size, 'r'), same, [](const QByteArray &) { return true; }, same, false,
            patientTimeoutMs, 1, "token", connection.get());
    QSignalSpy written(&command, &QcmAsciiCommand::writeCommandProcessChanged);
    QSignalSpy succeeded(&command, &QcmAsciiCommand::succeed);
    command.executeAsync();

    QTRY_COMPARE_WITH_TIMEOUT(succeeded.count(), 1, waitMs);
    // No answer is awaited, so the answer is empty.
    QCOMPARE(succeeded.at(0).at(0).toByteArray(), QByteArray());
    QCOMPARE(progressFigures(written), progress);
    // The device must still receive every byte of the request.
    QTRY_COMPARE_WITH_TIMEOUT(device.received().size(), size, waitMs);
}

void tst_TcpConnection::staleBytesAreDiscarded()
{
    FakeInterrogator device(FakeInterrogator::Tcp);
    QVERIFY(device.listen());
    // The first answer comes long after its command has given up.
    device.addStep({FakeInterrogator::exactly("slow\r\n"), "late answer\r\n", 1500});
    device.addStep({FakeInterrogator::exactly("next\r\n"), "own answer\r\n", 300});
    RunningConnection connection(device);
    connection.start();

    const Command slow = makeCommand("slow", connection.get(), 200);
    QSignalSpy slowFailed(slow.get(), &QcmAsciiCommand::failed);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Time to answer for the command"));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("has been failed"));
    slow->executeAsync();
    QTRY_COMPARE_WITH_TIMEOUT(slowFailed.count(), 1, waitMs);

    // Waits until the device has actually sent the late reply.
    QSignalSpy replied(&device, &FakeInterrogator::replied);
    QTRY_COMPARE_WITH_TIMEOUT(replied.count(), 1, waitMs);
    QTest::qWait(200); // the late answer reaches the connection's socket

    const Command next = makeCommand("next", connection.get());
    QSignalSpy nextAnswer(next.get(), &QcmAsciiCommand::succeed);
    next->executeAsync();
    QTRY_COMPARE_WITH_TIMEOUT(nextAnswer.count(), 1, waitMs);
    // The late bytes were dropped, not taken as this command's answer.
    QCOMPARE(nextAnswer.at(0).at(0).toByteArray(), QByteArray("own answer"));
    // No reconnect was needed to get rid of them.
    QCOMPARE(device.connectionCount(), 1);
}

void tst_TcpConnection::atLeastOneAttempt_data()
{
    QTest::addColumn<int>("tryCount");
    QTest::addColumn<bool>("answers");

    // A try count of zero or below still yields exactly one attempt.
    QTest::newRow("0 tries, device answers") << 0 << true;
    QTest::newRow("-1 tries, device answers") << -1 << true;
    QTest::newRow("0 tries, device silent") << 0 << false;
}

void tst_TcpConnection::atLeastOneAttempt()
{
    QFETCH(int, tryCount);
    QFETCH(bool, answers);

    FakeInterrogator device(FakeInterrogator::Tcp);
    QVERIFY(device.listen());
    // In the silent row the step's reply is empty, so the command runs into its 300 ms time-out.
    device.addStep({FakeInterrogator::exactly("ask\r\n"), answers ? "yes\r\n" : "", 0, false, 0});
    RunningConnection connection(device);
    connection.start();

    const Command command = makeCommand("ask", connection.get(), 300, tryCount);
    QSignalSpy succeeded(command.get(), &QcmAsciiCommand::succeed);
    QSignalSpy failed(command.get(), &QcmAsciiCommand::failed);
    if (!answers) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Time to answer for the command"));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("has been failed"));
    }
    command->executeAsync();

    QTRY_COMPARE_WITH_TIMEOUT(succeeded.count() + failed.count(), 1, waitMs);
    QCOMPARE(succeeded.count(), answers ? 1 : 0);
    // One request only, whether the command succeeds or fails.
    QCOMPARE(device.requests().size(), 1);
}

void tst_TcpConnection::retryUsesTheSameSocket()
{
    FakeInterrogator device(FakeInterrogator::Tcp);
    QVERIFY(device.listen());
    // The first request gets no reply; the second is answered.
    device.addStep({FakeInterrogator::exactly("again\r\n"), ""});
    device.addStep({FakeInterrogator::exactly("again\r\n"), "done\r\n"});
    RunningConnection connection(device);
    connection.start();

    // 300 ms time-out with 2 tries, so one time-out leads to the answered retry.
    const Command command = makeCommand("again", connection.get(), 300, 2);
    QSignalSpy succeeded(command.get(), &QcmAsciiCommand::succeed);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Time to answer for the command"));
    command->executeAsync();

    QTRY_COMPARE_WITH_TIMEOUT(succeeded.count(), 1, waitMs);
    QCOMPARE(succeeded.at(0).at(0).toByteArray(), QByteArray("done"));
    QCOMPARE(device.requests().size(), 2);
    // The retry went over the same socket.
    QCOMPARE(device.connectionCount(), 1);
}

void tst_TcpConnection::reconnectsAfterThePeerCloses()
{
    FakeInterrogator device(FakeInterrogator::Tcp);
    QVERIFY(device.listen());
    // After replying, this step closes the connection.
    device.addStep({FakeInterrogator::exactly("bye\r\n"), "closing\r\n", 0, true});
    device.addStep({FakeInterrogator::exactly("hello\r\n"), "back\r\n"});
    RunningConnection connection(device);
    connection.start();

    const Command bye = makeCommand("bye", connection.get());
    QSignalSpy byeDone(bye.get(), &QcmAsciiCommand::succeed);
    bye->executeAsync();
    QTRY_COMPARE_WITH_TIMEOUT(byeDone.count(), 1, waitMs);
    QTest::qWait(200); // the close reaches the connection's socket

    const Command hello = makeCommand("hello", connection.get());
    QSignalSpy helloDone(hello.get(), &QcmAsciiCommand::succeed);
    hello->executeAsync();
    QTRY_COMPARE_WITH_TIMEOUT(helloDone.count(), 1, waitMs);
    QCOMPARE(helloDone.at(0).at(0).toByteArray(), QByteArray("back"));
    // The second command needed a new connection.
    QCOMPARE(device.connectionCount(), 2);
}

void tst_TcpConnection::pendingRunIgnoresExecuteAsync()
{
    FakeInterrogator device(FakeInterrogator::Tcp);
    QVERIFY(device.listen());
    // The 200 ms reply delay keeps the first run pending while executeAsync is called again.
    device.addStep({FakeInterrogator::exactly("run\r\n"), "ok\r\n", 200, false, 0});
    RunningConnection connection(device);
    connection.start();

    const Command command = makeCommand("run", connection.get());
    QSignalSpy succeeded(command.get(), &QcmAsciiCommand::succeed);
    command->executeAsync();
    command->executeAsync(); // pending: ignored
    QTRY_COMPARE_WITH_TIMEOUT(succeeded.count(), 1, waitMs);
    // Once a run has been reported, executeAsync starts a new one.
    command->executeAsync(); // reported: a new run
    QTRY_COMPARE_WITH_TIMEOUT(succeeded.count(), 2, waitMs);
    // Two runs, hence two requests.
    QCOMPARE(device.requests().size(), 2);
}

void tst_TcpConnection::withoutConnectionFailsAtOnce()
{
    // No connection: the command must fail without being queued.
    const Command command = makeCommand("lost", nullptr);
    QSignalSpy failed(command.get(), &QcmAsciiCommand::failed);
    QTest::ignoreMessage(QtCriticalMsg, "Can not send the command, because the connection is NULL");
    command->executeAsync();
    // Checked without waiting, because the failure is signalled within executeAsync.
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toByteArray(), command->attach());
}

void tst_TcpConnection::commandWithoutFunctionsFails()
{
    FakeInterrogator device(FakeInterrogator::Tcp);
    QVERIFY(device.listen());
    device.addStep({FakeInterrogator::exactly("fine\r\n"), "ok\r\n"});
    RunningConnection connection(device);
    connection.start();

    const CommandFraming framing = CommandFraming::lineEnd();
    // The empty request function makes this command fail without being sent.
    QcmAsciiEthernetConnectedCommand broken("broken", {}, framing.answerComplete, framing.answer,
                                            true, patientTimeoutMs, 1, "token", connection.get());
    QSignalSpy brokenFailed(&broken, &QcmAsciiCommand::failed);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("lacks a processing function"));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("has been failed"));
    broken.executeAsync();
    const Command fine = makeCommand("fine", connection.get());
    QSignalSpy fineDone(fine.get(), &QcmAsciiCommand::succeed);
    fine->executeAsync();

    QTRY_COMPARE_WITH_TIMEOUT(fineDone.count(), 1, waitMs);
    QCOMPARE(brokenFailed.count(), 1);
    // The broken command never reached the device, and the command after it still runs.
    QCOMPARE(device.requests(), QList<QByteArray>{"fine\r\n"});
}

void tst_TcpConnection::abortEndsAfterTheCommandInHand()
{
    FakeInterrogator device(FakeInterrogator::Tcp);
    QVERIFY(device.listen());
    // The 500 ms reply delay keeps the first command in hand while abort is called.
    device.addStep({FakeInterrogator::exactly("first\r\n"), "ok\r\n", 500});
    RunningConnection connection(device);
    connection.start();

    const Command first = makeCommand("first", connection.get());
    const Command waiting = makeCommand("waiting", connection.get());
    QSignalSpy firstDone(first.get(), &QcmAsciiCommand::succeed);
    QSignalSpy waitingSucceeded(waiting.get(), &QcmAsciiCommand::succeed);
    QSignalSpy waitingFailed(waiting.get(), &QcmAsciiCommand::failed);
    first->executeAsync();
    // Waits until the first request is on the wire before queuing the second.
    QTRY_COMPARE_WITH_TIMEOUT(device.requests().size(), 1, waitMs);
    waiting->executeAsync();
    connection.get()->abort();

    // The loop ends, and the first command still gets its answer.
    QTRY_COMPARE_WITH_TIMEOUT(connection.finished, 1, waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(firstDone.count(), 1, waitMs);
    QTest::qWait(100);
    // The short wait lets any late signal arrive; the queued command is neither reported nor sent.
    QCOMPARE(waitingSucceeded.count() + waitingFailed.count(), 0);
    QCOMPARE(device.requests().size(), 1);
}

// A device that answers with an endless stream without a line end is never
// silent, so the time-out cannot end the command: it fails once its answer
// reaches the limit, without another attempt. The connection drops the
// stream with its socket, and the next command gets its own answer.
void tst_TcpConnection::overlongAnswerFails()
{
    constexpr qint64 streamTimeoutMs = 60000; // longer than every wait here
    FakeInterrogator device(FakeInterrogator::Tcp);
    QVERIFY(device.listen());
    FakeInterrogator::Step stream{FakeInterrogator::exactly("flood\r\n"), "1530.125,"};
    // With endless set, the reply is sent again and again, never with a line end.
    stream.endless = true;
    device.addStep(stream);
    device.addStep({FakeInterrogator::exactly("next\r\n"), "own answer\r\n"});
    RunningConnection connection(device);
    connection.start();

    std::atomic<int> largestAnswer{0}; // set in the connection's thread
    const CommandFraming framing = CommandFraming::lineEnd();
    const auto complete = framing.answerComplete;
    QcmAsciiEthernetConnectedCommand flood(
            "flood", framing.request,
            [&largestAnswer, complete](const QByteArray &answer) {
                largestAnswer = qMax(largestAnswer.load(), answer.size());
                return complete(answer);
            },
            framing.answer, true, streamTimeoutMs, 3, "token-flood", connection.get());
    QSignalSpy floodFailed(&flood, &QcmAsciiCommand::failed);
    const QString message("\"flood\".* is not complete within %1 bytes");
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression(message.arg(QcmAsciiCommand::maxAnswerBytes)));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("has been failed"));
    flood.executeAsync();
    QTRY_COMPARE_WITH_TIMEOUT(floodFailed.count(), 1, waitMs);
    // The check saw answers of up to exactly the limit, and never more.
    QCOMPARE(largestAnswer.load(), QcmAsciiCommand::maxAnswerBytes);
    // No open connection left at the device shows that the connection dropped its socket.
    QTRY_COMPARE_WITH_TIMEOUT(device.openConnectionCount(), 0, waitMs);

    const Command next = makeCommand("next", connection.get());
    QSignalSpy nextAnswer(next.get(), &QcmAsciiCommand::succeed);
    next->executeAsync();
    QTRY_COMPARE_WITH_TIMEOUT(nextAnswer.count(), 1, waitMs);
    QCOMPARE(nextAnswer.at(0).at(0).toByteArray(), QByteArray("own answer"));
    QCOMPARE(device.requests(), (QList<QByteArray>{"flood\r\n", "next\r\n"}));
    // The second command used a fresh connection.
    QCOMPARE(device.connectionCount(), 2);
}

QTEST_GUILESS_MAIN(tst_TcpConnection)
#include "tst_tcpconnection.moc"
