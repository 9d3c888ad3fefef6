#pragma once

#include "core/pgcontainer.h"
#include "core/pgfbcontainer.h"
#include "core/zomifound.h"

class Propagator;

// A module that talks to others through named propagators. Its constructor
// declares the names it sends, receives, asks or serves by entering each
// with a null propagator into pgStream or pgFeedback.
class ZO_CORE_EXPORT ZoMIExtended : public ZoMIFound
{
    Q_OBJECT

public:
    ZoMIExtended(int id, QObject *parent = nullptr);
    // The other module's declared names are not copied.
    ZoMIExtended(const ZoMIExtended &other, QObject *parent = nullptr);
    ~ZoMIExtended() override;

    // feedback chooses the table. False only for an undeclared name; a
    // propagator of the other family leaves the entry empty.
    virtual bool setPropagator(QString name, Propagator *p, bool feedback);
    virtual Propagator *getPropagator(QString name, bool feedback);
    // Disconnects everything the installed propagator sends and empties the
    // entry; the propagator itself stays. Always true.
    virtual bool clearPropagator(QString name, bool feedback);

    PGContainer pgStream;
    PGFBContainer pgFeedback;
};
