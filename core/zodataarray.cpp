/*
 * Registers the three item meta-types and copies items into and out of the variants in
 * ZoDataArray's slot list. Every slot access passes through slot() first for its range check. Kind
 * codes 0, 1 and 2 stand for the array, XY and Y types, matched against the ids cached at
 * construction.
 */
#include "core/zodataarray.h"

#include "core/zodataitemvariant.h"

const ZoDataItemTypeIds &zoDataItemTypeIds()
{
    // A function-local static, so registration runs once, at the first call, even when threads
    // race to it.
    static const ZoDataItemTypeIds ids{qRegisterMetaType<ZoDataArray>("ZoDataArray"),
                                       qRegisterMetaType<ZoDataXY>("ZoDataXY"),
                                       qRegisterMetaType<ZoDataY>("ZoDataY")};
    return ids;
}

QVariant zoDataItemToVariant(const ZoDataItem &item, const char *where)
{
    // The kind code from type() decides which class the item is copied as.
    switch (item.type()) {
    case 0:
        return QVariant::fromValue(static_cast<const ZoDataArray &>(item));
    case 1:
        return QVariant::fromValue(static_cast<const ZoDataXY &>(item));
    case 2:
        return QVariant::fromValue(static_cast<const ZoDataY &>(item));
    default:
        qFatal("%s: unknown type", where);
    }
}

ZoDataArray::ZoDataArray()
    : ZoDataItem(QString(), QPen(), -1, QDateTime())
    , arrayTypeId(zoDataItemTypeIds().array)
    , xyTypeId(zoDataItemTypeIds().xy)
    , yTypeId(zoDataItemTypeIds().y)
{ }

ZoDataArray::~ZoDataArray() = default;

int ZoDataArray::type() const
{
    return 0;
}

const QVariant &ZoDataArray::slot(int index, const char *member) const
{
    if (index < 0 || index >= items.size())
        qFatal("ZoDataArray::%s: index %d out of range (%d items)", member, index,
               int(items.size()));
    return items.at(index);
}

void ZoDataArray::replace(int index, const ZoDataItem *item)
{
    // Called only for its range check, which ends the process before the assignment below can
    // touch a missing slot.
    slot(index, "replace");
    items[index] = zoDataItemToVariant(*item, "ZoDataArray::replace( int, ZoDataItem*)");
}

int ZoDataArray::itemType(int index) const
{
    const int stored = slot(index, "itemType").userType();
    if (stored == arrayTypeId)
        return 0;
    if (stored == xyTypeId)
        return 1;
    if (stored == yTypeId)
        return 2;
    qFatal("ZoDataArray::itemType: unknown item type");
}

bool ZoDataArray::isItemArray(int index) const
{
    return slot(index, "isItemArray").userType() == arrayTypeId;
}

ZoDataItem *ZoDataArray::itemDataPointer(int index)
{
    const QVariant &v = slot(index, "itemDataPointer");
    // The copy goes into a member view, so the returned pointer stays valid while this array
    // lives.
    if (v.userType() == xyTypeId) {
        xyView = *static_cast<const ZoDataXY *>(v.constData());
        return &xyView;
    }
    if (v.userType() == yTypeId) {
        yView = *static_cast<const ZoDataY *>(v.constData());
        return &yView;
    }
    return nullptr;
}
