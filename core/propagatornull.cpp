/*
 * Implements both stand-by propagators with empty bodies. Sends, answers and chaining do nothing,
 * and every request returns at once with empty data, false or -1.
 */
#include "core/propagatornull.h"

PropagatorStreamNull::PropagatorStreamNull(QObject *parent)
    : PropagatorStream(Null, parent)
{ }

PropagatorStreamNull::~PropagatorStreamNull() = default;

bool PropagatorStreamNull::setChild(Propagator *)
{
    // No connection is made, so a child chained here would never hear anything, and the false
    // tells the caller so.
    return false;
}

void PropagatorStreamNull::send(const QByteArray &) { }

void PropagatorStreamNull::sendList(const QVariantList &) { }

void PropagatorStreamNull::recvSend(const QByteArray &) { }

void PropagatorStreamNull::recvSendList(const QVariantList &) { }

PropagatorFeedbackNull::PropagatorFeedbackNull(QObject *parent)
    : PropagatorFeedback(Null, parent)
{ }

PropagatorFeedbackNull::~PropagatorFeedbackNull() = default;

QByteArray PropagatorFeedbackNull::read(qint64)
{
    return {};
}

QVariantList PropagatorFeedbackNull::readList(qint64)
{
    return {};
}

bool PropagatorFeedbackNull::readLater(qint64)
{
    // False reports that no request was recorded.
    return false;
}

bool PropagatorFeedbackNull::readListLater(qint64)
{
    return false;
}

qint64 PropagatorFeedbackNull::write(const QByteArray &)
{
    // -1 is the same answer the direct feedback propagator gives when no server replies.
    return -1;
}

qint64 PropagatorFeedbackNull::writeList(const QVariantList &)
{
    return -1;
}

void PropagatorFeedbackNull::readReturn(const QByteArray &) { }

void PropagatorFeedbackNull::readListReturn(const QVariantList &) { }

void PropagatorFeedbackNull::writeReturn(qint64) { }

void PropagatorFeedbackNull::writeListReturn(qint64) { }

bool PropagatorFeedbackNull::waitForBytesWritten(int)
{
    // Nothing is ever written, so the wait reports failure at once.
    return false;
}

QByteArray PropagatorFeedbackNull::waitLaterRead(int, bool *)
{
    return {};
}

QVariantList PropagatorFeedbackNull::waitLaterReadList(int, bool *)
{
    return {};
}
