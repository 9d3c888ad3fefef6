/*
 * Builds one-value items on the base item's attributes; a default one has no name, a default pen,
 * style -1 and an invalid timestamp.
 */
#include "core/zodatay.h"

ZoDataY::ZoDataY()
    : ZoDataItem(QString(), QPen(), -1, QDateTime())
{ }

ZoDataY::ZoDataY(const QVariant &y, const QString &name, const QPen &pen, int style,
                 const QDateTime &timestamp)
    : ZoDataItem(name, pen, style, timestamp)
    , y(y)
{ }

ZoDataY::~ZoDataY() = default;

int ZoDataY::type() const
{
    return 2;
}
