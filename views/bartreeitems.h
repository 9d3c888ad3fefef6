#pragma once

#include "config/sensortreeitems.h"

class QCPBars;

// Bar items of the bar channel tree: each points at the bar set (owned by
// its chart) whose visibility its check box drives.

// A channel: `id` is the interrogator channel id (or the number of an
// anonymous channel) when `interrogatorChannel` is set, else the switch
// channel id.
class BarIdItem : public IdItem
{
public:
    static constexpr int Type = QStandardItem::UserType + 6; // 1006

    BarIdItem(const QString &text, int id, QCPBars *bar, bool interrogatorChannel);
    ~BarIdItem() override;

    int type() const override;

    QCPBars *bar = nullptr;
    bool interrogatorChannel = false;
};

// A sensor behind a switch: `id` is the sensor id, `switchId` and `channel`
// its switch id and switch channel id.
class BarSensorItem : public SensorItem
{
public:
    static constexpr int Type = QStandardItem::UserType + 7; // 1007

    BarSensorItem(const QString &name, int id, int switchId, int channel, QCPBars *bar);
    ~BarSensorItem() override;

    int type() const override;

    QCPBars *bar = nullptr;
};

// A sensor on an interrogator channel: switch id 0.
class BarInterroSensorItem : public BarSensorItem
{
public:
    static constexpr int Type = QStandardItem::UserType + 8; // 1008

    BarInterroSensorItem(const QString &name, int id, int channel, QCPBars *bar);
    ~BarInterroSensorItem() override;

    int type() const override;
};

inline bool isBarSensorItemType(int type)
{
    return type == BarSensorItem::Type || type == BarInterroSensorItem::Type;
}
