/*
 * Declares the one-value item: a QVariant y on top of the base item's attributes, copied by value.
 */
#pragma once

#include "core/zodataitem.h"

#include <QMetaType>

// An item with one value.
class ZO_CORE_EXPORT ZoDataY : public ZoDataItem
{
public:
    // No attribute set, y invalid.
    ZoDataY();
    ZoDataY(const QVariant &y, const QString &name = QString(), const QPen &pen = QPen(),
            int style = -1, const QDateTime &timestamp = QDateTime());
    ZoDataY(const ZoDataY &other) = default;
    ZoDataY &operator=(const ZoDataY &other) = default;
    ~ZoDataY() override;

    int type() const override; // 2

    QVariant y;
};

// Lets a ZoDataY be held in a QVariant.
Q_DECLARE_METATYPE(ZoDataY)
