#pragma once

#include "app/sensordef.h"

// Two records belong to the same channel when both sit directly on an
// interrogator channel with the same id, or both on the same position of
// the same optical switch.
inline bool sameChannel(const SensorDef &a, const SensorDef &b)
{
    if (a.useSwitch != b.useSwitch)
        return false;
    if (a.useSwitch)
        return a.switchId == b.switchId && a.switchChannelId == b.switchChannelId;
    return a.intChannelId == b.intChannelId;
}
