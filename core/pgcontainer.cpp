#include "core/pgcontainer.h"

#include "core/propagatornull.h"

PGContainer::PGContainer()
    : nullPropagator(std::make_unique<PropagatorStreamNull>())
{ }

PGContainer::~PGContainer() = default;

PropagatorStream *PGContainer::value(const QString &name) const
{
    PropagatorStream *p = table.value(name);
    return p ? p : nullPropagator.get();
}

bool PGContainer::isNull(const QString &name) const
{
    return !table.value(name);
}
