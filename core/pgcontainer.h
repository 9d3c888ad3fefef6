#pragma once

#include "core/coreglobal.h"

#include <QHash>
#include <QString>

#include <memory>

class PropagatorStream;

// An extended module's stream names. The module declares each name with a
// null propagator when it is created; the kernel installs propagators under
// declared names while it wires the modules (no lock: nothing reads the
// table concurrently before the modules are initialised).
class ZO_CORE_EXPORT PGContainer
{
public:
    PGContainer();
    PGContainer(const PGContainer &) = delete;
    PGContainer &operator=(const PGContainer &) = delete;
    virtual ~PGContainer();

    // The installed propagator, or the stand-by one for an undeclared or
    // unwired name; never null.
    PropagatorStream *value(const QString &name) const;
    bool isNull(const QString &name) const;

    QHash<QString, PropagatorStream *> table; // installed propagators are not owned

private:
    const std::unique_ptr<PropagatorStream> nullPropagator;
};
