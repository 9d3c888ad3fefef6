/*
 * Fills the two checkable channel trees behind the pickers from the configuration database of one
 * version. Both models derive from SensorsTreeModel and set their header text again on every
 * clear. loadIntChannels and loadSwChannels add rows from SQL on the model's database connection
 * and report failed queries through logMessage. Selectable rows are styled and made checkable by
 * styleSelectable. getCheckedIds later walks the finished tree and returns the ids of the checked
 * rows in row order.
 */
#include "services/channeltreemodels.h"

#include <QBrush>
#include <QFont>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Only marked for translation here. Each model translates it with tr(), so the header follows the
// language in effect at construction and at each clear().
const char *const intChannelHeader
        = QT_TRANSLATE_NOOP("IntChannelTreeModel", "Interrogator channel (Switch):");
const char *const swChannelHeader
        = QT_TRANSLATE_NOOP("SwChannelTreeModel", "Switch (Interro ch) -> Channel:");
constexpr int channelTreeBoldWeight = 75; // QFont::Bold

void styleSelectable(QStandardItem *item)
{
    // Checkable rows start unchecked, so getCheckedIds returns nothing until the user ticks a row.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    item->setCheckState(Qt::Unchecked);
    QFont font = item->font();
    font.setWeight(channelTreeBoldWeight);
    item->setFont(font);
    item->setForeground(QBrush(Qt::darkRed, Qt::SolidPattern));
}

// Scans only the direct children of the row. A child that is not an IdItem gives a null cast and
// is skipped.
bool hasTopLevelId(const QStandardItem *root, int id)
{
    for (int row = 0; row < root->rowCount(); ++row) {
        const auto *item = dynamic_cast<const IdItem *>(root->child(row));
        if (item && item->id == id)
            return true;
    }
    return false;
}

bool isCheckedChannelItem(const QStandardItem *item)
{
    // The test uses SelectableIntChannelItem::Type. SelectableSwChannelItem::Type has the same
    // value, so rows of the switch-channel model also pass this test.
    return item && item->type() == SelectableIntChannelItem::Type
            && item->checkState() == Qt::Checked;
}

} // namespace

SelectableIntChannelItem::SelectableIntChannelItem(const QString &text, int id)
    : IdItem(text, id)
{ }

int SelectableIntChannelItem::type() const
{
    return Type;
}

SelectableSwChannelItem::SelectableSwChannelItem(const QString &text, int id)
    : IdItem(text, id)
{ }

int SelectableSwChannelItem::type() const
{
    return Type;
}

IntChannelTreeModel::IntChannelTreeModel(int version, QObject *parent)
    : SensorsTreeModel(version, parent, true)
{
    setHeaders(tr(intChannelHeader));
}

void IntChannelTreeModel::clear()
{
    // The header is set again after the base clear, so an emptied model still shows it.
    SensorsTreeModel::clear();
    setHeaders(tr(intChannelHeader));
}

SelectableIntChannelItem *IntChannelTreeModel::addSelectableIntChannelItem(QStandardItem *parent,
                                                                           const QString &text,
                                                                           int id)
{
    auto *item = new SelectableIntChannelItem(text, id);
    styleSelectable(item);
    parent->appendRow(item);
    return item;
}

void IntChannelTreeModel::loadIntChannels()
{
    // The LEFT JOIN keeps channels that have no switch. Their switch columns come back NULL, and
    // such a row shows only the channel number.
    QSqlQuery query(database);
    query.prepare(QStringLiteral("SELECT b.idchannel, b.number, c.idswitch, c.name FROM devices a "
                                 "INNER JOIN intchannels b ON b.fk_device = a.iddevice "
                                 "LEFT JOIN switches c ON c.fk_intchannel = b.idchannel "
                                 "WHERE a.fk_version = ? ORDER BY b.number"));
    query.addBindValue(version);
    if (!query.exec()) {
        emit logMessage(query.lastError().text()
                        + QStringLiteral(" [Interro Channel Tree Model]."));
        return;
    }
    QStandardItem *root = invisibleRootItem();
    while (query.next()) {
        const int channelId = query.value(0).toInt();
        // A channel carrying several switches comes once per switch; the
        // first row names it.
        if (hasTopLevelId(root, channelId))
            continue;
        // With the prefix untranslated, channel 3 on switch "S1" reads "N 3 (S1)". A NULL or
        // non-positive switch id leaves just "N 3".
        QString text = tr("N ") + QString::number(query.value(1).toInt());
        const QVariant switchId = query.value(2);
        if (!switchId.isNull() && switchId.toInt() > 0)
            text += QStringLiteral(" (") + query.value(3).toString() + QLatin1Char(')');
        addSelectableIntChannelItem(root, text, channelId);
    }
}

QVector<int> IntChannelTreeModel::getCheckedIds()
{
    // Only top-level rows are read, because loadIntChannels adds every channel at the root.
    QVector<int> ids;
    const QStandardItem *root = invisibleRootItem();
    for (int row = 0; row < root->rowCount(); ++row) {
        const QStandardItem *item = root->child(row);
        if (isCheckedChannelItem(item))
            ids.append(static_cast<const IdItem *>(item)->id);
    }
    return ids;
}

SwChannelTreeModel::SwChannelTreeModel(int version, QObject *parent)
    : SensorsTreeModel(version, parent, true)
{
    setHeaders(tr(swChannelHeader));
}

void SwChannelTreeModel::clear()
{
    SensorsTreeModel::clear();
    setHeaders(tr(swChannelHeader));
}

SelectableSwChannelItem *SwChannelTreeModel::addSelectableSwChannelItem(QStandardItem *parent,
                                                                        const QString &text, int id)
{
    auto *item = new SelectableSwChannelItem(text, id);
    styleSelectable(item);
    parent->appendRow(item);
    return item;
}

void SwChannelTreeModel::loadSwChannels()
{
    const QString suffix = QStringLiteral(" [Switch Channel Tree Model].");
    QSqlQuery switches(database);
    // The inner joins list only channels that carry a switch, one row per switch. There is no
    // ORDER BY, so the database decides the order of the switch rows.
    switches.prepare(
            QStringLiteral("SELECT b.idchannel, b.number, c.idswitch, c.name "
                           "FROM devices a, intchannels b, switches c WHERE a.fk_version = ? "
                           "AND b.fk_device = a.iddevice AND c.fk_intchannel = b.idchannel"));
    switches.addBindValue(version);
    if (!switches.exec()) {
        emit logMessage(switches.lastError().text() + suffix);
        return;
    }
    QStandardItem *root = invisibleRootItem();
    QSqlQuery channels(database);
    channels.prepare(QStringLiteral("SELECT a.idchannel, a.number, a.fk_switch FROM channels a "
                                    "WHERE a.fk_switch = ? ORDER BY 1"));
    while (switches.next()) {
        const int switchId = switches.value(2).toInt();
        if (hasTopLevelId(root, switchId))
            return;
        // A switch row shows the switch name and its interrogator channel number, for example "S1
        // (N 3)". Each channel row below it shows the channel number and carries
        // channels.idchannel as its id.
        const QString text = switches.value(3).toString() + tr(" (N ")
                + QString::number(switches.value(1).toInt()) + QLatin1Char(')');
        // The switch row is a plain IdItem and is not styled as selectable; only its children get
        // check boxes.
        IdItem *switchItem = addIdItem(root, text, switchId);
        channels.addBindValue(switchId);
        if (!channels.exec()) {
            emit logMessage(channels.lastError().text() + suffix);
            return;
        }
        while (channels.next())
            addSelectableSwChannelItem(switchItem, QString::number(channels.value(1).toInt()),
                                       channels.value(0).toInt());
    }
}

QVector<int> SwChannelTreeModel::getCheckedIds()
{
    QVector<int> ids;
    const QStandardItem *root = invisibleRootItem();
    for (int row = 0; row < root->rowCount(); ++row) {
        const QStandardItem *switchItem = root->child(row);
        // Only second-level rows are read, so the switch rows themselves are never returned. The
        // null check covers a missing child row.
        for (int sub = 0; switchItem && sub < switchItem->rowCount(); ++sub) {
            const QStandardItem *item = switchItem->child(sub);
            if (isCheckedChannelItem(item))
                ids.append(static_cast<const IdItem *>(item)->id);
        }
    }
    return ids;
}
