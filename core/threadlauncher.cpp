#include "core/threadlauncher.h"

#include "core/threadloop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>

namespace {

constexpr int pollSleepMs = 10;

// Processes the calling thread's events until `done` holds or the time is up.
template<typename Done>
bool processEventsUntil(Done done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (done())
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(pollSleepMs);
    }
}

} // namespace

ThreadLauncher::ThreadLauncher(QObject *parent)
    : QObject(parent)
    , parentObject(parent)
    , ppgLoop(new ThreadLoop(parent))
{
    connect(ppgLoop.data(), &ThreadLoop::launch, this, &ThreadLauncher::setPpgThread);
    ppgLoop->start(QThread::InheritPriority);
    connect(this, &ThreadLauncher::quitThreads, ppgLoop.data(), &QThread::quit);
}

ThreadLauncher::~ThreadLauncher()
{
    emit quitThreads();
    // Qt aborts on destroying a running thread, and terminating one that is
    // mid-work can leave a mutex held: give busy threads time to finish.
    QList<QThread *> all;
    for (ThreadLoop *loop : qAsConst(started))
        all.append(loop);
    if (ppgLoop)
        all.append(ppgLoop.data());
    const QDeadlineTimer grace(quitGraceMs);
    for (QThread *th : qAsConst(all))
        th->wait(grace);
    for (QThread *th : qAsConst(all)) {
        if (th->isFinished() || !th->isRunning())
            continue;
        qDebug() << "terminate thread" << th;
        th->terminate();
        th->wait();
    }
    // The pool threads go with us as children; the propagator thread goes
    // with our parent, or here when there is none.
    if (!parentObject)
        delete ppgLoop.data();
}

QThread *ThreadLauncher::placeAt(int index)
{
    if (index < 0)
        return thread();
    if (index >= maxPoolThreads) {
        qWarning() << "ThreadLauncher::placeAt: pool thread" << index
                   << "is past the pool's limit of" << maxPoolThreads
                   << "threads; using the launcher's thread";
        return thread();
    }
    if (index >= threads.size() && !launchThread(index + 1 - threads.size())) {
        qWarning() << "ThreadLauncher::placeAt: pool thread" << index
                   << "did not start; using the launcher's thread";
        return thread();
    }
    return threads.at(index);
}

QThread *ThreadLauncher::threadAt(int index) const
{
    if (index < 0)
        return parentObject ? parentObject->thread() : nullptr;
    return threads.value(index, nullptr);
}

bool ThreadLauncher::launchThread(int count)
{
    if (count < 0) {
        qWarning() << "ThreadLauncher::launchThread: negative count" << count;
        return false;
    }
    // Threads started but never announced count too: they are running.
    if (count > maxPoolThreads - started.size()) {
        qWarning() << "ThreadLauncher::launchThread:" << count << "threads would take the pool past"
                   << maxPoolThreads;
        return false;
    }
    const int target = threads.size() + count;
    for (int i = 0; i < count; ++i) {
        auto *loop = new ThreadLoop(this);
        lastLoop = loop;
        started.append(loop);
        connect(loop, &ThreadLoop::launch, this, &ThreadLauncher::appendThread);
        loop->start(QThread::InheritPriority);
        connect(this, &ThreadLauncher::quitThreads, loop, &QThread::quit);
    }
    if (threads.size() >= target)
        return true;
    // The announcements arrive as queued calls into this thread.
    return processEventsUntil([this, target] { return threads.size() >= target; },
                              announceTimeoutMs);
}

QThread *ThreadLauncher::waitPpgThread(int timeoutMs)
{
    if (!ppgThread)
        processEventsUntil([this] { return ppgThread != nullptr; }, timeoutMs);
    return ppgThread;
}

void ThreadLauncher::appendThread(QThread *th)
{
    threads.append(th);
}

void ThreadLauncher::setPpgThread(QThread *th)
{
    ppgThread = th;
}
