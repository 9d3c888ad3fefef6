/*
 * Wraps GraphSensorsTreeModel in a tree view and adds a memory of the operator's checks: two id
 * sets, one for interrogator channels and one for switch channels. These sets decide the starting
 * check state of each spectrum trace added later. Clicks on curve items update the sets and emit
 * graphChecked, and setAllGraphChecked rebuilds the sets from the model. The other methods pass
 * straight through to the model, whose log and error signals are relayed through this widget.
 */
#include "views/graphsensorstree.h"

#include "app/channelsensors.h"
#include "views/graphsensorstreemodel.h"

#include <QHBoxLayout>
#include <QTreeView>

GraphSensorsTree::GraphSensorsTree(QWidget *parent)
    : QWidget(parent)
    , view(new QTreeView(this))
    , model(new GraphSensorsTreeModel(this))
{
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(view);
    view->setModel(model);
    view->setAllColumnsShowFocus(true);
    connect(view, &QTreeView::clicked, this, &GraphSensorsTree::onTreeClicked);
    connect(model, &GraphSensorsTreeModel::errorMessage, this, &GraphSensorsTree::errorMessage);
    connect(model, &GraphSensorsTreeModel::logMessage, this, &GraphSensorsTree::logMessage);
}

GraphSensorsTree::~GraphSensorsTree() = default;

bool GraphSensorsTree::isChecked(const ChannelSensors *channel) const
{
    // A switched channel is looked up by its switch channel id in one set, any other by its
    // interrogator channel id in the other. Keeping two sets lets the same number exist as both
    // kinds of channel.
    if (channel->useSwitch)
        return checkedSwitchChannels.contains(channel->switchChannelId);
    return checkedIntChannels.contains(channel->intChannelId);
}

QVector<int> GraphSensorsTree::getCheckedSensors() const
{
    return model->getCheckedSensors();
}

void GraphSensorsTree::addSensor(QCPGraph *graph, SensorData *record, bool checked)
{
    model->addSensor(graph, record, checked);
}

bool GraphSensorsTree::addTrace(QCPGraph *graph, ChannelSensors *spectrum)
{
    // Read before the item exists, so the new item starts in the state the operator last gave that
    // channel.
    const bool checked = isChecked(spectrum);
    const QPair<bool, bool> result = model->addTrace(graph, spectrum, checked);
    // The plot learns the visibility of a newly listed curve. A curve whose spectrum was only
    // replaced keeps its item and its state, so nothing is sent.
    if (result.first)
        emit graphChecked(graph, checked);
    return result.second;
}

void GraphSensorsTree::addAnonymousTrace(QCPGraph *graph, ChannelSensors *spectrum, int number,
                                         QString name)
{
    const bool checked = isChecked(spectrum);
    model->addAnonymousTrace(graph, spectrum, number, name, checked);
    // Sent whether or not the model made an item; a refreshed or refused trace still reports the
    // remembered state.
    emit graphChecked(graph, checked);
}

void GraphSensorsTree::addIndependentTrace(QCPGraph *graph, ChannelSensors *spectrum,
                                           const QString &intChannelName, const QString &switchName,
                                           const QString &switchChannelName)
{
    const bool checked = isChecked(spectrum);
    model->addIndependentTrace(graph, spectrum, intChannelName, switchName, switchChannelName,
                               checked);
    emit graphChecked(graph, checked);
}

void GraphSensorsTree::clear()
{
    model->clear();
}

void GraphSensorsTree::setGraphChecked(QCPGraph *_graph, bool _checked)
{
    model->graphChecked(_graph, _checked);
}

void GraphSensorsTree::setAllGraphChecked(bool _checked)
{
    model->allGraphChecked(_checked);
    // Both sets are emptied and then refilled from the checked spectrum items now in the tree.
    // After unchecking all they stay empty. After checking all they hold every listed spectrum
    // channel, and channels remembered earlier but no longer listed are dropped.
    checkedIntChannels.clear();
    checkedSwitchChannels.clear();
    model->getCheckedChannels(checkedIntChannels, checkedSwitchChannels);
}

QString GraphSensorsTree::getInterrogatorChannelNumber(int _id_channel)
{
    return model->getInterrogatorChannelNumber(_id_channel);
}

QPair<QString, QString> GraphSensorsTree::getSwitchAndChannelNames(int _id_switch, int _id_channel)
{
    return model->getSwitchAndChannelNames(_id_switch, _id_channel);
}

void GraphSensorsTree::onTreeClicked(QModelIndex _index)
{
    if (!_index.isValid())
        return;
    QStandardItem *item = model->itemFromIndex(_index);
    // Channel and switch header rows are not curve items and are ignored.
    if (!item || !isGraphItemType(item->type()))
        return;
    const bool checked = item->checkState() == Qt::Checked;
    // Only spectrum items update the remembered sets; checks on sensor curves are reported but not
    // remembered.
    if (item->type() == GraphIdItem::Type) {
        auto *graphItem = static_cast<GraphIdItem *>(item);
        // The item's interrogatorChannel flag picks the set. Anonymous spectra carry true, so
        // their numbers go into the interrogator set.
        QSet<int> &set
                = graphItem->interrogatorChannel ? checkedIntChannels : checkedSwitchChannels;
        if (checked)
            set.insert(graphItem->id);
        else
            set.remove(graphItem->id);
    }
    emit graphChecked(graphOfItem(item), checked);
}
