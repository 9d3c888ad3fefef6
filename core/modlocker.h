#pragma once

#include "core/coreglobal.h"

#include <QMutex>

class ZoMIFound;

// A module's lock. Concurrent stream propagators lock the lockers of the
// modules they deliver to around each delivery, and a module may lock its
// own around state that such deliveries also touch. Not recursive: a module
// holding its own locker must not send through a propagator that takes it.
// Propagators keep the locker's address, so it lives inside its module.
class ZO_CORE_EXPORT ModLocker
{
public:
    explicit ModLocker(ZoMIFound *owner);
    // A copy gets a fresh, unlocked mutex and the same owner.
    ModLocker(const ModLocker &other);
    ModLocker &operator=(const ModLocker &) = delete;

    QMutex mutex; // guards the owner's state against deliveries from other threads
    ZoMIFound *owner;
};
