/*
 * Implements the cross-thread propagators. A stream send takes the propagator's mutex, then each
 * receiver's locker in wiring order, emits, and unlocks. A feedback request stores its arguments
 * in the shared fields and posts an event, so that event() emits the try signal in the
 * propagator's thread. The requester then blocks on a semaphore until the server's return call
 * stores the answer and releases it.
 */
#include "core/propagatorconcurrent.h"

#include "core/modlocker.h"
#include "core/zomifound.h"

#include <QCoreApplication>
#include <QEvent>

PropagatorStreamConcurrent::PropagatorStreamConcurrent(QObject *parent)
    : PropagatorStream(Concurrent, parent)
{ }

PropagatorStreamConcurrent::~PropagatorStreamConcurrent() = default;

bool PropagatorStreamConcurrent::setChild(Propagator *)
{
    return false;
}

template<typename Emit>
void PropagatorStreamConcurrent::deliver(LockScope scope, Emit emitSignals)
{
    // Serialises whole deliveries through this propagator, so two senders never interleave their
    // locker sequences.
    QMutexLocker lock(&mutex);
    // The list is only changed while the kernel wires the modules; the
    // snapshot keeps locking and unlocking to the same lockers regardless.
    QList<ModLocker *> held;
    for (ModLocker *locker : qAsConst(lockers)) {
        // Extended scope skips lockers whose owner is null or is not an extended module.
        if (scope == ExtendedModules
            && !(locker->owner && locker->owner->modType() == ZoMIFound::Extended))
            continue;
        // Every sender takes the chosen lockers in the list's one fixed order.
        locker->mutex.lock();
        held.append(locker);
    }
    // The signals fire while every chosen locker is held, so directly connected receivers run
    // under them.
    emitSignals();
    for (ModLocker *locker : qAsConst(held))
        locker->mutex.unlock();
}

void PropagatorStreamConcurrent::send(const QByteArray &byteArray)
{
    deliver(AllModules, [&] { emit trySend(byteArray); });
}

void PropagatorStreamConcurrent::sendList(const QVariantList &list)
{
    deliver(AllModules, [&] {
        emit trySendList(list);
        emit streamSendList(list);
    });
}

void PropagatorStreamConcurrent::recvSend(const QByteArray &byteArray)
{
    send(byteArray);
}

void PropagatorStreamConcurrent::recvSendList(const QVariantList &list)
{
    // Unlike sendList, this emits only trySendList and takes only extended modules' lockers.
    deliver(ExtendedModules, [&] { emit trySendList(list); });
}

PropagatorFeedbackConcurrent::PropagatorFeedbackConcurrent(QObject *parent)
    : PropagatorFeedback(Concurrent, parent)
{ }

PropagatorFeedbackConcurrent::~PropagatorFeedbackConcurrent() = default;

void PropagatorFeedbackConcurrent::post(RequestEvent type)
{
    // The event types sit above QEvent::User (1000); the posted event is handled by event() in
    // this object's thread.
    QCoreApplication::postEvent(this, new QEvent(static_cast<QEvent::Type>(type)));
}

QByteArray PropagatorFeedbackConcurrent::read(qint64 maxSize)
{
    data.clear();
    size = maxSize;
    post(ReadEvent);
    // No time-out: the caller stays blocked until readReturn releases a unit.
    readSemaphore.acquire();
    return data;
}

QVariantList PropagatorFeedbackConcurrent::readList(qint64 maxSize)
{
    dataList.clear();
    size = maxSize;
    post(ReadListEvent);
    readSemaphore.acquire();
    return dataList;
}

bool PropagatorFeedbackConcurrent::readLater(qint64 maxSize)
{
    data.clear();
    size = maxSize;
    // A unit still available means an earlier answer was released but not yet collected by
    // waitLaterRead.
    if (readSemaphore.available() > 0)
        return false;
    post(ReadEvent);
    return true;
}

bool PropagatorFeedbackConcurrent::readListLater(qint64 maxSize)
{
    dataList.clear();
    size = maxSize;
    if (readSemaphore.available() > 0)
        return false;
    post(ReadListEvent);
    return true;
}

qint64 PropagatorFeedbackConcurrent::write(const QByteArray &byteArray)
{
    data = byteArray;
    post(WriteEvent);
    writeSemaphore.acquire();
    return size;
}

qint64 PropagatorFeedbackConcurrent::writeList(const QVariantList &list)
{
    dataList = list;
    post(WriteListEvent);
    writeSemaphore.acquire();
    return size;
}

void PropagatorFeedbackConcurrent::readReturn(const QByteArray &byteArray)
{
    data = byteArray;
    readSemaphore.release();
}

void PropagatorFeedbackConcurrent::readListReturn(const QVariantList &list)
{
    dataList = list;
    readSemaphore.release();
}

void PropagatorFeedbackConcurrent::writeReturn(qint64 written)
{
    size = written;
    writeSemaphore.release();
}

void PropagatorFeedbackConcurrent::writeListReturn(qint64 written)
{
    // List writes share the write semaphore and size with byte writes.
    writeReturn(written);
}

bool PropagatorFeedbackConcurrent::waitForBytesWritten(int)
{
    return true;
}

bool PropagatorFeedbackConcurrent::waitLater(int msecs, bool *ok)
{
    // E.g. readLater(8), then readReturn releases one unit, and waitLaterRead(100) takes it at
    // once; with no answer it returns after 100 ms with ok false.
    const bool answered = readSemaphore.tryAcquire(1, msecs);
    if (ok)
        *ok = answered;
    return answered;
}

QByteArray PropagatorFeedbackConcurrent::waitLaterRead(int msecs, bool *ok)
{
    waitLater(msecs, ok);
    return data;
}

QVariantList PropagatorFeedbackConcurrent::waitLaterReadList(int msecs, bool *ok)
{
    waitLater(msecs, ok);
    return dataList;
}

bool PropagatorFeedbackConcurrent::event(QEvent *e)
{
    // Runs in this object's thread and emits the fields as the request stored them before posting.
    switch (static_cast<int>(e->type())) {
    case ReadEvent:
        emit tryRead(size);
        break;
    case ReadListEvent:
        emit tryReadList(size);
        break;
    case WriteEvent:
        emit tryWrite(data);
        break;
    case WriteListEvent:
        emit tryWriteList(dataList);
        break;
    default:
        return PropagatorFeedback::event(e);
    }
    e->accept();
    return true;
}
