#include "core/pgfbcontainer.h"

#include "core/propagatornull.h"

PGFBContainer::PGFBContainer()
    : nullPropagator(std::make_unique<PropagatorFeedbackNull>())
{ }

PGFBContainer::~PGFBContainer() = default;

PropagatorFeedback *PGFBContainer::value(const QString &name) const
{
    PropagatorFeedback *p = table.value(name);
    return p ? p : nullPropagator.get();
}

bool PGFBContainer::isNull(const QString &name) const
{
    return !table.value(name);
}
