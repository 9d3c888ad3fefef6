#pragma once

#include "config/sensortreeitems.h"

class QCPGraph;

// Curve items of the graph tree: each points at the curve (owned by its
// plot) whose visibility its check box drives.

// A spectrum curve: `id` is the interrogator channel id (or the number of an
// anonymous spectrum) when `interrogatorChannel` is set, else the switch
// channel id.
class GraphIdItem : public IdItem
{
public:
    static constexpr int Type = QStandardItem::UserType + 3; // 1003

    GraphIdItem(const QString &text, int id, QCPGraph *graph, bool interrogatorChannel);
    ~GraphIdItem() override;

    int type() const override;

    QCPGraph *graph = nullptr;
    bool interrogatorChannel = false;
};

// A sensor curve behind a switch: `id` is the sensor id, `switchId` and
// `channel` its switch id and switch channel id.
class GraphSensorItem : public SensorItem
{
public:
    static constexpr int Type = QStandardItem::UserType + 4; // 1004

    GraphSensorItem(const QString &name, int id, int switchId, int channel, QCPGraph *graph);
    ~GraphSensorItem() override;

    int type() const override;

    QCPGraph *graph = nullptr;
};

// A sensor curve on an interrogator channel: switch id 0, `channel` the
// interrogator channel id.
class GraphInterroSensorItem : public GraphSensorItem
{
public:
    static constexpr int Type = QStandardItem::UserType + 5; // 1005

    GraphInterroSensorItem(const QString &name, int id, int intChannelId, QCPGraph *graph);
    ~GraphInterroSensorItem() override;

    int type() const override;
};

inline bool isGraphSensorItemType(int type)
{
    return type == GraphSensorItem::Type || type == GraphInterroSensorItem::Type;
}

inline bool isGraphItemType(int type)
{
    return type == GraphIdItem::Type || isGraphSensorItemType(type);
}

// The curve of a graph item; null for any other item.
QCPGraph *graphOfItem(const QStandardItem *item);
