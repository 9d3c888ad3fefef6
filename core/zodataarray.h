#pragma once

#include "core/zodataxy.h"

#include <QList>

// An item holding further items, nested to any depth. Each entry of `items`
// holds a ZoDataArray, a ZoDataXY or a ZoDataY by value; users append,
// remove and read entries directly. Every member taking a slot index ends the
// process with a fatal message when the slot does not exist.
class ZO_CORE_EXPORT ZoDataArray : public ZoDataItem
{
public:
    // No attribute set, no items; registers the three item types on first use.
    ZoDataArray();
    ZoDataArray(const ZoDataArray &other) = default;
    ZoDataArray &operator=(const ZoDataArray &other) = default;
    ~ZoDataArray() override;

    int type() const override; // 0

    // Stores a copy of `item` as the class its type() names; never grows the list.
    void replace(int index, const ZoDataItem *item);
    int itemType(int index) const;
    bool isItemArray(int index) const;
    // The address of xyView or yView holding a copy of the slot's item, or
    // null for a nested array. Changes through it do not reach the slot, and
    // the next call for an item of the same kind overwrites it.
    ZoDataItem *itemDataPointer(int index);

    int arrayTypeId;
    int xyTypeId;
    int yTypeId;
    ZoDataXY xyView;
    ZoDataY yView;
    QList<QVariant> items;

private:
    const QVariant &slot(int index, const char *member) const;
};

Q_DECLARE_METATYPE(ZoDataArray)
