/*
 * Builds and queries the sensor tree of one configuration version. load() runs one query for the
 * switches and direct sensors of the device's channels, then one query per switch for the sensors
 * behind it, and groups the rows into channel, switch, position and sensor items. The lookup
 * methods walk those items by id, while the ...FromDB methods ask the database directly. Every
 * failure goes to logMessage with the same suffix. When the model is checkable, getCheckedItems
 * collects the check marks that styleSensorItem gave the sensors.
 */
#include "config/sensorstreemodel.h"

#include <QBrush>
#include <QFont>
#include <QHash>
#include <QList>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Marked for translation here and translated with tr() at each use, so a header rebuilt after
// clear() follows the current language.
const char *const sensorTreeHeaderText
        = QT_TRANSLATE_NOOP("SensorsTreeModel", "Interrogator -> Switches -> Channels -> Sensors");
const QString errorSuffix = QStringLiteral(" [Sensor Tree Model].");
constexpr int sensorTreeBoldWeight = 75; // QFont::Bold

// One row per switch (type 1) and per sensor placed directly on a channel
// (type 2) of the version's device, by channel number.
const QString channelSql
        = QStringLiteral("SELECT b.idchannel, b.number, c.idswitch AS id, c.name, 1 AS type "
                         "FROM devices a, intchannels b, switches c "
                         "WHERE a.fk_version = ? AND b.fk_device = a.iddevice "
                         "AND c.fk_intchannel = b.idchannel AND c.fk_version = ? "
                         "UNION SELECT b.idchannel, b.number, c.idsensor AS id, c.name, 2 AS type "
                         "FROM devices a, intchannels b, sensors c "
                         "WHERE a.fk_version = ? AND b.fk_device = a.iddevice "
                         "AND c.fk_intchannel = b.idchannel AND c.use_switch = 0 ORDER BY 2");

// The sensors behind one switch, by position id.
const QString switchSensorsSql = QStringLiteral(
        "SELECT a.idsensor, a.name, a.fk_switch, a.fk_channel, b.number "
        "FROM sensors a, channels b WHERE a.fk_version = ? AND b.idchannel = a.fk_channel "
        "AND a.fk_switch = ? AND a.use_switch = 1 ORDER BY 4");

// Items of a type at or above IdItem's may still be subclass items that do not derive from IdItem;
// the dynamic_cast turns those into null, and lower types never reach it.
const IdItem *asIdItem(const QStandardItem *item)
{
    return item && item->type() >= IdItem::Type ? dynamic_cast<const IdItem *>(item) : nullptr;
}

// Only the direct children are searched, and the first match in row order wins.
const QStandardItem *childWithId(const QStandardItem *parent, int id)
{
    for (int row = 0; row < parent->rowCount(); ++row) {
        const IdItem *child = asIdItem(parent->child(row));
        if (child && child->id == id)
            return child;
    }
    return nullptr;
}

} // namespace

void getCheckedItems(QStandardItem *item, QVector<int> &ids)
{
    if (!item)
        return;
    // A sensor needs both the check-box flag and an integer check state. A sensor built while the
    // model was not checkable has the flag but no check state, so toInt reports false and the
    // sensor is skipped.
    if (isSensorItemType(item->type()) && item->flags().testFlag(Qt::ItemIsUserCheckable)) {
        bool isInt = false;
        const int state = item->data(Qt::CheckStateRole).toInt(&isInt);
        if (isInt && state == Qt::Checked)
            ids.append(static_cast<const SensorItem *>(item)->id);
    }
    for (int row = 0; row < item->rowCount(); ++row)
        getCheckedItems(item->child(row), ids);
}

SensorsTreeModel::SensorsTreeModel(int version, QObject *parent, bool checkable)
    : QStandardItemModel(parent)
    , database(QSqlDatabase::database())
    , checkable(checkable)
    , version(version)
{
    setHeaders(tr(sensorTreeHeaderText));
}

SensorsTreeModel::~SensorsTreeModel() = default;

void SensorsTreeModel::clear()
{
    QStandardItemModel::clear();
    setHeaders(tr(sensorTreeHeaderText));
}

QString SensorsTreeModel::getInterrogatorChannelNumber(int channelId) const
{
    // Top-level items are the channel items, so their text is the channel number that load() gave
    // them.
    const QStandardItem *item = childWithId(invisibleRootItem(), channelId);
    return item ? item->text() : QString();
}

QPair<QString, QString> SensorsTreeModel::getSwitchAndChannelNames(int switchId,
                                                                   int switchChannelId) const
{
    const QStandardItem *root = invisibleRootItem();
    for (int row = 0; row < root->rowCount(); ++row) {
        const QStandardItem *channelItem = root->child(row);
        if (!channelItem || !channelItem->hasChildren())
            continue;
        // Only the first child of a channel item is taken as its switch; a channel whose first
        // child is a direct sensor or a different switch is passed over.
        const IdItem *switchItem = asIdItem(channelItem->child(0));
        if (!switchItem || switchItem->id != switchId)
            continue;
        if (const QStandardItem *position = childWithId(switchItem, switchChannelId))
            return qMakePair(switchItem->text(), position->text());
    }
    return {};
}

QString SensorsTreeModel::getIntChannelNumberFromDB(int channelId)
{
    // Ids below 1 return empty without a query or a message.
    if (channelId < 1)
        return {};
    QSqlQuery query(database);
    const bool prepared
            = query.prepare(QStringLiteral("SELECT number FROM intchannels WHERE idchannel = ?"));
    query.addBindValue(channelId);
    if (!prepared || !query.exec()) {
        reportError(query.lastError().text());
        return {};
    }
    // A missing row is logged as a message, not as a query failure; the result is empty either
    // way.
    if (!query.next()) {
        emit logMessage(QStringLiteral("Interrogator channel number is not found") + errorSuffix);
        return {};
    }
    return query.value(0).toString();
}

SwitchData SensorsTreeModel::getSwitchDataFromDB(int switchId, int switchChannelId)
{
    QSqlQuery query(database);
    const bool prepared = query.prepare(QStringLiteral(
            "SELECT a.idswitch, a.name, b.idchannel AS ch_id, b.number AS ch_number, "
            "c.idchannel AS int_id, c.number AS int_number "
            "FROM switches a, channels b, intchannels c "
            "WHERE a.idswitch = ? AND b.idchannel = ? AND c.idchannel = a.fk_intchannel"));
    query.addBindValue(switchId);
    query.addBindValue(switchChannelId);
    // Returned unchanged, with intChannelId 0 and empty texts, when the query fails or finds no
    // row.
    SwitchData data;
    if (!prepared || !query.exec()) {
        reportError(query.lastError().text());
        return data;
    }
    if (!query.next()) {
        emit logMessage(QStringLiteral("Switch data is not data") + errorSuffix);
        return data;
    }
    data.switchChannelNumber = query.value(3).toString();
    data.switchName = query.value(1).toString();
    data.intChannelId = query.value(4).toInt();
    data.intChannelNumber = query.value(5).toString();
    return data;
}

QVector<int> SensorsTreeModel::getCheckabledIds() const
{
    QVector<int> ids;
    getCheckedItems(invisibleRootItem(), ids);
    return ids;
}

void SensorsTreeModel::setHeaders(const QString &label)
{
    setHorizontalHeaderLabels({label});
    QStandardItem *header = horizontalHeaderItem(0);
    QFont font = header->font();
    font.setWeight(sensorTreeBoldWeight);
    header->setFont(font);
}

void SensorsTreeModel::setHeaders(const QStringList &labels)
{
    setHorizontalHeaderLabels(labels);
    if (labels.isEmpty())
        return;
    // The first header's font is made bold and used for every header. Each header is centred and
    // then the last is set left, so {"A","B","C"} leaves A and B centred and C left, and a single
    // label ends left-aligned.
    QFont font = horizontalHeaderItem(0)->font();
    font.setWeight(sensorTreeBoldWeight);
    for (int column = 0; column < labels.size(); ++column) {
        QStandardItem *header = horizontalHeaderItem(column);
        header->setFont(font);
        header->setTextAlignment(Qt::AlignCenter);
    }
    horizontalHeaderItem(labels.size() - 1)->setTextAlignment(Qt::AlignLeft);
}

IdItem *SensorsTreeModel::addIdItem(QStandardItem *parent, const QString &text, int id)
{
    auto *item = new IdItem(text, id);
    parent->appendRow(item);
    return item;
}

SensorItem *SensorsTreeModel::addSensorItem(QStandardItem *parent, const QString &name, int id,
                                            int switchId, int channel)
{
    auto *item = new SensorItem(name, id, switchId, channel);
    // Styled before it is appended, so the insertion is not followed by a separate change
    // notification from the item.
    styleSensorItem(item);
    parent->appendRow(item);
    return item;
}

InterroSensorItem *SensorsTreeModel::addSensorToInterrogator(QStandardItem *parent,
                                                             const QString &name, int id,
                                                             int channelNumber)
{
    auto *item = new InterroSensorItem(name, id, channelNumber);
    styleSensorItem(item);
    parent->appendRow(item);
    return item;
}

void SensorsTreeModel::load()
{
    QSqlQuery channels(database);
    channels.setForwardOnly(true);
    const bool channelsPrepared = channels.prepare(channelSql);
    // channelSql has three placeholders, and each takes the version: the devices' fk_version in
    // both halves of the UNION and the switches' fk_version.
    for (int i = 0; i < 3; ++i)
        channels.addBindValue(version);
    if (!channelsPrepared || !channels.exec()) {
        reportError(channels.lastError().text());
        return;
    }
    QSqlQuery sensors(database);
    sensors.setForwardOnly(true);
    // A statement that does not prepare fails at the first switch, as its
    // run would.
    const bool sensorsPrepared = sensors.prepare(switchSensorsSql);

    // New channel items are filled while detached and inserted at the end:
    // one row insertion for the views per channel instead of one per item.
    QStandardItem *root = invisibleRootItem();
    QHash<int, QStandardItem *> channelItems;
    // Existing top-level items are reused, so a second load() without clear() adds to the channels
    // already shown. Walking from the last row down lets the first item with a given id win, as in
    // getInterrogatorChannelNumber.
    for (int row = root->rowCount() - 1; row >= 0; --row) {
        if (const IdItem *item = asIdItem(root->child(row)))
            channelItems.insert(item->id, root->child(row));
    }
    QList<QStandardItem *> newChannels;

    while (channels.next()) {
        const int channelId = channels.value(0).toInt();
        // A reference into the hash: operator[] inserts a null slot for an unseen channel, and the
        // new item is stored back through it.
        QStandardItem *&channelItem = channelItems[channelId];
        if (!channelItem) {
            channelItem = new IdItem(channels.value(1).toString(), channelId);
            newChannels.append(channelItem);
        }
        const int id = channels.value(2).toInt();
        const QString name = channels.value(3).toString();
        // Type 2 rows are direct sensors, and their channel field gets the channel number, not an
        // id. Example: the row (5, 2, 11, "S", 2) adds an InterroSensorItem "S" with id 11 and
        // channel 2 under the channel item "2" with id 5.
        if (channels.value(4).toInt() == 2) {
            addSensorToInterrogator(channelItem, name, id, channels.value(1).toInt());
            continue;
        }

        IdItem *switchItem = addIdItem(channelItem, name, id);
        // The one prepared statement is rebound and rerun for each switch row.
        sensors.bindValue(0, version);
        sensors.bindValue(1, id);
        if (!sensorsPrepared || !sensors.exec()) {
            reportError(sensors.lastError().text());
            // Stops reading channels; the channels created so far are still appended after the
            // loop, with the switches and sensors they already hold.
            break;
        }
        QHash<int, QStandardItem *> positions;
        while (sensors.next()) {
            const int positionId = sensors.value(3).toInt();
            // A position item is made for the first sensor with that fk_channel, so a position
            // without sensors gets no item. Rows ordered by fk_channel keep each position's
            // sensors together.
            QStandardItem *&position = positions[positionId];
            if (!position)
                position = addIdItem(switchItem, sensors.value(4).toString(), positionId);
            // The sensor keeps the switch id and the position's channel id.
            addSensorItem(position, sensors.value(1).toString(), sensors.value(0).toInt(), id,
                          positionId);
        }
    }
    // One appendRow() per item: appendRows() would not hand the model to
    // the grandchildren, whose index() would then be invalid.
    for (QStandardItem *channelItem : qAsConst(newChannels))
        root->appendRow(channelItem);
}

void SensorsTreeModel::styleSensorItem(SensorItem *item) const
{
    QFont font;
    font.setWeight(sensorTreeBoldWeight);
    item->setFont(font);
    item->setForeground(QBrush(Qt::darkRed, Qt::SolidPattern));
    // Every sensor item gets the check-box flag, but only a checkable model gives it a check
    // state, which getCheckedItems requires.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    if (checkable)
        item->setCheckState(Qt::Unchecked);
}

void SensorsTreeModel::reportError(const QString &text)
{
    // Failures go to logMessage only; this model never emits errorMessage itself.
    emit logMessage(text + errorSuffix);
}
