/*
 * Builds the bar tree's channel and sensor items, each holding the QCPBars pointer it is created
 * with, and gives every one the same checkable, bold, dark-red style through styleBarItem; type()
 * returns each class's own Type value so a model can tell the three apart.
 */
#include "views/bartreeitems.h"

#include <QBrush>
#include <QFont>

namespace {

constexpr int barItemBoldWeight = 75;

void styleBarItem(QStandardItem *item)
{
    item->setCheckable(true);
    // No editable flag is set, so the text cannot be edited in place, while the check box stays
    // user-toggled.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    QFont font;
    font.setWeight(barItemBoldWeight);
    item->setFont(font);
    // A channel item takes its bars' pen colour once it is placed.
    item->setForeground(QBrush(Qt::darkRed, Qt::SolidPattern));
}

} // namespace

BarIdItem::BarIdItem(const QString &text, int id, QCPBars *bar, bool interrogatorChannel)
    : IdItem(text, id)
    , bar(bar)
    , interrogatorChannel(interrogatorChannel)
{
    styleBarItem(this);
}

BarIdItem::~BarIdItem() = default;

int BarIdItem::type() const
{
    return Type;
}

BarSensorItem::BarSensorItem(const QString &name, int id, int switchId, int channel, QCPBars *bar)
    : SensorItem(name, id, switchId, channel)
    , bar(bar)
{
    styleBarItem(this);
}

BarSensorItem::~BarSensorItem() = default;

int BarSensorItem::type() const
{
    return Type;
}

BarInterroSensorItem::BarInterroSensorItem(const QString &name, int id, int channel, QCPBars *bar)
    : BarSensorItem(name, id, 0, channel, bar)
{ }

BarInterroSensorItem::~BarInterroSensorItem() = default;

int BarInterroSensorItem::type() const
{
    return Type;
}
