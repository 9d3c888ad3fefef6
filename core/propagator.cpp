/*
 * Base constructors record the propagator's fixed kind. The array operations convert between
 * ZoDataArray and the list form and defer to the virtual list operations, so locking and blocking
 * stay with the direct or concurrent class.
 */
#include "core/propagator.h"

#include "core/zodatawrapper.h"

Propagator::Propagator(PropagatorType type, QObject *parent)
    : QObject(parent)
    , type(type)
{ }

Propagator::~Propagator() = default;

PropagatorStream::PropagatorStream(PropagatorType type, QObject *parent)
    : Propagator(type, parent)
{ }

PropagatorStream::~PropagatorStream() = default;

void PropagatorStream::sendArray(const ZoDataArray &array)
{
    // The list form goes through the virtual sendList, so a concurrent propagator's locking
    // applies to arrays too.
    sendList(ZoDataWrapper::convArrayToList(array));
}

void PropagatorStream::sendList(const ZoDataArray &array)
{
    sendArray(array);
}

PropagatorFeedback::PropagatorFeedback(PropagatorType type, QObject *parent)
    : Propagator(type, parent)
{ }

// Only size, data and dataList are copied; type comes from the caller, so the copy may be of
// another kind than the original.
PropagatorFeedback::PropagatorFeedback(PropagatorType type, const PropagatorFeedback &other,
                                       QObject *parent)
    : Propagator(type, parent)
    , size(other.size)
    , data(other.data)
    , dataList(other.dataList)
{ }

PropagatorFeedback::~PropagatorFeedback() = default;

bool PropagatorFeedback::setChild(Propagator *)
{
    return false;
}

ZoDataArray PropagatorFeedback::readArray(qint64 maxSize)
{
    // Converts only after readList returns, in the requesting thread.
    return ZoDataWrapper::convListToArray(readList(maxSize));
}

ZoDataArray PropagatorFeedback::waitLaterReadArray(int msecs, bool *ok)
{
    return ZoDataWrapper::convListToArray(waitLaterReadList(msecs, ok));
}

qint64 PropagatorFeedback::writeArray(const ZoDataArray &array)
{
    return writeList(ZoDataWrapper::convArrayToList(array));
}

void PropagatorFeedback::readArrayReturn(const ZoDataArray &array)
{
    readListReturn(ZoDataWrapper::convArrayToList(array));
}
