/*
 * Stores each display attribute through its setter, which also records whether the value differs
 * from its default (empty name, default pen, style -1, null timestamp). Series extraction is
 * handed on to the shared converter.
 */
#include "core/zodataitem.h"

#include "core/zodataconverter.h"

ZoDataItem::ZoDataItem(const QString &name, const QPen &pen, int style, const QDateTime &timestamp)
{
    // Going through the setters sets each flag from the start, so an item built from defaults
    // reports nothing set.
    setName(name);
    setPen(pen);
    setStyle(style);
    setTimestamp(timestamp);
}

ZoDataItem::~ZoDataItem() = default;

void ZoDataItem::setName(QString name)
{
    this->name = std::move(name);
    nameSet = !this->name.isEmpty();
}

void ZoDataItem::setPen(QPen pen)
{
    this->pen = std::move(pen);
    penSet = this->pen != QPen();
}

void ZoDataItem::setStyle(int style)
{
    this->style = style;
    // Only -1 counts as unset; any other style, negative or not, is marked set.
    styleSet = style != -1;
}

void ZoDataItem::setTimestamp(QDateTime timestamp)
{
    this->timestamp = std::move(timestamp);
    timestampSet = this->timestamp != QDateTime();
}

template<typename T>
T ZoDataItem::extractFromVariant(QVariant variant) const
{
    return ZoDataConverter::convertFromVariant<T>(std::move(variant));
}

template ZO_CORE_EXPORT QVector<qint8> ZoDataItem::extractFromVariant<QVector<qint8>>(
        QVariant) const;
template ZO_CORE_EXPORT QVector<qint16> ZoDataItem::extractFromVariant<QVector<qint16>>(
        QVariant) const;
template ZO_CORE_EXPORT QVector<qint32> ZoDataItem::extractFromVariant<QVector<qint32>>(
        QVariant) const;
template ZO_CORE_EXPORT QVector<qint64> ZoDataItem::extractFromVariant<QVector<qint64>>(
        QVariant) const;
template ZO_CORE_EXPORT QVector<double> ZoDataItem::extractFromVariant<QVector<double>>(
        QVariant) const;
