/*
 * Tests of the stream and feedback propagators in three kinds: direct, concurrent and null. Direct
 * ones deliver to connected slots inside the caller's call. Concurrent ones hold mutexes while
 * delivering, or carry a request to a serving thread and block until it answers. Null ones accept
 * every call and emit nothing. Server plays the serving module and counts the requests that reach
 * it. ThreeThreads puts a concurrent feedback propagator and a Server on their own event-loop
 * threads, so the test thread's blocking calls must wait for a cross-thread answer. Each test
 * builds its own objects, so no state carries from one row to the next.
 */
#include "core/propagatorconcurrent.h"
#include "core/propagatordirect.h"
#include "core/propagatornull.h"
#include "core/zodatawrapper.h"
#include "core/zomiextended.h"
#include "core/zomistream.h"

#include <QAtomicInt>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

// True when another owner holds m (a non-recursive mutex also refuses its
// own holder's tryLock).
bool isHeld(QMutex &m)
{
    // A successful tryLock means the mutex was free. It is unlocked at once so the probe never
    // leaves the mutex held.
    if (!m.tryLock())
        return true;
    m.unlock();
    return false;
}

// Returns the ints 0 to n-1: numbers(3) is {0, 1, 2}, and n of zero or less gives an empty list.
QVariantList numbers(qint64 n)
{
    QVariantList list;
    for (int i = 0; i < n; ++i)
        list.append(i);
    return list;
}

// A serving module's side of a feedback channel: answers each request once
// on the propagator that asked, unless told to stay silent. Write requests
// are both answered with writeReturn, which sets the one count.
class Server : public QObject
{
    Q_OBJECT

public:
    // These connections use Qt's automatic type: when the Server is on another thread, each
    // request is queued to that thread's event loop. On the same thread it runs inline before the
    // request call goes on.
    Server(PropagatorFeedback *p, bool answers)
        : p(p)
        , answers(answers)
    {
        connect(p, &PropagatorFeedback::tryRead, this, &Server::onRead);
        connect(p, &PropagatorFeedback::tryReadList, this, &Server::onReadList);
        connect(p, &PropagatorFeedback::tryWrite, this, &Server::onWrite);
        connect(p, &PropagatorFeedback::tryWriteList, this, &Server::onWriteList);
    }

    // Atomic because the slots may run on the server thread while the test thread reads the count.
    QAtomicInt requests;

public slots:
    // Counts first, so silent servers still show whether a request arrived. read(16) is answered
    // with 16 'r' bytes.
    void onRead(qint64 n)
    {
        requests.ref();
        if (answers)
            p->readReturn(QByteArray(int(n), 'r'));
    }
    void onReadList(qint64 n)
    {
        requests.ref();
        if (answers)
            p->readListReturn(numbers(n));
    }
    void onWrite(const QByteArray &bytes)
    {
        requests.ref();
        if (answers)
            p->writeReturn(bytes.size());
    }
    void onWriteList(const QVariantList &list)
    {
        requests.ref();
        if (answers)
            p->writeReturn(list.size());
    }

private:
    PropagatorFeedback *p;
    const bool answers;
};

// Runs the request named op with arg and returns its answer as a variant.
QVariant request(PropagatorFeedback &p, const QString &op, const QVariant &arg)
{
    if (op == "read")
        return p.read(arg.toLongLong());
    if (op == "readList")
        return p.readList(arg.toLongLong());
    if (op == "write")
        return p.write(arg.toByteArray());
    if (op == "writeList")
        return p.writeList(arg.toList());
    return {};
}

// The kernel's propagator thread and a serving module's thread, both with
// event loops; the test's own thread is the requester.
struct ThreeThreads
{
    // p is declared before server, so it exists when server connects to its signals. The threads
    // run before either object moves, so queued slots start being served at once.
    explicit ThreeThreads(bool answers)
        : server(&p, answers)
    {
        ppgThread.start();
        serverThread.start();
        p.moveToThread(&ppgThread);
        server.moveToThread(&serverThread);
    }
    // Both loops are stopped and joined in the destructor body, before the members are destroyed.
    // No slot can still be running on server or p when they go.
    ~ThreeThreads()
    {
        ppgThread.quit();
        serverThread.quit();
        ppgThread.wait();
        serverThread.wait();
    }

    QThread ppgThread;
    QThread serverThread;
    // The concurrent propagator under test. Its signals reach server through the event loop of
    // serverThread.
    PropagatorFeedbackConcurrent p;
    Server server;
};

// A named array of n XY points followed by a styled Y item, as a module
// would answer or send it.
ZoDataArray sampleArray(qint64 n)
{
    // For n = 3 the items are (0, 0), (1, 0.5) and (2, 1.0), then the Y item, four in all.
    ZoDataArray a;
    for (int i = 0; i < n; ++i)
        a.items.append(QVariant::fromValue(ZoDataXY(double(i), i * 0.5)));
    a.items.append(QVariant::fromValue(ZoDataY(9.5, "total", QPen(), 2)));
    return a;
}

} // namespace

class TestPropagators : public QObject
{
    Q_OBJECT

private slots:
    void directStreamDelivery_data();
    void directStreamDelivery();
    void onlyDirectStreamsChainOnce();
    void directFeedback_data();
    void directFeedback();
    void nullPropagators_data();
    void nullPropagators();
    void concurrentStreamLocks_data();
    void concurrentStreamLocks();
    void concurrentStreamLockOrder();
    void concurrentFeedbackAcrossThreads_data();
    void concurrentFeedbackAcrossThreads();
    void concurrentReadLater_data();
    void concurrentReadLater();
    void arraysTravelAsListForm_data();
    void arraysTravelAsListForm();
    void arrayRequestsAcrossThreads();
};

// heard is the exact order the log must fill in. A missing, extra or reordered signal fails the
// row.
void TestPropagators::directStreamDelivery_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<bool>("concurrentChild");
    QTest::addColumn<QStringList>("heard");

    QTest::newRow("send reaches the child after the parent")
            << QByteArray("send") << false << QStringList{"parent bytes", "child bytes"};
    QTest::newRow("sendList: list, then stream signal, then the child")
            << QByteArray("sendList") << false
            << QStringList{"parent list", "parent stream", "child list", "child stream"};
    // With a concurrent child the log matches the direct case: one stream signal per propagator.
    QTest::newRow("a concurrent child emits its stream signal once")
            << QByteArray("sendList") << true
            << QStringList{"parent list", "parent stream", "child list", "child stream"};
    // The recv forms deliver only to the parent's own listeners and are never passed to the child.
    QTest::newRow("recvSend stays with the parent")
            << QByteArray("recvSend") << false << QStringList{"parent bytes"};
    QTest::newRow("recvSendList stays with the parent")
            << QByteArray("recvSendList") << false << QStringList{"parent list"};
}

void TestPropagators::directStreamDelivery()
{
    QFETCH(QByteArray, method);
    QFETCH(bool, concurrentChild);
    QFETCH(QStringList, heard);

    PropagatorStreamDirect parent;
    std::unique_ptr<PropagatorStream> child;
    if (concurrentChild)
        child = std::make_unique<PropagatorStreamConcurrent>();
    else
        child = std::make_unique<PropagatorStreamDirect>();
    QStringList log;
    // Tags each signal with the propagator it came from, so the log shows both order and source.
    const auto listen = [&log](PropagatorStream *p, const QString &who) {
        connect(p, &PropagatorStream::trySend, [&log, who] { log << who + " bytes"; });
        connect(p, &PropagatorStream::trySendList, [&log, who] { log << who + " list"; });
        connect(p, &PropagatorStream::streamSendList, [&log, who] { log << who + " stream"; });
    };
    listen(&parent, "parent");
    listen(child.get(), "child");
    // A direct parent accepts its first child; without this the child rows could not hear
    // anything.
    QVERIFY(parent.setChild(child.get()));

    // The protected receiving slots are reached by name, as the wiring does.
    const bool list = method.endsWith("List");
    // DirectConnection makes the slot finish before the log is compared. List methods get {1}, the
    // others the bytes "x".
    const bool invoked = list ? QMetaObject::invokeMethod(&parent, method, Qt::DirectConnection,
                                                          Q_ARG(QVariantList, QVariantList{1}))
                              : QMetaObject::invokeMethod(&parent, method, Qt::DirectConnection,
                                                          Q_ARG(QByteArray, "x"));
    QVERIFY(invoked);
    QCOMPARE(log, heard);
}

void TestPropagators::onlyDirectStreamsChainOnce()
{
    // Only the first child sticks. A second setChild returns false and leaves child at &first.
    PropagatorStreamDirect parent, first, second;
    QVERIFY(parent.setChild(&first));
    QVERIFY(!parent.setChild(&second));
    QCOMPARE(parent.child, &first);

    PropagatorStreamConcurrent concurrent;
    PropagatorFeedbackDirect feedback;
    PropagatorStreamNull null;
    // Concurrent, feedback and null propagators all refuse a child.
    QVERIFY(!concurrent.setChild(&first));
    QVERIFY(!feedback.setChild(&first));
    QVERIFY(!null.setChild(&first));
}

void TestPropagators::directFeedback_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("op");
    QTest::addColumn<QVariant>("arg");
    QTest::addColumn<bool>("answers");
    QTest::addColumn<QVariant>("result");

    QTest::newRow("read") << ""
                          << "read" << QVariant(16) << true << QVariant(QByteArray(16, 'r'));
    QTest::newRow("readList") << ""
                              << "readList" << QVariant(3) << true << QVariant(numbers(3));
    const QVariant abc(QByteArray("abc"));
    QTest::newRow("write") << ""
                           << "write" << abc << true << QVariant(qint64(3));
    QTest::newRow("writeList answered by writeReturn")
            << ""
            << "writeList" << QVariant(QVariantList{1, 2}) << true << QVariant(qint64(2));
    // A server that answered read(16) is gone before the silent write, so the -1 shows the earlier
    // read's answer does not count as a write result.
    QTest::newRow("unanswered write after a read gives -1")
            << "read16"
            << "write" << QVariant(QByteArray("abc")) << false << QVariant(qint64(-1));
    QTest::newRow("unanswered writeList gives -1")
            << ""
            << "writeList" << QVariant(QVariantList{1}) << false << QVariant(qint64(-1));
    // The stale readReturn comes before any request, and the later unanswered read still returns
    // empty bytes.
    QTest::newRow("readReturn outside a request is never read back")
            << "readReturn"
            << "read" << QVariant(4) << false << QVariant(QByteArray());
    // For a direct propagator readLater only records the size; the request goes out when the
    // answer is collected.
    QTest::newRow("readLater asks only when collected")
            << ""
            << "readLater" << QVariant(8) << true << QVariant(QByteArray(8, 'r'));
}

void TestPropagators::directFeedback()
{
    QFETCH(QString, before);
    QFETCH(QString, op);
    QFETCH(QVariant, arg);
    QFETCH(bool, answers);
    QFETCH(QVariant, result);

    PropagatorFeedbackDirect p;
    if (before == "read16") {
        // early disconnects when it is destroyed at the end of this block, so only server's count
        // is checked below.
        Server early(&p, true);
        p.read(16);
    }
    if (before == "readReturn")
        p.readReturn("stale");
    Server server(&p, answers);

    if (op == "readLater") {
        // The exact warning is expected so that QtTest does not report it as unexpected output.
        QTest::ignoreMessage(QtWarningMsg,
                             "readLater can work insufficient in DirectConnect proparator");
        QVERIFY(p.readLater(arg.toLongLong()));
        // Nothing has been asked yet, so the count is still 0 here.
        QCOMPARE(int(server.requests), 0);
        bool ok = false;
        QCOMPARE(QVariant(p.waitLaterRead(100, &ok)), result);
        QVERIFY(ok);
    } else {
        QCOMPARE(request(p, op, arg), result);
    }
    // Every path, including readLater, delivers exactly one request to server.
    QCOMPARE(int(server.requests), 1);
}

void TestPropagators::nullPropagators_data()
{
    QTest::addColumn<bool>("hasFlag");
    QTest::addColumn<bool>("flag");

    QTest::newRow("flag true stays true") << true << true;
    QTest::newRow("flag false stays false") << true << false;
    QTest::newRow("no flag") << false << false;
}

void TestPropagators::nullPropagators()
{
    QFETCH(bool, hasFlag);
    QFETCH(bool, flag);

    // An unknown key yields a propagator of type Null, as the two checks below require.
    PGContainer streams;
    PGFBContainer feedbacks;
    PropagatorStream *stream = streams.value("unwired");
    PropagatorFeedback *p = feedbacks.value("unwired");
    QCOMPARE(stream->type, Propagator::Null);
    QCOMPARE(p->type, Propagator::Null);
    // The spies prove that none of the calls below emits a request or delivery signal.
    QSignalSpy sent(stream, &PropagatorStream::trySend);
    QSignalSpy sentList(stream, &PropagatorStream::trySendList);
    QSignalSpy asked(p, &PropagatorFeedback::tryRead);
    QSignalSpy askedList(p, &PropagatorFeedback::tryReadList);
    QSignalSpy written(p, &PropagatorFeedback::tryWrite);
    QSignalSpy writtenList(p, &PropagatorFeedback::tryWriteList);

    // Every call, including empty and negative sizes and the *Return answers, must be harmless and
    // return an empty value, -1 or false.
    stream->send("x");
    stream->sendList({1});
    stream->sendArray(sampleArray(2));
    stream->sendList(sampleArray(2));
    QVERIFY(p->readArray(4).items.isEmpty());
    QCOMPARE(p->writeArray(sampleArray(1)), qint64(-1));
    p->readArrayReturn(sampleArray(1));
    QCOMPARE(p->read(0), QByteArray());
    QCOMPARE(p->read(-5), QByteArray());
    QCOMPARE(p->readList(4), QVariantList());
    QVERIFY(!p->readLater(4));
    QVERIFY(!p->readListLater(4));
    QCOMPARE(p->write(QByteArray()), qint64(-1));
    QCOMPARE(p->writeList({1}), qint64(-1));
    p->readReturn("dropped");
    p->readListReturn({1});
    p->writeReturn(5);
    p->writeListReturn(5);
    QVERIFY(!p->waitForBytesWritten(10));

    // ok starts equal to flag. The check after the waits shows that null waits never write it, and
    // a null pointer must be accepted too.
    bool ok = flag;
    QCOMPARE(p->waitLaterRead(10, hasFlag ? &ok : nullptr), QByteArray());
    QCOMPARE(p->waitLaterReadList(10, hasFlag ? &ok : nullptr), QVariantList());
    QVERIFY(p->waitLaterReadArray(10, hasFlag ? &ok : nullptr).items.isEmpty());
    QCOMPARE(ok, flag);
    // Even after the *Return calls, size stays -1 and both buffers stay empty.
    QCOMPARE(p->size, qint64(-1));
    QVERIFY(p->data.isEmpty() && p->dataList.isEmpty());
    for (const QSignalSpy *spy : {&sent, &sentList, &asked, &askedList, &written, &writtenList})
        QCOMPARE(spy->count(), 0);
}

void TestPropagators::concurrentStreamLocks_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<bool>("streamModuleLocked");
    QTest::addColumn<int>("streamSignals");

    QTest::newRow("send") << QByteArray("send") << true << 0;
    QTest::newRow("sendList") << QByteArray("sendList") << true << 1;
    QTest::newRow("recvSend") << QByteArray("recvSend") << true << 0;
    QTest::newRow("recvSendList locks extended modules only")
            << QByteArray("recvSendList") << false << 0;
}

void TestPropagators::concurrentStreamLocks()
{
    QFETCH(QByteArray, method);
    QFETCH(bool, streamModuleLocked);
    QFETCH(int, streamSignals);

    ZoMIExtended extended(0);
    ZoMIStream stream(1);
    PropagatorStreamConcurrent p;
    // The extended module comes first and the stream module second, which gives the lock order
    // that concurrentStreamLockOrder checks.
    p.lockers = {&extended.locker, &stream.locker};
    int deliveries = 0;
    // Runs inside the delivery, so it sees the locks as held during it. The propagator's mutex and
    // the extended module's locker are always held, and the stream module's locker is held except
    // for recvSendList.
    const auto checkLocks = [&] {
        ++deliveries;
        QVERIFY(isHeld(p.mutex));
        QVERIFY(isHeld(extended.locker.mutex));
        QCOMPARE(isHeld(stream.locker.mutex), streamModuleLocked);
    };
    connect(&p, &PropagatorStream::trySend, checkLocks);
    connect(&p, &PropagatorStream::trySendList, checkLocks);
    // Only sendList emits the stream signal, once; send and both recv forms emit none.
    QSignalSpy streamed(&p, &PropagatorStream::streamSendList);

    const bool list = method.endsWith("List");
    QVERIFY(list ? QMetaObject::invokeMethod(&p, method, Qt::DirectConnection,
                                             Q_ARG(QVariantList, QVariantList{1}))
                 : QMetaObject::invokeMethod(&p, method, Qt::DirectConnection,
                                             Q_ARG(QByteArray, "x")));
    QCOMPARE(deliveries, 1);
    QCOMPARE(streamed.count(), streamSignals);
    // After the call returns, every mutex must be released again.
    for (QMutex *m : {&p.mutex, &extended.locker.mutex, &stream.locker.mutex})
        QVERIFY(!isHeld(*m));
}

void TestPropagators::concurrentStreamLockOrder()
{
    // While the second receiver's locker is busy elsewhere, a send must
    // already hold the propagator's mutex and the first locker, and deliver
    // nothing until the second is free.
    ZoMIExtended first(0), second(1);
    PropagatorStreamConcurrent p;
    p.lockers = {&first.locker, &second.locker};
    QAtomicInt delivered;
    connect(&p, &PropagatorStream::trySend, [&delivered] { delivered.ref(); });

    // Held by the test thread, so the sender blocks on this locker after taking the earlier ones.
    second.locker.mutex.lock();
    std::unique_ptr<QThread> sender(QThread::create([&p] { p.send("x"); }));
    sender->start();
    // Polls until the sender holds the propagator's mutex and the first locker, showing that locks
    // are taken in list order.
    QTRY_VERIFY(isHeld(p.mutex) && isHeld(first.locker.mutex));
    // Gives an early delivery 50 ms to show up before the count is checked.
    QTest::qWait(50);
    QCOMPARE(int(delivered), 0);
    second.locker.mutex.unlock();
    // Once the second locker is freed, the send must finish within 5 seconds and deliver exactly
    // once.
    QVERIFY(sender->wait(5000));
    QCOMPARE(int(delivered), 1);
    for (QMutex *m : {&p.mutex, &first.locker.mutex, &second.locker.mutex})
        QVERIFY(!isHeld(*m));
}

void TestPropagators::concurrentFeedbackAcrossThreads_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QVariant>("arg");
    QTest::addColumn<QVariant>("result");

    QTest::newRow("read(16)") << "read" << QVariant(16) << QVariant(QByteArray(16, 'r'));
    QTest::newRow("readList(16)") << "readList" << QVariant(16) << QVariant(numbers(16));
    QTest::newRow("write") << "write" << QVariant(QByteArray("abcd")) << QVariant(qint64(4));
    QTest::newRow("writeList") << "writeList" << QVariant(QVariantList{1, 2})
                               << QVariant(qint64(2));
}

void TestPropagators::concurrentFeedbackAcrossThreads()
{
    QFETCH(QString, op);
    QFETCH(QVariant, arg);
    QFETCH(QVariant, result);

    ThreeThreads threads(true);
    // The call blocks the test thread until the server thread answers through the propagator
    // thread.
    QCOMPARE(request(threads.p, op, arg), result);
    QCOMPARE(int(threads.server.requests), 1);
    // Both semaphores are back to 0, so the answer was consumed and no release is left over for a
    // later request.
    QCOMPARE(threads.p.readSemaphore.available() + threads.p.writeSemaphore.available(), 0);
}

void TestPropagators::concurrentReadLater_data()
{
    QTest::addColumn<bool>("answers");
    QTest::addColumn<bool>("secondPosted");
    QTest::addColumn<bool>("collected");

    QTest::newRow("answer arrived: second posts nothing, collects at once")
            << true << false << true;
    QTest::newRow("no answer yet: second posts, the wait times out") << false << true << false;
}

void TestPropagators::concurrentReadLater()
{
    QFETCH(bool, answers);
    QFETCH(bool, secondPosted);
    QFETCH(bool, collected);

    ThreeThreads threads(answers);
    PropagatorFeedbackConcurrent &p = threads.p;
    // Posts a request for 16 bytes and returns at once; the checks below wait for it to reach the
    // server.
    QVERIFY(p.readLater(16));
    QTRY_COMPARE(int(threads.server.requests), 1);
    // An available count of 1 means the answer has arrived and is waiting to be collected.
    if (answers)
        QTRY_COMPARE(p.readSemaphore.available(), 1);

    // With an answer waiting the second call posts nothing and returns false. With none, it posts
    // a request for 8 bytes and returns true.
    QCOMPARE(p.readLater(8), secondPosted);
    // Starts as the opposite of the expected value, so the check shows waitLaterRead set it.
    bool ok = !collected;
    // The second call emptied the buffer, whether or not it posted.
    QCOMPARE(p.waitLaterRead(100, &ok), QByteArray());
    QCOMPARE(ok, collected);
    // Either the wait consumed the waiting answer, or no answer ever came; both leave the count at
    // 0.
    QCOMPARE(p.readSemaphore.available(), 0);
}

void TestPropagators::arraysTravelAsListForm_data()
{
    QTest::addColumn<bool>("concurrent");
    QTest::addColumn<bool>("overload");

    QTest::newRow("direct, sendArray") << false << false;
    QTest::newRow("direct, sendList overload") << false << true;
    QTest::newRow("concurrent, sendArray") << true << false;
    QTest::newRow("concurrent, sendList overload") << true << true;
}

void TestPropagators::arraysTravelAsListForm()
{
    QFETCH(bool, concurrent);
    QFETCH(bool, overload);

    std::unique_ptr<PropagatorStream> p;
    if (concurrent)
        p = std::make_unique<PropagatorStreamConcurrent>();
    else
        p = std::make_unique<PropagatorStreamDirect>();
    // Both paths are expected to emit trySendList once, carrying the array in list form.
    QSignalSpy received(p.get(), &PropagatorStream::trySendList);

    const ZoDataArray array = sampleArray(3);
    if (overload)
        p->sendList(array);
    else
        p->sendArray(array);
    QCOMPARE(received.count(), 1);
    // The first argument of the first emission.
    const auto list = received.at(0).at(0).value<QVariantList>();
    QCOMPARE(list, ZoDataWrapper::convArrayToList(array));
    // Each point flattens to 2 entries and the Y item to 3, so n points give 2n + 3 entries; 3
    // points give 9.
    QCOMPARE(list.size(), 3 * 2 + 3); // three points, then 9.5, "total", 2
}

// The client asks for an array from the test thread; the server answers in
// its own thread with readArrayReturn, through the propagator thread.
void TestPropagators::arrayRequestsAcrossThreads()
{
    // The Server stays silent, so every answer here comes from answerer; Server only counts
    // requests.
    ThreeThreads threads(false);
    PropagatorFeedbackConcurrent &p = threads.p;
    QObject answerer;
    // With answerer as context object on the server thread, both lambdas run there as queued
    // calls.
    answerer.moveToThread(&threads.serverThread);
    connect(&p, &PropagatorFeedback::tryReadList, &answerer,
            [&p](qint64 n) { p.readArrayReturn(sampleArray(n)); });
    connect(&p, &PropagatorFeedback::tryWriteList, &answerer,
            [&p](const QVariantList &list) { p.writeListReturn(list.size()); });

    // The request goes out as tryReadList(4), and answerer replies with readArrayReturn of four
    // points plus the Y item.
    const ZoDataArray answer = p.readArray(4);
    QCOMPARE(ZoDataWrapper::convArrayToList(answer),
             ZoDataWrapper::convArrayToList(sampleArray(4)));
    // Four points plus the Y item give 5 items.
    QCOMPARE(answer.items.size(), 5);
    QCOMPARE(answer.itemType(4), 2);
    // The two-point array travels in list form with 2 * 2 + 3 = 7 entries, and answerer replies
    // with that size.
    QCOMPARE(p.writeArray(sampleArray(2)), qint64(2 * 2 + 3));

    // Posts a one-point array request; the wait collects one point plus the Y item, 2 items.
    QVERIFY(p.readListLater(1));
    bool ok = false;
    QCOMPARE(p.waitLaterReadArray(5000, &ok).items.size(), 2);
    QVERIFY(ok);
}

// Runs the tests without a GUI application object. The moc file included below holds the
// meta-object code for Server and the test class, both declared in this .cpp.
QTEST_GUILESS_MAIN(TestPropagators)

#include "tst_propagators.moc"
