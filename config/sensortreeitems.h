#pragma once

#include <QStandardItem>
#include <QString>

// Items of the sensor trees. Each carries the database id of what it shows,
// so a view turns a selection or a set of check marks into ids. Type numbers
// from 1003 up belong to the items of the trees that subclass the model.

// A channel, switch or switch-position item: selectable and enabled only.
class IdItem : public QStandardItem
{
public:
    static constexpr int Type = QStandardItem::UserType; // 1000

    IdItem(const QString &text, int id);
    ~IdItem() override;

    int type() const override;

    int id = 0;
};

// A sensor behind an optical switch: `id` is sensors.idsensor, `switchId`
// switches.idswitch and `channel` the position's channels.idchannel.
class SensorItem : public IdItem
{
public:
    static constexpr int Type = QStandardItem::UserType + 1; // 1001

    SensorItem(const QString &name, int id, int switchId, int channel);
    ~SensorItem() override;

    int type() const override;

    int switchId = 0;
    int channel = 0;
};

// A sensor directly on an interrogator channel: `switchId` is 0 and
// `channel` holds the channel's number (intchannels.number), not its id.
class InterroSensorItem : public SensorItem
{
public:
    static constexpr int Type = QStandardItem::UserType + 2; // 1002

    InterroSensorItem(const QString &name, int id, int channelNumber);
    ~InterroSensorItem() override;

    int type() const override;
};

// True for the two sensor item types.
inline bool isSensorItemType(int type)
{
    return type == SensorItem::Type || type == InterroSensorItem::Type;
}
