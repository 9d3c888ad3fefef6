/*
 * Binds each locker to its module; a copy keeps the owner but never shares the mutex.
 */
#include "core/modlocker.h"

ModLocker::ModLocker(ZoMIFound *owner)
    : owner(owner)
{ }

ModLocker::ModLocker(const ModLocker &other)
    : owner(other.owner)
{ }
