#pragma once

#include "core/zodataarray.h"

// Library-internal helpers shared by the array and the list conversions.

// Meta-type ids of ZoDataArray, ZoDataXY and ZoDataY, registered under their
// class names at the first call (once, even from two threads).
struct ZoDataItemTypeIds
{
    int array;
    int xy;
    int y;
};
const ZoDataItemTypeIds &zoDataItemTypeIds();

// A variant holding a copy of `item` as the class its type() names; an
// unknown kind ends the process with "<where>: unknown type".
QVariant zoDataItemToVariant(const ZoDataItem &item, const char *where);
