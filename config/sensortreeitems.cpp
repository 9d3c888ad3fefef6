/*
 * Defines the sensor-tree item classes. Each class overrides type() with its own Type constant, so
 * the model can tell sensor ids from channel, switch and position ids through isSensorItemType and
 * asIdItem.
 */
#include "config/sensortreeitems.h"

IdItem::IdItem(const QString &text, int id)
    : QStandardItem(text)
    , id(id)
{
    setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
}

IdItem::~IdItem() = default;

int IdItem::type() const
{
    return Type;
}

SensorItem::SensorItem(const QString &name, int id, int switchId, int channel)
    : IdItem(name, id)
    , switchId(switchId)
    , channel(channel)
{ }

SensorItem::~SensorItem() = default;

int SensorItem::type() const
{
    return Type;
}

InterroSensorItem::InterroSensorItem(const QString &name, int id, int channelNumber)
    : SensorItem(name, id, 0, channelNumber)
{ }

InterroSensorItem::~InterroSensorItem() = default;

int InterroSensorItem::type() const
{
    return Type;
}
