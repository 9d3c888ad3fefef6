#pragma once

#include "core/zodatay.h"

// An item with an x and a y value; the inherited y is the second value.
class ZO_CORE_EXPORT ZoDataXY : public ZoDataY
{
public:
    // No attribute set, x and y invalid.
    ZoDataXY();
    ZoDataXY(const QVariant &x, const QVariant &y, const QString &name = QString(),
             const QPen &pen = QPen(), int style = -1, const QDateTime &timestamp = QDateTime());
    ZoDataXY(const ZoDataXY &other) = default;
    ZoDataXY &operator=(const ZoDataXY &other) = default;
    ~ZoDataXY() override;

    int type() const override; // 1

    QVariant x;
};

Q_DECLARE_METATYPE(ZoDataXY)
