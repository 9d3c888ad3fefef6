#pragma once

#include "app/sensordef.h"

#include <QMetaType>
#include <QVector>

// The peaks a dynamic interrogator reported at one threshold and gain, over
// all channels, in reply order.
struct DynRecognizedSensors
{
    int threshold = 0; // detection threshold set on every channel
    int gain = 0; // gain set on every channel
    SensorDefVector sensors;
};

// One record per distinct setting, in the order the settings were first
// answered (ascending gain). Registered under this name by
// AutoscanDynamicSensorFinder.
using DynRecognizedMatrix = QVector<DynRecognizedSensors>;

Q_DECLARE_METATYPE(DynRecognizedSensors)
