#pragma once

#include "core/coreglobal.h"

#include <QDateTime>
#include <QPen>
#include <QString>
#include <QVariant>
#include <QVector>

// Base of the plottable value records modules exchange: display attributes
// with a flag each telling whether the attribute differs from its default.
// The flags follow their attribute through the constructor, every setter and
// every copy.
class ZO_CORE_EXPORT ZoDataItem
{
public:
    ZoDataItem(const QString &name, const QPen &pen, int style, const QDateTime &timestamp);
    ZoDataItem(const ZoDataItem &other) = default;
    ZoDataItem &operator=(const ZoDataItem &other) = default;
    virtual ~ZoDataItem();

    // Kind code: 0 array, 1 XY, 2 Y.
    virtual int type() const = 0;

    void setName(QString name);
    void setPen(QPen pen);
    void setStyle(int style); // -1 means unset
    void setTimestamp(QDateTime timestamp);

    // A numeric series held in a variant, as one of the five series types
    // (QVector of qint8, qint16, qint32, qint64 or double).
    template<typename T>
    T extractFromVariant(QVariant variant) const;

    QString name;
    QPen pen;
    int style = -1;
    QDateTime timestamp;
    bool nameSet = false;
    bool penSet = false;
    bool styleSet = false;
    bool timestampSet = false;
};

// Instantiated, and exported, in the library only.
extern template QVector<qint8> ZoDataItem::extractFromVariant<QVector<qint8>>(QVariant) const;
extern template QVector<qint16> ZoDataItem::extractFromVariant<QVector<qint16>>(QVariant) const;
extern template QVector<qint32> ZoDataItem::extractFromVariant<QVector<qint32>>(QVariant) const;
extern template QVector<qint64> ZoDataItem::extractFromVariant<QVector<qint64>>(QVariant) const;
extern template QVector<double> ZoDataItem::extractFromVariant<QVector<double>>(QVariant) const;
