/*
 * Shows the bar channels in a tree view over a PlottableSensorsTreeModel and keeps the ids of the
 * checked channels outside the model. Each add first asks isChecked for the channel's remembered
 * state, hands that state to the model for a new item, and then announces it through barChecked.
 * Clicks on the tree update the id sets and announce the state again. The model's log and error
 * messages are passed on unchanged.
 */
#include "views/plottablesensorstree.h"

#include "app/channelsensors.h"
#include "views/plottablesensorstreemodel.h"

#include <QHBoxLayout>
#include <QTreeView>

// The view and the model take this widget as their parent, so both are deleted with it.
PlottableSensorsTree::PlottableSensorsTree(QWidget *parent)
    : QWidget(parent)
    , view(new QTreeView(this))
    , model(new PlottableSensorsTreeModel(this))
{
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(view);
    view->setModel(model);
    view->setAllColumnsShowFocus(true);
    connect(view, &QTreeView::clicked, this, &PlottableSensorsTree::onTreeClicked);
    connect(model, &PlottableSensorsTreeModel::errorMessage, this,
            &PlottableSensorsTree::errorMessage);
    connect(model, &PlottableSensorsTreeModel::logMessage, this, &PlottableSensorsTree::logMessage);
}

PlottableSensorsTree::~PlottableSensorsTree() = default;

// A switch channel is looked up by its switch channel id and any other channel by its interrogator
// channel id. For example, with useSwitch false and intChannelId 3, the answer is whether 3 is in
// checkedIntChannels.
bool PlottableSensorsTree::isChecked(const ChannelSensors *channel) const
{
    if (channel->useSwitch)
        return checkedSwitchChannels.contains(channel->switchChannelId);
    return checkedIntChannels.contains(channel->intChannelId);
}

bool PlottableSensorsTree::addChannel(QCPBars *bar, const ChannelSensors *channel)
{
    // The state is read before the add and announced even when the model refuses the channel or
    // already holds the bar, so the plot follows the remembered state in every case.
    const bool state = isChecked(channel);
    const bool added = model->addChannel(bar, channel, state);
    emit barChecked(bar, state);
    return added;
}

bool PlottableSensorsTree::addAnonymousChannel(QCPBars *bar, const ChannelSensors *channel,
                                               int number)
{
    const bool state = isChecked(channel);
    const bool added = model->addAnonymousChannel(bar, channel, number, state);
    emit barChecked(bar, state);
    return added;
}

bool PlottableSensorsTree::addIndependentChannel(QCPBars *bar, const ChannelSensors *channel,
                                                 const QString &intChannelName,
                                                 const QString &switchName,
                                                 const QString &channelName)
{
    const bool state = isChecked(channel);
    const bool added = model->addIndependentChannel(bar, channel, intChannelName, switchName,
                                                    channelName, state);
    emit barChecked(bar, state);
    return added;
}

void PlottableSensorsTree::removeBar(QCPBars *bar)
{
    model->removeBar(bar);
}

void PlottableSensorsTree::setAllBarChecked(bool _state)
{
    // The model walks every item and writes the new state into both id sets in place, so channels
    // added later come back in this state.
    QSet<int> sensorIds;
    model->allBarChecked(_state, sensorIds, checkedIntChannels, checkedSwitchChannels);
    emit allBarChecked(_state);
}

void PlottableSensorsTree::setBarChecked(QCPBars *_bar, bool _state)
{
    // Only the item's check mark changes here; the id sets are left as they are.
    model->barChecked(_bar, _state);
    emit barChecked(_bar, _state);
}

void PlottableSensorsTree::expandAll(bool _expand)
{
    if (_expand)
        view->expandAll();
    else
        view->collapseAll();
}

void PlottableSensorsTree::clear()
{
    model->clear();
}

// A click anywhere on an item lands here, not only on its check box; the
// item's state then is unchanged and announcing it again is harmless.
void PlottableSensorsTree::onTreeClicked(QModelIndex _index)
{
    if (!_index.isValid())
        return;
    QStandardItem *item = model->itemFromIndex(_index);
    if (!item)
        return;
    const bool checked = item->checkState() == Qt::Checked;
    // Sensor items only announce their state. Channel items also record it, in the set that their
    // interrogatorChannel flag picks: a BarIdItem with id 5 and the flag false goes into or out of
    // checkedSwitchChannels.
    if (isBarSensorItemType(item->type())) {
        emit barChecked(static_cast<BarSensorItem *>(item)->bar, checked);
    } else if (item->type() == BarIdItem::Type) {
        auto *barItem = static_cast<BarIdItem *>(item);
        QSet<int> &ids = barItem->interrogatorChannel ? checkedIntChannels : checkedSwitchChannels;
        if (checked)
            ids.insert(barItem->id);
        else
            ids.remove(barItem->id);
        emit barChecked(barItem->bar, checked);
    }
}

QString PlottableSensorsTree::getInterrogatorChannelNumber(int _id_channel)
{
    return model->getInterrogatorChannelNumber(_id_channel);
}

QPair<QString, QString> PlottableSensorsTree::getSwitchAndChannelNames(int _id_switch,
                                                                       int _id_channel)
{
    return model->getSwitchAndChannelNames(_id_switch, _id_channel);
}
