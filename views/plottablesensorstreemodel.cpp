/*
 * Builds the tree of interrogator channel, switch and switch channel rows for the bar view, where
 * each channel row is a checkable BarIdItem tied to its bar set and coloured by that bar set's
 * pen. The add methods name a channel either from database look-ups or from names handed in. They
 * find or make the parent levels, refuse a second row with the same id under one parent, and
 * record the bar in knownBars so that adding the same bar again leaves the tree as it is.
 * removeBar prunes the levels that a removal leaves empty, and the check helpers walk the tree
 * depth first.
 */
#include "views/plottablesensorstreemodel.h"

#include "app/channelsensors.h"

#include <qcustomplot.h>

#include <QSignalBlocker>

namespace {

// Scans only the direct children, skips any that are not IdItems, and returns the first one with
// the id, or null when none matches.
QStandardItem *plottableChildWithId(QStandardItem *parent, int id)
{
    for (int row = 0; row < parent->rowCount(); ++row) {
        auto *item = dynamic_cast<IdItem *>(parent->child(row));
        if (item && item->id == id)
            return item;
    }
    return nullptr;
}

QStandardItem *plottableChildWithText(QStandardItem *parent, const QString &text)
{
    for (int row = 0; row < parent->rowCount(); ++row) {
        QStandardItem *item = parent->child(row);
        if (item && item->text() == text)
            return item;
    }
    return nullptr;
}

// An existing child keeps its own text; `text` names only a new child.
QStandardItem *childOrNew(SensorsTreeModel *model, QStandardItem *parent, int id,
                          const QString &text)
{
    QStandardItem *item = plottableChildWithId(parent, id);
    return item ? item : model->addIdItem(parent, text, id);
}

// Returns null for any item that is neither a channel row nor a sensor row.
QCPBars *barOfItem(const QStandardItem *item)
{
    if (item->type() == BarIdItem::Type)
        return static_cast<const BarIdItem *>(item)->bar;
    if (isBarSensorItemType(item->type()))
        return static_cast<const BarSensorItem *>(item)->bar;
    return nullptr;
}

Qt::CheckState checkState(bool state)
{
    return state ? Qt::Checked : Qt::Unchecked;
}

} // namespace

void checkAllBarItem(QStandardItem *item, bool state, QSet<int> &sensorIds,
                     QSet<int> &intChannelIds, QSet<int> &switchChannelIds)
{
    // Items of neither kind, such as the interrogator and switch levels, keep their check state
    // but are still descended into.
    QSet<int> *ids = nullptr;
    if (isBarSensorItemType(item->type())) {
        ids = &sensorIds;
    } else if (item->type() == BarIdItem::Type) {
        ids = static_cast<BarIdItem *>(item)->interrogatorChannel ? &intChannelIds
                                                                  : &switchChannelIds;
    }
    if (ids) {
        item->setCheckState(checkState(state));
        const int id = static_cast<IdItem *>(item)->id;
        if (state)
            ids->insert(id);
        else
            ids->remove(id);
    }
    for (int row = 0; row < item->rowCount(); ++row)
        checkAllBarItem(item->child(row), state, sensorIds, intChannelIds, switchChannelIds);
}

PlottableSensorsTreeModel::PlottableSensorsTreeModel(QObject *parent)
    : SensorsTreeModel(-1, parent, true)
{
    setHeaders(tr("Interrogator -> Switch -> Channel"));
}

PlottableSensorsTreeModel::~PlottableSensorsTreeModel() = default;

// The base logs every failed look-up; the tab asks again on each tick, so
// a second failure for the same key is kept quiet.
QString PlottableSensorsTreeModel::lookUpIntChannel(int intChannelId)
{
    // The prefixes keep the two kinds of key apart: interrogator channel 7 gives "i7", and switch
    // 7, channel 1 gives "s7:1". A null blocker blocks nothing, but once a key is in the set,
    // every signal of this model is blocked for the call. An empty number counts as a failure, and
    // a key is never taken out of the set again.
    const QString key = QStringLiteral("i%1").arg(intChannelId);
    const QSignalBlocker quiet(failedLookUps.contains(key) ? this : nullptr);
    const QString number = getIntChannelNumberFromDB(intChannelId);
    if (number.isEmpty())
        failedLookUps.insert(key);
    return number;
}

SwitchData PlottableSensorsTreeModel::lookUpSwitch(int switchId, int switchChannelId)
{
    // Ids below 1 return an empty SwitchData without asking the database or recording a key. An
    // intChannelId of 0 in the answer is what marks a failure.
    if (switchId < 1 || switchChannelId < 1)
        return {};
    const QString key = QStringLiteral("s%1:%2").arg(switchId).arg(switchChannelId);
    const QSignalBlocker quiet(failedLookUps.contains(key) ? this : nullptr);
    const SwitchData data = getSwitchDataFromDB(switchId, switchChannelId);
    if (data.intChannelId == 0)
        failedLookUps.insert(key);
    return data;
}

bool PlottableSensorsTreeModel::addChannel(QCPBars *bar, const ChannelSensors *channel, bool state)
{
    // A bar that is already placed counts as success, and the check state of its row is left as it
    // is.
    if (knownBars.contains(bar))
        return true;
    QStandardItem *root = invisibleRootItem();
    if (!channel->useSwitch) {
        const QString number = lookUpIntChannel(channel->intChannelId);
        // A failed look-up, or a second row for the same interrogator channel id, refuses the bar.
        // knownBars stays unchanged, so a later add can try again.
        if (number.isEmpty() || plottableChildWithId(root, channel->intChannelId))
            return false;
        placeChannelItem(root, number, channel->intChannelId, bar, true, state);
        return true;
    }
    const SwitchData data = lookUpSwitch(channel->switchId, channel->switchChannelId);
    if (data.intChannelId == 0)
        return false;
    // The interrogator and switch levels are shared, so two channels of one switch land under the
    // same switch row.
    QStandardItem *intChannel = childOrNew(this, root, data.intChannelId, data.intChannelNumber);
    QStandardItem *switchItem = childOrNew(this, intChannel, channel->switchId, data.switchName);
    if (plottableChildWithId(switchItem, channel->switchChannelId))
        return false;
    placeChannelItem(switchItem, data.switchChannelNumber, channel->switchChannelId, bar, false,
                     state);
    return true;
}

bool PlottableSensorsTreeModel::addAnonymousChannel(QCPBars *bar, const ChannelSensors *channel,
                                                    int number, bool state)
{
    Q_UNUSED(channel)
    if (knownBars.contains(bar))
        return true;
    QStandardItem *root = invisibleRootItem();
    // The number serves as both id and text: number 4 gives a root row "4" with id 4.
    if (plottableChildWithId(root, number))
        return false;
    placeChannelItem(root, QString::number(number), number, bar, true, state);
    return true;
}

bool PlottableSensorsTreeModel::addIndependentChannel(QCPBars *bar, const ChannelSensors *channel,
                                                      const QString &intChannelName,
                                                      const QString &switchName,
                                                      const QString &channelName, bool state)
{
    if (knownBars.contains(bar))
        return true;
    QStandardItem *root = invisibleRootItem();
    if (!channel->useSwitch) {
        if (plottableChildWithId(root, channel->intChannelId))
            return false;
        placeChannelItem(root, intChannelName, channel->intChannelId, bar, true, state);
        return true;
    }
    // The interrogator level is matched by the name handed in, not by id; a new row takes
    // channel->intChannelId as its id.
    QStandardItem *intChannel = plottableChildWithText(root, intChannelName);
    if (!intChannel)
        intChannel = addIdItem(root, intChannelName, channel->intChannelId);
    QStandardItem *switchItem = childOrNew(this, intChannel, channel->switchId, switchName);
    if (plottableChildWithId(switchItem, channel->switchChannelId))
        return false;
    placeChannelItem(switchItem, channelName, channel->switchChannelId, bar, false, state);
    return true;
}

void PlottableSensorsTreeModel::placeChannelItem(QStandardItem *parent, const QString &text, int id,
                                                 QCPBars *bar, bool interrogatorChannel, bool state)
{
    // addBarIdItem leaves the row unchecked, so the requested state is set right after. A null bar
    // gets no colour but is still recorded in knownBars.
    BarIdItem *item = addBarIdItem(parent, text, id, bar, interrogatorChannel);
    item->setCheckState(checkState(state));
    if (bar)
        item->setForeground(QBrush(bar->pen().color(), Qt::SolidPattern));
    knownBars.insert(bar);
}

void PlottableSensorsTreeModel::removeBar(QCPBars *bar)
{
    knownBars.remove(bar);
    QStandardItem *item = findBarItem(bar, invisibleRootItem());
    while (item) {
        QStandardItem *parent = item->parent() ? item->parent() : invisibleRootItem();
        parent->removeRow(item->row());
        item = parent != invisibleRootItem() && parent->rowCount() == 0 ? parent : nullptr;
    }
}

BarIdItem *PlottableSensorsTreeModel::addBarIdItem(QStandardItem *parent, const QString &text,
                                                   int id, QCPBars *bar, bool interrogatorChannel)
{
    auto *item = new BarIdItem(text, id, bar, interrogatorChannel);
    item->setCheckState(Qt::Unchecked);
    parent->appendRow(item);
    return item;
}

BarSensorItem *PlottableSensorsTreeModel::addBarSensorItem(QStandardItem *parent,
                                                           const QString &text, int sensorId,
                                                           int switchId, int channel, QCPBars *bar)
{
    auto *item = new BarSensorItem(text, sensorId, switchId, channel, bar);
    parent->appendRow(item);
    return item;
}

BarInterroSensorItem *PlottableSensorsTreeModel::addBarSensorToInterrogator(
        QStandardItem *parent, const QString &text, int sensorId, int channel, QCPBars *bar)
{
    auto *item = new BarInterroSensorItem(text, sensorId, channel, bar);
    parent->appendRow(item);
    return item;
}

QStandardItem *PlottableSensorsTreeModel::findBarItem(QCPBars *bar, QStandardItem *item) const
{
    // The type test keeps a null bar from matching the root or a level row, whose barOfItem is
    // also null.
    if (barOfItem(item) == bar
        && (item->type() == BarIdItem::Type || isBarSensorItemType(item->type())))
        return item;
    for (int row = 0; row < item->rowCount(); ++row) {
        if (QStandardItem *found = findBarItem(bar, item->child(row)))
            return found;
    }
    return nullptr;
}

void PlottableSensorsTreeModel::clear()
{
    // knownBars is emptied so the same bar sets can be added again, and the header is set again as
    // in the constructor.
    knownBars.clear();
    SensorsTreeModel::clear();
    setHeaders(tr("Interrogator -> Switch -> Channel"));
}

void PlottableSensorsTreeModel::barChecked(QCPBars *_bar, bool _state)
{
    // Only the first row of the bar, found depth first, is changed.
    if (QStandardItem *item = findBarItem(_bar, invisibleRootItem()))
        item->setCheckState(checkState(_state));
}

void PlottableSensorsTreeModel::allBarChecked(bool _state, QSet<int> &sensorIds,
                                              QSet<int> &intChannelIds, QSet<int> &switchChannelIds)
{
    checkAllBarItem(invisibleRootItem(), _state, sensorIds, intChannelIds, switchChannelIds);
}
