#pragma once

#include <QMetaType>

// How exported values are encoded. Each representation is 0 for the short
// form (INT16, single-precision float, Unix seconds in INT32) and any other
// value for the long one (INT32, double, Unix milliseconds in INT64).
struct VarsRepresentation
{
    int intRepresentation = 0;
    int floatRepresentation = 0;
    int timeRepresentation = 1;
    bool forwardByteOrder = true;
    bool forwardWordOrder = true;
};

Q_DECLARE_METATYPE(VarsRepresentation)
