/*
 * Defines the three constructors, each setting kind to match the values it stores and leaving both
 * texts empty.
 */
#include "core/standardsensor.h"

StandardSensor::StandardSensor() = default;

StandardSensor::StandardSensor(double value)
    : firstValue(value)
    , kind(2)
{ }

StandardSensor::StandardSensor(double first, double second)
    : firstValue(first)
    , secondValue(second)
    , kind(0)
{ }
