/*
 * Builds a checkable tree of scanned sensors. setSensors() numbers the sensors, then looks up each
 * one's channel numbers and switch name in the database and keeps them as placement records. It
 * then walks the list again to find or create the channel, switch and switch-channel nodes and to
 * add or update each sensor's row. The name and number getters read only these placement records,
 * so the records must exist before the tree walk. selectedSensors() maps each checked leaf back to
 * its stored sensor by id.
 */
#include "autoscan/scannedsensorstreemodel.h"

#include <QBrush>
#include <QFont>
#include <QSqlQuery>

namespace {

// The weight given to a new sensor's name; on Qt's 0 to 99 weight scale 75 is bold.
constexpr int scannedTreeBoldWeight = 75;

// The first column of the first row of a statement with bound values, or
// an invalid value when it fails or yields no row.
QVariant firstValue(const QSqlDatabase &database, const QString &sql, const QVariantList &values)
{
    QSqlQuery query(database);
    // Forward only, since just the first row is ever read.
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        return {};
    // Values bind by position, in list order, to the ? marks of the statement.
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec() || !query.next())
        return {};
    return query.value(0);
}

} // namespace

ScannedSensorsTreeModel::ScannedSensorsTreeModel(QObject *parent)
    : SensorsTreeModel(-1, parent, true)
{
    setHeaders(QStringList{tr("Interro -> Switch -> Chan"), tr("Wavelength"), tr("Power")});
}

ConfigSensor ScannedSensorsTreeModel::place(const SensorDef &sensor) const
{
    ConfigSensor placement;
    placement.sensorId = sensor.sensorId;
    placement.useSwitch = sensor.useSwitch;
    placement.intChannelId = sensor.intChannelId;
    placement.switchId = sensor.switchId;
    placement.switchChannelId = sensor.switchChannelId;
    // The default name comes from the running number, e.g. sensorId 3 gives "S3".
    placement.name = QStringLiteral("S%1").arg(sensor.sensorId);
    placement.switchName = tr("Unknown switch");
    // Writes a looked-up value only when it is valid, converted to the field's own type. A missing
    // row or a failed query therefore keeps the value set before, such as "Unknown switch".
    const auto take = [](const QVariant &value, auto &field) {
        if (value.isValid())
            field = value.value<std::decay_t<decltype(field)>>();
    };
    // A sensor without a switch needs only its interrogator channel's number, and its switch
    // fields stay as copied.
    if (!sensor.useSwitch) {
        take(firstValue(database,
                        QStringLiteral("SELECT number FROM intchannels WHERE idchannel = ?"),
                        {sensor.intChannelId}),
             placement.intChannelNumber);
        return placement;
    }
    // Behind a switch, the interrogator channel is the one the switch hangs on, found through
    // switches.fk_intchannel.
    take(firstValue(database,
                    QStringLiteral("SELECT intchannels.number FROM intchannels INNER JOIN switches "
                                   "ON intchannels.idchannel = switches.fk_intchannel "
                                   "WHERE switches.idswitch = ?"),
                    {sensor.switchId}),
         placement.intChannelNumber);
    take(firstValue(database,
                    QStringLiteral(
                            "SELECT number FROM channels WHERE fk_switch = ? AND idchannel = ?"),
                    {sensor.switchId, sensor.switchChannelId}),
         placement.switchChannelNumber);
    take(firstValue(database, QStringLiteral("SELECT name FROM switches WHERE idswitch = ?"),
                    {sensor.switchId}),
         placement.switchName);
    return placement;
}

void ScannedSensorsTreeModel::setSensors(QVector<SensorDef> sensors)
{
    sensorList = std::move(sensors);
    placements.clear();
    // Ids are reassigned before placing, so the records and items key on 1..n: a list of three
    // gets ids 1, 2 and 3 whatever they held before.
    for (int i = 0; i < sensorList.size(); ++i)
        sensorList[i].sensorId = i + 1;
    // All placements are built before the tree walk, because the name and number getters used
    // below search them.
    for (const SensorDef &sensor : qAsConst(sensorList))
        placements.append(place(sensor));

    // The walk runs over a copy, so addDataItem, which takes a non-const reference, cannot alter
    // sensorList.
    SensorDefVector copy = sensorList;
    for (SensorDef &sensor : copy) {
        const QString name = getSensorName(sensor.sensorId);
        // Channel nodes are keyed by channel id. The text shown is the number from the first
        // placement of that channel, or an empty string.
        QStandardItem *channel
                = node(invisibleRootItem(), getInterrogatorChannelNumber(sensor.intChannelId),
                       sensor.intChannelId);
        if (!sensor.useSwitch) {
            addDataItem(channel, name, sensor);
            continue;
        }
        const QPair<QString, QString> names
                = getSwitchAndChannelNames(sensor.switchId, sensor.switchChannelId);
        // Switch and switch-channel nodes are reused by id within their parent, so sensors on the
        // same switch channel share one node.
        QStandardItem *switchNode = node(channel, names.first, sensor.switchId);
        addDataItem(node(switchNode, names.second, sensor.switchChannelId), name, sensor);
    }
}

QStandardItem *ScannedSensorsTreeModel::node(QStandardItem *parent, const QString &text, int id)
{
    // Only children that cast to IdItem are compared, and only by id. A reused node therefore
    // keeps the text it was created with.
    for (int row = 0; row < parent->rowCount(); ++row) {
        auto *child = dynamic_cast<IdItem *>(parent->child(row));
        if (child && child->id == id)
            return child;
    }
    return addIdItem(parent, text, id);
}

QString ScannedSensorsTreeModel::getInterrogatorChannelNumber(int intChannelId) const
{
    for (const ConfigSensor &placement : placements) {
        if (placement.intChannelId == intChannelId)
            return QString::number(placement.intChannelNumber);
    }
    return {};
}

QPair<QString, QString> ScannedSensorsTreeModel::getSwitchAndChannelNames(int,
                                                                          int switchChannelId) const
{
    for (const ConfigSensor &placement : placements) {
        if (placement.switchChannelId == switchChannelId)
            return {placement.switchName, QString::number(placement.switchChannelNumber)};
    }
    return {};
}

QString ScannedSensorsTreeModel::getSensorName(int sensorId) const
{
    for (const ConfigSensor &placement : placements) {
        if (placement.sensorId == sensorId)
            return placement.name;
    }
    return {};
}

int ScannedSensorsTreeModel::findChildItem(QStandardItem *parent, const QString &name,
                                           SensorDef &sensor)
{
    for (int row = 0; row < parent->rowCount(); ++row) {
        const QStandardItem *child = parent->child(row);
        // A row matches by its displayed name first. A switch sensor then needs a SensorItem with
        // the same switch and switch channel, and a direct one needs an InterroSensorItem with the
        // same interrogator channel.
        if (!child || child->text() != name)
            continue;
        if (sensor.useSwitch) {
            if (child->type() == SensorItem::Type) {
                const auto *item = static_cast<const SensorItem *>(child);
                if (item->switchId == sensor.switchId && item->channel == sensor.switchChannelId)
                    return row;
            }
        } else if (child->type() == InterroSensorItem::Type
                   && static_cast<const InterroSensorItem *>(child)->channel
                           == sensor.intChannelId) {
            return row;
        }
    }
    return -1;
}

void ScannedSensorsTreeModel::addDataItem(QStandardItem *parent, const QString &name,
                                          SensorDef &sensor)
{
    // Formatted once for both paths: wavelength 1550.1234 shows as "1550.12" and power -12.34 as
    // "-12.3".
    const QString wavelength = QString::number(sensor.wavelength, 'f', 2);
    const QString power = QString::number(sensor.power, 'f', 1);
    const int row = findChildItem(parent, name, sensor);
    // An existing row of this sensor gets only its value cells rewritten. Columns 1 and 2 are the
    // wavelength and power cells appended below.
    if (row >= 0) {
        parent->child(row, 1)->setText(wavelength);
        parent->child(row, 2)->setText(power);
        return;
    }

    // The item kind follows useSwitch, matching the type findChildItem looks for on a later call.
    SensorItem *item = sensor.useSwitch
            ? new SensorItem(name, sensor.sensorId, sensor.switchId, sensor.switchChannelId)
            : new InterroSensorItem(name, sensor.sensorId, sensor.intChannelId);
    item->setCheckable(true);
    item->setCheckState(Qt::Unchecked);
    // The explicit flags leave out editing, so the name can be checked in the view but not
    // renamed.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    QFont font = item->font();
    font.setWeight(scannedTreeBoldWeight);
    item->setFont(font);
    item->setForeground(QBrush(Qt::darkRed));
    auto *wavelengthItem = new ScannedSensorItem(wavelength);
    auto *powerItem = new ScannedSensorItem(power);
    for (QStandardItem *cell :
         {static_cast<QStandardItem *>(wavelengthItem), static_cast<QStandardItem *>(powerItem)})
        cell->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    parent->appendRow({item, wavelengthItem, powerItem});
}

void ScannedSensorsTreeModel::selectAll()
{
    setCheckStateAll(invisibleRootItem(), Qt::Checked);
}

void ScannedSensorsTreeModel::unselectAll()
{
    setCheckStateAll(invisibleRootItem(), Qt::Unchecked);
}

void ScannedSensorsTreeModel::setCheckStateAll(QStandardItem *_root, Qt::CheckState _state)
{
    // Only items whose type isSensorItemType accepts get the state; channel and switch nodes are
    // only recursed through.
    if (isSensorItemType(_root->type()))
        _root->setCheckState(_state);
    for (int row = 0; row < _root->rowCount(); ++row) {
        if (QStandardItem *child = _root->child(row))
            setCheckStateAll(child, _state);
    }
}

SensorDefVector ScannedSensorsTreeModel::selectedSensors() const
{
    SensorDefVector selected;
    findSelected(invisibleRootItem(), selected);
    return selected;
}

void ScannedSensorsTreeModel::findSelected(QStandardItem *item, QVector<SensorDef> &out) const
{
    // Only leaves are examined. A node with children is recursed into but is never taken itself.
    if (item->hasChildren()) {
        for (int row = 0; row < item->rowCount(); ++row) {
            if (QStandardItem *child = item->child(row))
                findSelected(child, out);
        }
        return;
    }
    const QVariant state = item->data(Qt::CheckStateRole);
    const auto *sensorItem = dynamic_cast<const IdItem *>(item);
    // A leaf is taken when its check state is valid and Checked and it is an IdItem.
    if (!state.isValid() || state.toInt() != Qt::Checked || !sensorItem)
        return;
    const int id = sensorItem->id;
    // The id is the running number set in setSensors. The first match is copied with sensorId -1
    // and ends the search.
    for (const SensorDef &sensor : sensorList) {
        if (sensor.sensorId == id) {
            SensorDef copy = sensor;
            copy.sensorId = -1;
            out.append(copy);
            return;
        }
    }
}
