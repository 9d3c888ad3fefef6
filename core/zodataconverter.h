#pragma once

#include "core/coreglobal.h"

#include <QList>
#include <QVariant>
#include <QVector>

// Converts a variant holding one of the five series types (QVector of qint8,
// qint16, qint32, qint64 or double, registered under the names
// "QVector<qint8>" ... "QVector<double>") into a vector of another. Integers
// narrow to their low bits, doubles truncate toward zero (NaN gives 0, values
// beyond the target range saturate). Safe from any thread.
class ZO_CORE_EXPORT ZoDataConverter
{
public:
    ZoDataConverter();

    // Exported for the five series types only. The stored type itself comes
    // back sharing its data; any other variant logs a critical message and
    // gives an empty vector.
    template<typename T>
    static T convertFromVariant(QVariant variant);

    // Meta-type ids of the five series types, in the order above.
    void fillListId();
    QList<int> listId;

    // The shared converter, made at the first conversion that needs it and
    // kept until the process ends; null before.
    static ZoDataConverter *p_instance;

private:
    static const ZoDataConverter &shared();
};

// Instantiated, and exported, in the library only.
extern template QVector<qint8> ZoDataConverter::convertFromVariant<QVector<qint8>>(QVariant);
extern template QVector<qint16> ZoDataConverter::convertFromVariant<QVector<qint16>>(QVariant);
extern template QVector<qint32> ZoDataConverter::convertFromVariant<QVector<qint32>>(QVariant);
extern template QVector<qint64> ZoDataConverter::convertFromVariant<QVector<qint64>>(QVariant);
extern template QVector<double> ZoDataConverter::convertFromVariant<QVector<double>>(QVariant);
