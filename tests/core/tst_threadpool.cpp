/*
 * Tests a thread launcher that hands out numbered pool threads, each running an event loop, plus a
 * propagator thread parented to the launcher's owner. Each test builds a launcher parented to a
 * stack QObject, checks placement, numbering, limits and shutdown, and counts the process's
 * threads. cleanup waits until that count is back at the baseline taken in initTestCase, so every
 * test must leave its launcher's threads stopped.
 */
#include "core/threadlauncher.h"
#include "core/threadloop.h"
#include "tests/widgettestmain.h"

#include <QDir>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <limits>
#include <memory>

namespace {

int taskCount()
{
    // Each thread of the process is one directory in /proc/self/task, so the entry count is the
    // live thread count.
    return QDir(QStringLiteral("/proc/self/task"))
            .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
            .size();
}

// Runs f in `thread` and waits for it; returns the thread it ran in.
template<typename F>
QThread *runIn(QThread *thread, F f)
{
    QObject context;
    // The functor is queued to context's thread, so it runs there; the blocking connection makes
    // the call return only after f has run.
    context.moveToThread(thread);
    QThread *ranIn = nullptr;
    QMetaObject::invokeMethod(
            &context,
            [&] {
                ranIn = QThread::currentThread();
                f();
                // Back home, so the stack object dies in the thread that owns it.
                context.moveToThread(QCoreApplication::instance()->thread());
            },
            Qt::BlockingQueuedConnection);
    return ranIn;
}

} // namespace

class TestThreadPool : public QObject
{
    Q_OBJECT

private slots:
    // Taken before any launcher exists, so later counts compare against only the threads the
    // process already had.
    void initTestCase() { baseline = taskCount(); }
    // No test leaves a thread behind.
    void cleanup() { QTRY_COMPARE(taskCount(), baseline); }

    void placeAndName_data();
    void placeAndName();
    void placeBeyondTheLimit_data();
    void placeBeyondTheLimit();
    void poolThreadsRunEventLoops();
    void propagatorThreadIsSeparate();
    void destructionLetsBusyThreadsFinish();

private:
    int baseline = 0; // threads of the process before any launcher
};

void TestThreadPool::placeAndName_data()
{
    QTest::addColumn<QVector<int>>("places");
    QTest::addColumn<int>("poolSize");
    // A negative number places on the calling thread and starts no pool thread, hence a pool size
    // of 0.
    QTest::newRow("negative") << QVector<int>{-1} << 0;
    QTest::newRow("zero twice") << QVector<int>{0, 0} << 1;
    QTest::newRow("0 and 3") << QVector<int>{0, 3} << 4;
    // Placing at 5 grows the pool to 6 threads, 0 to 5; placing at 1 again must return the thread
    // it got the first time.
    QTest::newRow("growth keeps numbers") << QVector<int>{1, 5, 1, 2} << 6;
}

void TestThreadPool::placeAndName()
{
    QFETCH(QVector<int>, places);
    QFETCH(int, poolSize);

    QObject owner;
    auto *launcher = new ThreadLauncher(&owner);
    QHash<int, QThread *> placed;
    for (int index : places) {
        QThread *thread = launcher->placeAt(index);
        QVERIFY(thread);
        // One number, one thread, also after the pool has grown.
        if (placed.contains(index))
            QCOMPARE(thread, placed.value(index));
        placed.insert(index, thread);
    }
    QCOMPARE(launcher->poolSize(), poolSize);
    // -1 places on the caller's thread, while threadAt(-1) reports the owner's thread, and a
    // number past the pool gives null.
    QCOMPARE(launcher->placeAt(-1), QThread::currentThread());
    QCOMPARE(launcher->threadAt(-1), owner.thread());
    QCOMPARE(launcher->threadAt(poolSize), nullptr);

    QSet<QThread *> distinct;
    for (int i = 0; i < poolSize; ++i) {
        QThread *thread = launcher->threadAt(i);
        QVERIFY(thread);
        QVERIFY(thread != QThread::currentThread());
        if (placed.contains(i))
            QCOMPARE(thread, placed.value(i));
        distinct.insert(thread);
    }
    // As many distinct threads as numbers, so no two numbers share a thread.
    QCOMPARE(distinct.size(), poolSize);
    QCOMPARE(launcher->poolSize(), poolSize);
}

void TestThreadPool::placeBeyondTheLimit_data()
{
    QTest::addColumn<int>("index");
    QTest::newRow("first number past the limit") << ThreadLauncher::maxPoolThreads;
    QTest::newRow("configured 2^31 - 2") << 2147483646;
    QTest::newRow("largest int") << std::numeric_limits<int>::max();
}

void TestThreadPool::placeBeyondTheLimit()
{
    QFETCH(int, index);

    QObject owner;
    auto *launcher = new ThreadLauncher(&owner);
    // Waiting for the propagator thread makes the later thread count deterministic.
    QVERIFY(launcher->waitPpgThread());
    QThread *first = launcher->placeAt(0);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^ThreadLauncher::placeAt: pool thread \\d+ is past "
                                            "the pool's limit of 64 threads; using the "
                                            "launcher's thread$"));
    // A number at or past the limit falls back to the launcher's thread with one warning instead
    // of growing the pool.
    QCOMPARE(launcher->placeAt(index), QThread::currentThread());
    QTest::ignoreMessage(QtWarningMsg,
                         "ThreadLauncher::launchThread: 64 threads would take the pool past 64");
    QVERIFY(!launcher->launchThread(ThreadLauncher::maxPoolThreads));
    // The pool and its numbers as they were; no thread started.
    QCOMPARE(launcher->poolSize(), 1);
    QCOMPARE(launcher->threadAt(0), first);
    // Two threads over baseline: the propagator and pool thread 0, nothing from the refused calls.
    QCOMPARE(taskCount(), baseline + 2);
    delete launcher;
}

void TestThreadPool::poolThreadsRunEventLoops()
{
    QObject owner;
    auto *launcher = new ThreadLauncher(&owner);
    QVERIFY(launcher->waitPpgThread());
    // Only the propagator runs before any placement.
    QCOMPARE(taskCount(), baseline + 1);
    QThread *third = launcher->placeAt(3);
    // Placing at 3 starts threads 0 to 3, so 1 + 4 = 5 over baseline.
    QCOMPARE(taskCount(), baseline + 5);

    QCOMPARE(launcher->threadAt(3), third);
    for (int i = 0; i < 4; ++i) {
        QThread *thread = launcher->threadAt(i);
        QVERIFY(thread->isRunning());
        QVERIFY(qobject_cast<ThreadLoop *>(thread));
        // A functor posted to the thread's objects runs there, so the thread
        // is serving an event loop.
        QCOMPARE(runIn(thread, [] {}), thread);
    }

    delete launcher;
}

void TestThreadPool::propagatorThreadIsSeparate()
{
    QObject owner;
    auto *launcher = new ThreadLauncher(&owner);
    QThread *ppg = launcher->waitPpgThread();
    QVERIFY(ppg);
    QCOMPARE(launcher->getPpgThread(), ppg);
    // The propagator belongs to the owner, so the check after deleting the launcher shows the
    // launcher still stops it.
    QCOMPARE(ppg->parent(), &owner);
    QVERIFY(ppg->isRunning());
    QCOMPARE(runIn(ppg, [] {}), ppg);
    QVERIFY(launcher->placeAt(0) != ppg);
    QCOMPARE(launcher->poolSize(), 1);

    // Destroying the launcher ends the propagator thread it belongs to the owner.
    delete launcher;
    QVERIFY(ppg->isFinished());
}

void TestThreadPool::destructionLetsBusyThreadsFinish()
{
    auto owner = std::make_unique<QObject>();
    auto *launcher = new ThreadLauncher(owner.get());
    QThread *ppg = launcher->waitPpgThread();
    QVERIFY(ppg);
    // Starts pool threads 0, 1 and 2; with the propagator that is the four threads whose finish is
    // counted.
    launcher->placeAt(2);

    // Atomic because each increment runs in the finishing thread, through the direct connection.
    std::atomic<int> finished{0};
    QList<QThread *> all{ppg};
    for (int i = 0; i < 3; ++i)
        all.append(launcher->threadAt(i));
    for (QThread *thread : all)
        connect(
                thread, &QThread::finished, thread, [&finished] { ++finished; },
                Qt::DirectConnection);

    // Work that outlasts a short grace period but ends on its own; it must
    // not be cut off mid-way.
    std::atomic<bool> started{false};
    std::atomic<bool> workDone{false};
    QObject worker;
    worker.moveToThread(launcher->threadAt(1));
    QMetaObject::invokeMethod(&worker, [&] {
        started = true;
        QThread::msleep(300);
        workDone = true;
        // The worker leaves the pool thread before that thread stops, so the test thread can
        // destroy it afterwards.
        worker.moveToThread(nullptr);
    });
    // The work must already be running when the launcher is deleted.
    QTRY_VERIFY(started);

    delete launcher;
    // Deleting the launcher must wait out the 300 ms of work rather than cut it short.
    QVERIFY(workDone);
    QCOMPARE(finished.load(), 4);
    QVERIFY(ppg->isFinished());
}

VARNEX_WIDGET_TEST_MAIN(TestThreadPool)
#include "tst_threadpool.moc"
