#pragma once

#include "core/zodataarray.h"

#include <QVariantList>

// Turns an array into a flat variant list and back, so whole arrays travel
// over the list paths of the propagators. Each item becomes its head (a
// QVariantList for a nested array, x then y for an XY item, y for a Y item),
// then its set attributes in the order name (QString), pen (QPen), style
// (int), timestamp (QDateTime); a Y item without attributes is closed by an
// invalid variant. Item values must not be QString, QStringList or QPen, and
// a first value must not be a QVariantList. Both conversions are safe to run
// from several threads at once.
class ZO_CORE_EXPORT ZoDataWrapper
{
public:
    // Fetches the ids of the five series types, registering them on first use.
    ZoDataWrapper();

    static QVariantList convArrayToList(ZoDataArray array);
    // A new array without attributes. A list that cannot be read to its end
    // logs a warning and gives what was read before.
    static ZoDataArray convListToArray(QVariantList list);

    int int8VectorTypeId;
    int int16VectorTypeId;
    int int32VectorTypeId;
    int int64VectorTypeId;
    int doubleVectorTypeId;
};
