#pragma once

#include "core/coreglobal.h"

#include <QString>

// A sensor reading as two labelled values. `kind` tells which constructor
// made it: 0 two values, 1 none, 2 one value (kept in firstValue).
class ZO_CORE_EXPORT StandardSensor
{
public:
    StandardSensor();
    explicit StandardSensor(double value);
    StandardSensor(double first, double second);

    QString firstText;
    QString secondText;
    double firstValue = 0.0;
    double secondValue = 0.0;
    int kind = 1;
};
