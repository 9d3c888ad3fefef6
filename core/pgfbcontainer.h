#pragma once

#include "core/coreglobal.h"

#include <QHash>
#include <QString>

#include <memory>

class PropagatorFeedback;

// An extended module's feedback names; the same shape as PGContainer. A
// client asks value(name) and gets the null propagator's empty answers
// while the name is unwired.
class ZO_CORE_EXPORT PGFBContainer
{
public:
    PGFBContainer();
    PGFBContainer(const PGFBContainer &) = delete;
    PGFBContainer &operator=(const PGFBContainer &) = delete;
    virtual ~PGFBContainer();

    PropagatorFeedback *value(const QString &name) const;
    bool isNull(const QString &name) const;

    QHash<QString, PropagatorFeedback *> table; // installed propagators are not owned

private:
    const std::unique_ptr<PropagatorFeedback> nullPropagator;
};
