/*
 * Implements the same-thread propagators: each send and request is emitted at once in the caller's
 * thread. The serving module's return call writes the answer into the shared fields before the
 * emit returns, so read and write come back with the result. A stream propagator may chain one
 * child that repeats each send.
 */
#include "core/propagatordirect.h"

#include <QLoggingCategory>

// Category for the warnings that readLater and readListLater log.
Q_LOGGING_CATEGORY(logPropagator, "Propagator")

PropagatorStreamDirect::PropagatorStreamDirect(QObject *parent)
    : PropagatorStream(Direct, parent)
{ }

PropagatorStreamDirect::~PropagatorStreamDirect() = default;

bool PropagatorStreamDirect::setChild(Propagator *p)
{
    // A second child is refused; the first stays.
    if (child)
        return false;
    child = p;
    // A concurrent child emits streamSendList from its own sendList, so no
    // further connection to it is made: every list reaches its stream
    // modules once.
    auto *stream = qobject_cast<PropagatorStream *>(p);
    if (!stream)
        return false;
    // Direct connections make the child's send run inside this send, still under this propagator's
    // mutex.
    const bool bytes = connect(this, &PropagatorStreamDirect::childSend, stream,
                               &PropagatorStream::send, Qt::DirectConnection);
    const bool lists = connect(this, &PropagatorStreamDirect::childSendList, stream,
                               qOverload<const QVariantList &>(&PropagatorStream::sendList),
                               Qt::DirectConnection);
    // True only when both forwarding connections were made.
    return bytes && lists;
}

void PropagatorStreamDirect::send(const QByteArray &byteArray)
{
    QMutexLocker lock(&mutex);
    emit trySend(byteArray);
    // The child hears each byte send after this propagator's own receivers.
    if (child)
        emit childSend(byteArray);
}

void PropagatorStreamDirect::sendList(const QVariantList &list)
{
    QMutexLocker lock(&mutex);
    emit trySendList(list);
    emit streamSendList(list);
    if (child)
        emit childSendList(list);
}

void PropagatorStreamDirect::recvSend(const QByteArray &byteArray)
{
    // Deliveries from a joined propagator are not passed on to the child.
    QMutexLocker lock(&mutex);
    emit trySend(byteArray);
}

void PropagatorStreamDirect::recvSendList(const QVariantList &list)
{
    QMutexLocker lock(&mutex);
    emit trySendList(list);
}

PropagatorFeedbackDirect::PropagatorFeedbackDirect(QObject *parent)
    : PropagatorFeedback(Direct, parent)
{ }

PropagatorFeedbackDirect::~PropagatorFeedbackDirect() = default;

QByteArray PropagatorFeedbackDirect::read(qint64 maxSize)
{
    data.clear();
    size = maxSize;
    emit tryRead(maxSize);
    // Holds an answer only if the server called readReturn before the emit returned; otherwise it
    // is empty.
    return data;
}

QVariantList PropagatorFeedbackDirect::readList(qint64 maxSize)
{
    dataList.clear();
    size = maxSize;
    emit tryReadList(maxSize);
    return dataList;
}

bool PropagatorFeedbackDirect::readLater(qint64 maxSize)
{
    data.clear();
    size = maxSize;
    qCWarning(logPropagator, "readLater can work insufficient in DirectConnect proparator");
    // No request is emitted here; waitLaterRead emits it later with the size stored now.
    return true;
}

bool PropagatorFeedbackDirect::readListLater(qint64 maxSize)
{
    dataList.clear();
    size = maxSize;
    qCWarning(logPropagator, "readListLater can work insufficient in DirectConnect proparator");
    return true;
}

qint64 PropagatorFeedbackDirect::write(const QByteArray &byteArray)
{
    data = byteArray;
    // A write nobody answers must not report a stale count as success.
    size = -1;
    emit tryWrite(data);
    return size;
}

qint64 PropagatorFeedbackDirect::writeList(const QVariantList &list)
{
    dataList = list;
    size = -1;
    emit tryWriteList(dataList);
    return size;
}

void PropagatorFeedbackDirect::readReturn(const QByteArray &byteArray)
{
    // Only stores the answer; the requester reads data when its emit returns.
    data = byteArray;
}

void PropagatorFeedbackDirect::readListReturn(const QVariantList &list)
{
    dataList = list;
}

void PropagatorFeedbackDirect::writeReturn(qint64 written)
{
    size = written;
}

void PropagatorFeedbackDirect::writeListReturn(qint64 written)
{
    size = written;
}

bool PropagatorFeedbackDirect::waitForBytesWritten(int)
{
    return true;
}

QByteArray PropagatorFeedbackDirect::waitLaterRead(int, bool *ok)
{
    // Emits the deferred request with readLater's size, so the answer comes back synchronously;
    // the wait time is unused, and ok is set true whether or not a server answered.
    emit tryRead(size);
    if (ok)
        *ok = true;
    return data;
}

QVariantList PropagatorFeedbackDirect::waitLaterReadList(int, bool *ok)
{
    emit tryReadList(size);
    if (ok)
        *ok = true;
    return dataList;
}
