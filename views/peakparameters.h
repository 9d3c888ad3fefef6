#pragma once

#include "app/sensordef.h"

#include <algorithm>

// Peak parameters derived from a sensor's optional optical parameters; each
// returns false, leaving `result` alone, when one of its inputs is unset.

// Width at half maximum, nm.
inline bool halfMaximumWidth(const SensorDef &sensor, double &result)
{
    if (!sensor.leftHalfWavelength.isValid() || !sensor.rightHalfWavelength.isValid())
        return false;
    result = sensor.rightHalfWavelength.toDouble() - sensor.leftHalfWavelength.toDouble();
    return true;
}

// Side-lobe suppression ratio: the peak over the higher side lobe, dB.
inline bool sideLobeSuppression(const SensorDef &sensor, double &result)
{
    if (!sensor.peakPower.isValid() || !sensor.leftLobePower.isValid()
        || !sensor.rightLobePower.isValid()) {
        return false;
    }
    result = sensor.peakPower.toDouble()
            - std::max(sensor.rightLobePower.toDouble(), sensor.leftLobePower.toDouble());
    return true;
}
