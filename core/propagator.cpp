#include "core/propagator.h"

Propagator::Propagator(PropagatorType type, QObject *parent)
    : QObject(parent)
    , type(type)
{ }

Propagator::~Propagator() = default;

PropagatorStream::PropagatorStream(PropagatorType type, QObject *parent)
    : Propagator(type, parent)
{ }

PropagatorStream::~PropagatorStream() = default;

PropagatorFeedback::PropagatorFeedback(PropagatorType type, QObject *parent)
    : Propagator(type, parent)
{ }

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
