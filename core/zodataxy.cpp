/*
 * Builds two-value items on the one-value item; type code 1 tells them apart from its 2.
 */
#include "core/zodataxy.h"

ZoDataXY::ZoDataXY() = default;

ZoDataXY::ZoDataXY(const QVariant &x, const QVariant &y, const QString &name, const QPen &pen,
                   int style, const QDateTime &timestamp)
    : ZoDataY(y, name, pen, style, timestamp)
    , x(x)
{ }

ZoDataXY::~ZoDataXY() = default;

int ZoDataXY::type() const
{
    return 1;
}
