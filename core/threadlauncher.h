#pragma once

#include "core/coreglobal.h"

#include <QList>
#include <QObject>
#include <QPointer>

class QThread;
class ThreadLoop;

// The kernel's pool of numbered event-loop threads for modules, plus the
// propagator thread for cross-thread feedback propagators. Lives in the
// thread that creates it; placeAt, launchThread and waitPpgThread must be
// called there, and they process that thread's events while they wait.
class ZO_CORE_EXPORT ThreadLauncher : public QObject
{
    Q_OBJECT

public:
    // Starts the propagator thread, a child of `parent`, without waiting for
    // it to announce itself.
    explicit ThreadLauncher(QObject *parent = nullptr);
    // Asks every thread to quit and waits for it; only a thread still busy
    // after the grace period is terminated.
    ~ThreadLauncher() override;

    // n < 0: the launcher's own thread. Otherwise pool thread n, starting
    // threads until the pool holds n + 1; when n is maxPoolThreads or more,
    // or the threads do not announce themselves in time, the launcher's own
    // thread with a warning.
    QThread *placeAt(int index);
    // n < 0: the thread of the launcher's parent. Otherwise pool thread n,
    // or null when the pool is shorter; never starts a thread.
    QThread *threadAt(int index) const;
    // Starts `count` pool threads; true once all have announced themselves,
    // false when that takes longer than announceTimeoutMs. A count that
    // would take the pool past maxPoolThreads starts nothing and gives false.
    bool launchThread(int count);

    // The propagator thread, or null until it has announced itself.
    QThread *getPpgThread() const { return ppgThread; }
    // Processes this thread's events until the propagator thread is known,
    // at most timeoutMs; returns it or null.
    QThread *waitPpgThread(int timeoutMs = announceTimeoutMs);

    int poolSize() const { return threads.size(); }

    // Pool thread numbers come from the system configuration. A system holds
    // a handful of modules, and every thread reserves its stack (1 MiB by
    // default on Windows) in the 2 GiB address space of the 32-bit host:
    // 64 threads are more than modules ever share out, and their stacks take
    // 64 MiB, a thirty-second of that space.
    static constexpr int maxPoolThreads = 64;
    static constexpr int announceTimeoutMs = 5000;
    // How long the destructor lets busy threads finish before terminating them.
    static constexpr int quitGraceMs = 3000;

public slots:
    void appendThread(QThread *th);
    void setPpgThread(QThread *th);

signals:
    void quitThreads();

private:
    ThreadLoop *lastLoop = nullptr;
    QThread *ppgThread = nullptr;
    QObject *parentObject;
    QList<QThread *> threads; // in the order of their announcements
    QList<ThreadLoop *> started; // every pool thread started, announced or not
    QPointer<ThreadLoop> ppgLoop; // owned by parentObject, or by us without one
};
