#include "core/zodatawrapper.h"

#include "core/zodataconverter.h"
#include "core/zodataitemvariant.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(logWrapper, "ZoDataWrapper")

namespace {

const char failedText[] = "ZoDataWrapper::convListToArray: conversion failed";

void writeItems(const ZoDataArray &array, QVariantList &out);

// Appends the item's set attributes; returns how many.
int writeAttributes(const ZoDataItem &item, QVariantList &out)
{
    int written = 0;
    if (item.nameSet) {
        out.append(item.name);
        ++written;
    }
    if (item.penSet) {
        out.append(QVariant::fromValue(item.pen));
        ++written;
    }
    if (item.styleSet) {
        out.append(item.style);
        ++written;
    }
    if (item.timestampSet) {
        out.append(item.timestamp);
        ++written;
    }
    return written;
}

void writeItems(const ZoDataArray &array, QVariantList &out)
{
    const ZoDataItemTypeIds &ids = zoDataItemTypeIds();
    for (const QVariant &v : array.items) {
        const int stored = v.userType();
        if (stored == ids.xy) {
            const auto &xy = *static_cast<const ZoDataXY *>(v.constData());
            out.append(xy.x);
            out.append(xy.y);
            writeAttributes(xy, out);
        } else if (stored == ids.y) {
            const auto &y = *static_cast<const ZoDataY *>(v.constData());
            out.append(y.y);
            // A style or time stamp straight after the value would read back
            // as the y of an XY item; an empty name in front keeps it a Y
            // item and reads back as "no name".
            if (!y.nameSet && !y.penSet && (y.styleSet || y.timestampSet))
                out.append(QString(""));
            if (writeAttributes(y, out) == 0)
                out.append(QVariant());
        } else if (stored == ids.array) {
            const auto &nested = *static_cast<const ZoDataArray *>(v.constData());
            QVariantList inner;
            inner.reserve(nested.items.size());
            writeItems(nested, inner);
            out.append(QVariant(inner));
            writeAttributes(nested, out);
        } else {
            qFatal("ZoDataWrapper::convArrayToList: unknown type");
        }
    }
}

// Entries that can only be attributes (or a separator), never a head value.
bool isAttributeLike(const QVariant &v)
{
    switch (v.userType()) {
    case QMetaType::UnknownType:
    case QMetaType::QString:
    case QMetaType::QStringList:
    case QMetaType::QPen:
        return true;
    default:
        return false;
    }
}

// Reads the attributes from entry j into `item`; returns the entry that
// heads the next item.
int readAttributes(const QVariantList &list, int j, ZoDataItem &item)
{
    const int n = list.size();
    while (j < n) {
        const QVariant &a = list.at(j);
        switch (a.userType()) {
        case QMetaType::QString:
            item.setName(a.toString());
            break;
        case QMetaType::Int:
            // An int before a name or pen is the next item's value.
            if (j + 1 < n
                && (list.at(j + 1).userType() == QMetaType::QString
                    || list.at(j + 1).userType() == QMetaType::QPen))
                return j;
            item.setStyle(a.toInt());
            break;
        case QMetaType::QDateTime:
            item.setTimestamp(a.toDateTime());
            break;
        case QMetaType::QPen:
            item.setPen(a.value<QPen>());
            break;
        case QMetaType::UnknownType:
            return j + 1; // the separator closes the item
        default:
            return j;
        }
        ++j;
    }
    return j;
}

ZoDataArray readItems(const QVariantList &list)
{
    ZoDataArray result;
    const int n = list.size();
    result.items.reserve(n / 2);
    int i = 0;
    while (i < n) {
        const QVariant &head = list.at(i);
        if (head.userType() == QMetaType::QVariantList) {
            // Every item starts from a fresh record, so an absent attribute
            // means its default, not the previous item's value.
            ZoDataArray nested = readItems(*static_cast<const QVariantList *>(head.constData()));
            i = readAttributes(list, i + 1, nested);
            result.items.append(QVariant::fromValue(nested));
        } else if (isAttributeLike(head)) {
            qCWarning(logWrapper, failedText);
            if (result.items.isEmpty())
                return result;
            ++i; // a stray entry mid-list is passed over
        } else if (i + 1 < n && list.at(i + 1).isValid() && !isAttributeLike(list.at(i + 1))) {
            ZoDataXY xy;
            xy.x = head;
            xy.y = list.at(i + 1);
            i = readAttributes(list, i + 2, xy);
            result.items.append(QVariant::fromValue(xy));
        } else {
            ZoDataY y;
            y.y = head;
            i = readAttributes(list, i + 1, y);
            result.items.append(QVariant::fromValue(y));
        }
    }
    return result;
}

} // namespace

ZoDataWrapper::ZoDataWrapper()
{
    ZoDataConverter table;
    int8VectorTypeId = table.listId.at(0);
    int16VectorTypeId = table.listId.at(1);
    int32VectorTypeId = table.listId.at(2);
    int64VectorTypeId = table.listId.at(3);
    doubleVectorTypeId = table.listId.at(4);
}

QVariantList ZoDataWrapper::convArrayToList(ZoDataArray array)
{
    QVariantList out;
    out.reserve(array.items.size() * 2);
    writeItems(array, out);
    return out;
}

ZoDataArray ZoDataWrapper::convListToArray(QVariantList list)
{
    return readItems(list);
}
