/*
 * Builds and queries the graph tree. Each add operation puts a checkable curve item under channel,
 * switch and switch-channel header items, creating headers when needed and reusing any with the
 * same id. It also records the curve's source in sensorTable or traceTable. Sensor curves are
 * completed from the sensors table first. Spectrum traces are keyed by curve, so a second add for
 * the same curve only swaps its spectrum pointer. findGraphItem and the free functions walk the
 * items recursively to read or change check states, names and colours afterwards. clear() empties
 * both tables before the rows.
 */
#include "views/graphsensorstreemodel.h"

#include "app/channelsensors.h"
#include "views/sensordata.h"

#include <qcustomplot.h>

#include <QSqlError>
#include <QSqlQuery>

namespace {

// Appended to the database error text that addSensor logs.
const char *const sensorLogSuffix = " [Amplitude-Time Widget].";

// Looks only at direct children, and only at those that are IdItem. The first match in row order
// wins.
QStandardItem *graphChildWithId(QStandardItem *parent, int id)
{
    for (int row = 0; row < parent->rowCount(); ++row) {
        auto *item = dynamic_cast<IdItem *>(parent->child(row));
        if (item && item->id == id)
            return item;
    }
    return nullptr;
}

// Matches the display text of any direct child, whatever its type.
QStandardItem *graphChildWithText(QStandardItem *parent, const QString &text)
{
    for (int row = 0; row < parent->rowCount(); ++row) {
        QStandardItem *item = parent->child(row);
        if (item && item->text() == text)
            return item;
    }
    return nullptr;
}

bool isCheckedGraphItem(const QStandardItem *item)
{
    return item->checkState() == Qt::Checked;
}

} // namespace

// A matching item with empty text counts as not found, so the search goes on through later rows.
QString getSensorItemName(QStandardItem *item, int id)
{
    if (isGraphSensorItemType(item->type()) && static_cast<IdItem *>(item)->id == id)
        return item->text();
    for (int row = 0; row < item->rowCount(); ++row) {
        const QString name = getSensorItemName(item->child(row), id);
        if (!name.isEmpty())
            return name;
    }
    return QString();
}

void checkAllGraphItem(QStandardItem *item, bool checked)
{
    // Header items keep their state, but the recursion still goes through them to reach the curves
    // below.
    if (isGraphItemType(item->type()))
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    for (int row = 0; row < item->rowCount(); ++row)
        checkAllGraphItem(item->child(row), checked);
}

void findCheckedChannels(QStandardItem *item, QSet<int> &intChannels, QSet<int> &switchChannels)
{
    // Only spectrum items are collected; checked sensor curves never enter either set.
    if (item->type() == GraphIdItem::Type && isCheckedGraphItem(item)) {
        auto *graphItem = static_cast<GraphIdItem *>(item);
        (graphItem->interrogatorChannel ? intChannels : switchChannels).insert(graphItem->id);
    }
    for (int row = 0; row < item->rowCount(); ++row)
        findCheckedChannels(item->child(row), intChannels, switchChannels);
}

void findCheckedSensor(QStandardItem *item, QVector<int> &ids)
{
    if (isGraphSensorItemType(item->type()) && isCheckedGraphItem(item))
        ids.append(static_cast<IdItem *>(item)->id);
    for (int row = 0; row < item->rowCount(); ++row)
        findCheckedSensor(item->child(row), ids);
}

GraphSensorsTreeModel::GraphSensorsTreeModel(QObject *parent)
    : SensorsTreeModel(-1, parent, true)
{
    setHeaders(tr("Interrogator"));
}

GraphSensorsTreeModel::~GraphSensorsTreeModel() = default;

void GraphSensorsTreeModel::clear()
{
    // The tables go first, so that afterwards refreshTrace finds no curve and every trace add
    // builds a fresh item.
    sensorTable.clear();
    traceTable.clear();
    SensorsTreeModel::clear();
}

QStandardItem *GraphSensorsTreeModel::findGraphItem(QCPGraph *graph, QStandardItem *start) const
{
    // A null start yields null, which makes the recursive call on each child safe to chain.
    if (!start)
        return nullptr;
    // Pre-order, so when the same curve were listed twice the item found first in row order would
    // be used.
    if (isGraphItemType(start->type()) && graphOfItem(start) == graph)
        return start;
    for (int row = 0; row < start->rowCount(); ++row) {
        if (QStandardItem *found = findGraphItem(graph, start->child(row)))
            return found;
    }
    return nullptr;
}

QString GraphSensorsTreeModel::getGraphSensorName(int sensorId) const
{
    return getSensorItemName(invisibleRootItem(), sensorId);
}

void GraphSensorsTreeModel::getCheckedChannels(QSet<int> &intChannels, QSet<int> &switchChannels)
{
    findCheckedChannels(invisibleRootItem(), intChannels, switchChannels);
}

QVector<int> GraphSensorsTreeModel::getCheckedSensors() const
{
    QVector<int> ids;
    findCheckedSensor(invisibleRootItem(), ids);
    return ids;
}

void GraphSensorsTreeModel::addSensor(QCPGraph *graph, SensorData *record, bool checked)
{
    // For ids below 1 no query runs, and the fields the caller filled in are used as they are.
    if (record->sensorId >= 1) {
        QSqlQuery query(database);
        if (!query.exec(QStringLiteral("SELECT name, use_switch, fk_intchannel, fk_switch, "
                                       "fk_channel FROM sensors WHERE idsensor = %1")
                                .arg(record->sensorId))) {
            emit logMessage(query.lastError().text() + QLatin1String(sensorLogSuffix));
            return;
        }
        // No row means no such sensor. The record stays as it was and no item is added.
        if (!query.next()) {
            emit logMessage(QStringLiteral("Sensor cannot added [Amplitude-Time Widget]."));
            return;
        }
        record->name = query.value(0).toString();
        // Any non-zero use_switch counts as switched.
        record->useSwitch = query.value(1).toInt() != 0;
        record->intChannelId = query.value(2).toInt();
        record->switchId = query.value(3).toInt();
        record->switchChannelId = query.value(4).toInt();
    }

    QStandardItem *root = invisibleRootItem();
    QStandardItem *item = nullptr;
    if (record->useSwitch) {
        const SwitchData data = getSwitchDataFromDB(record->switchId, record->switchChannelId);
        // An interrogator channel id of 0 from the switch lookup is taken as not found. Nothing is
        // added and nothing is logged.
        if (data.intChannelId == 0)
            return;
        // Example: two sensors on switch 3, channel 5 share the same three header items; the
        // second only appends its own curve item under them.
        QStandardItem *channel = childOrNew(root, data.intChannelId, data.intChannelNumber);
        QStandardItem *switchItem = childOrNew(channel, record->switchId, data.switchName);
        QStandardItem *position
                = childOrNew(switchItem, record->switchChannelId, data.switchChannelNumber);
        item = addGraphSensorItem(position, record->name, record->sensorId, record->switchId,
                                  record->switchChannelId, graph);
    } else {
        const QString number = getIntChannelNumberFromDB(record->intChannelId);
        // An unknown interrogator channel gives an empty number, and the sensor is skipped without
        // logging.
        if (number.isEmpty())
            return;
        QStandardItem *channel = childOrNew(root, record->intChannelId, number);
        item = addGraphSensorToInterrogator(channel, record->name, record->sensorId,
                                            record->intChannelId, graph);
    }
    placeCurveItem(item, graph, checked);
    // QMap insert replaces any record stored earlier for the same curve.
    sensorTable.insert(graph, record);
}

QPair<bool, bool> GraphSensorsTreeModel::addTrace(QCPGraph *graph, ChannelSensors *spectrum,
                                                  bool checked)
{
    // A curve listed before returns (false, true): no item is made, but the curve counts as
    // listed.
    if (refreshTrace(graph, spectrum))
        return {false, true};
    QStandardItem *root = invisibleRootItem();
    QStandardItem *item = nullptr;
    if (!spectrum->useSwitch) {
        const QString number = getIntChannelNumberFromDB(spectrum->intChannelId);
        // Any root child with this id refuses the trace, including a channel header made earlier
        // for sensors. Example: with sensors already under channel 2, a spectrum on channel 2
        // returns (false, false).
        if (number.isEmpty() || graphChildWithId(root, spectrum->intChannelId))
            return {false, false};
        // The spectrum item is itself the root-level channel row, flagged as an interrogator
        // channel.
        item = addGraphIdItem(root, number, spectrum->intChannelId, graph, true);
    } else {
        const SwitchData data = getSwitchDataFromDB(spectrum->switchId, spectrum->switchChannelId);
        if (data.intChannelId == 0)
            return {false, false};
        QStandardItem *channel = childOrNew(root, data.intChannelId, data.intChannelNumber);
        QStandardItem *switchItem = childOrNew(channel, spectrum->switchId, data.switchName);
        // A second spectrum for the same switch channel under this switch is refused.
        if (graphChildWithId(switchItem, spectrum->switchChannelId))
            return {false, false};
        // The false flag files this item's id under switch channels when checked.
        item = addGraphIdItem(switchItem, data.switchChannelNumber, spectrum->switchChannelId,
                              graph, false);
    }
    placeCurveItem(item, graph, checked);
    traceTable.insert(graph, spectrum);
    return {true, true};
}

void GraphSensorsTreeModel::addAnonymousTrace(QCPGraph *graph, ChannelSensors *spectrum, int number,
                                              const QString &name, bool checked)
{
    // The number serves as a root-level id and shares that space with interrogator channel ids. A
    // collision with either refuses the trace silently.
    if (refreshTrace(graph, spectrum) || graphChildWithId(invisibleRootItem(), number))
        return;
    placeCurveItem(addGraphIdItem(invisibleRootItem(), name, number, graph, true), graph, checked);
    traceTable.insert(graph, spectrum);
}

void GraphSensorsTreeModel::addIndependentTrace(QCPGraph *graph, ChannelSensors *spectrum,
                                                const QString &intChannelName,
                                                const QString &switchName,
                                                const QString &switchChannelName, bool checked)
{
    if (refreshTrace(graph, spectrum))
        return;
    QStandardItem *root = invisibleRootItem();
    QStandardItem *item = nullptr;
    if (!spectrum->useSwitch) {
        if (graphChildWithId(root, spectrum->intChannelId))
            return;
        item = addGraphIdItem(root, intChannelName, spectrum->intChannelId, graph, true);
    } else {
        // Unlike the other paths, the channel header is matched by its text. If none exists, one
        // is created with the spectrum's interrogator channel id.
        QStandardItem *channel = graphChildWithText(root, intChannelName);
        if (!channel)
            channel = addIdItem(root, intChannelName, spectrum->intChannelId);
        QStandardItem *switchItem = childOrNew(channel, spectrum->switchId, switchName);
        if (graphChildWithId(switchItem, spectrum->switchChannelId))
            return;
        item = addGraphIdItem(switchItem, switchChannelName, spectrum->switchChannelId, graph,
                              false);
    }
    placeCurveItem(item, graph, checked);
    traceTable.insert(graph, spectrum);
}

GraphIdItem *GraphSensorsTreeModel::addGraphIdItem(QStandardItem *parent, const QString &text,
                                                   int id, QCPGraph *graph,
                                                   bool interrogatorChannel)
{
    auto *item = new GraphIdItem(text, id, graph, interrogatorChannel);
    // appendRow hands ownership of the item to the parent row, and so to the model.
    parent->appendRow(item);
    return item;
}

GraphSensorItem *GraphSensorsTreeModel::addGraphSensorItem(QStandardItem *parent,
                                                           const QString &text, int sensorId,
                                                           int switchId, int channelId,
                                                           QCPGraph *graph)
{
    auto *item = new GraphSensorItem(text, sensorId, switchId, channelId, graph);
    parent->appendRow(item);
    return item;
}

GraphInterroSensorItem *GraphSensorsTreeModel::addGraphSensorToInterrogator(
        QStandardItem *parent, const QString &text, int sensorId, int intChannelId, QCPGraph *graph)
{
    auto *item = new GraphInterroSensorItem(text, sensorId, intChannelId, graph);
    parent->appendRow(item);
    return item;
}

void GraphSensorsTreeModel::graphChecked(QCPGraph *_graph, bool _checked)
{
    if (QStandardItem *item = findGraphItem(_graph, invisibleRootItem()))
        item->setCheckState(_checked ? Qt::Checked : Qt::Unchecked);
}

void GraphSensorsTreeModel::allGraphChecked(bool _checked)
{
    checkAllGraphItem(invisibleRootItem(), _checked);
}

void GraphSensorsTreeModel::setGraphColor(QCPGraph *_graph, QColor _color)
{
    if (QStandardItem *item = findGraphItem(_graph, invisibleRootItem()))
        item->setForeground(QBrush(_color, Qt::SolidPattern));
}

QStandardItem *GraphSensorsTreeModel::childOrNew(QStandardItem *parent, int id, const QString &text)
{
    // A reused item keeps its own text; `text` only names a new one.
    QStandardItem *item = graphChildWithId(parent, id);
    return item ? item : addIdItem(parent, text, id);
}

void GraphSensorsTreeModel::placeCurveItem(QStandardItem *item, QCPGraph *graph, bool checked)
{
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    // The colour is taken from the curve's pen once, when the item is added. Later changes must
    // come through setGraphColor.
    item->setForeground(QBrush(graph->pen().color(), Qt::SolidPattern));
}

bool GraphSensorsTreeModel::refreshTrace(QCPGraph *graph, ChannelSensors *spectrum)
{
    auto found = traceTable.find(graph);
    if (found == traceTable.end())
        return false;
    // Only the stored pointer changes; the item's text, colour and check state stay as they were.
    found.value() = spectrum;
    return true;
}
