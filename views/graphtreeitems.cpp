/*
 * Builds the curve items of the graph tree. Each constructor hands its text and ids to the
 * matching config item base, keeps the curve pointer and gives the item the common curve look.
 * graphOfItem reads that pointer back from any tree item by dispatching on type().
 */
#include "views/graphtreeitems.h"

#include <QBrush>
#include <QFont>

namespace {

constexpr int curveItemBoldWeight = 75;

// Gives every curve item the same look: checkable so that its box can drive the curve, selectable
// and enabled, with a heavier font.
void styleCurveItem(QStandardItem *item)
{
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    QFont font;
    font.setWeight(curveItemBoldWeight);
    item->setFont(font);
    // Replaced by the curve's pen colour as soon as the item is placed.
    item->setForeground(QBrush(Qt::darkRed, Qt::SolidPattern));
}

} // namespace

GraphIdItem::GraphIdItem(const QString &text, int id, QCPGraph *graph, bool interrogatorChannel)
    : IdItem(text, id)
    , graph(graph)
    , interrogatorChannel(interrogatorChannel)
{
    styleCurveItem(this);
}

GraphIdItem::~GraphIdItem() = default;

int GraphIdItem::type() const
{
    return Type;
}

GraphSensorItem::GraphSensorItem(const QString &name, int id, int switchId, int channel,
                                 QCPGraph *graph)
    : SensorItem(name, id, switchId, channel)
    , graph(graph)
{
    styleCurveItem(this);
}

GraphSensorItem::~GraphSensorItem() = default;

int GraphSensorItem::type() const
{
    return Type;
}

// Passes switch id 0 so that the sensor sits on the interrogator channel itself.
GraphInterroSensorItem::GraphInterroSensorItem(const QString &name, int id, int intChannelId,
                                               QCPGraph *graph)
    : GraphSensorItem(name, id, 0, intChannelId, graph)
{ }

GraphInterroSensorItem::~GraphInterroSensorItem() = default;

int GraphInterroSensorItem::type() const
{
    return Type;
}

// An interrogator sensor item also passes isGraphSensorItemType and is read through its
// GraphSensorItem base, from which it derives; a null item or any other type gives null.
QCPGraph *graphOfItem(const QStandardItem *item)
{
    if (!item)
        return nullptr;
    if (item->type() == GraphIdItem::Type)
        return static_cast<const GraphIdItem *>(item)->graph;
    if (isGraphSensorItemType(item->type()))
        return static_cast<const GraphSensorItem *>(item)->graph;
    return nullptr;
}
