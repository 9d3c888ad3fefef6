/*
 * Paints the health-flag tables. Rows whose record the editor marked invalid get a red background
 * and a tip, and the switch-channel table shows a switch name and channel number in place of the
 * channel id. Each row finds its record through the id column's value. Channel names come from one
 * bulk query into a cache that setSupervisers empties.
 */
#include "services/modbussupervisersmodel.h"

#include <QBrush>
#include <QColor>
#include <QSqlQuery>
#include <QSqlRecord>

ModbusSupervisersModel::ModbusSupervisersModel(QObject *parent, const QSqlDatabase &db,
                                               const QString &idColumn)
    : QSqlRelationalTableModel(parent, db)
    , idColumnName(idColumn)
{ }

void ModbusSupervisersModel::setSupervisers(QVector<ModbusSuperviser> _supervisers)
{
    supervisers = std::move(_supervisers);
}

// Matches by the id column's value, not by row position, with a linear search on each call. The
// pointer points into the list and holds only until setSupervisers replaces it.
const ModbusSuperviser *ModbusSupervisersModel::recordOf(const QModelIndex &index) const
{
    const int idColumn = fieldIndex(idColumnName);
    // A column name the table lacks gives -1, and then no row has a record.
    if (idColumn < 0)
        return nullptr;
    const int id = QSqlRelationalTableModel::data(this->index(index.row(), idColumn)).toInt();
    for (const ModbusSuperviser &superviser : supervisers) {
        if (superviser.id == id)
            return &superviser;
    }
    return nullptr;
}

QVariant ModbusSupervisersModel::data(const QModelIndex &index, int role) const
{
    // Only the background and the three tip roles change; display and edit values come straight
    // from the table.
    if (role != Qt::BackgroundRole && role != Qt::ToolTipRole && role != Qt::StatusTipRole
        && role != Qt::WhatsThisRole)
        return QSqlRelationalTableModel::data(index, role);
    const ModbusSuperviser *record = recordOf(index);
    // Rows with no record, and valid ones, look like any other row.
    if (!record || record->valid)
        return QSqlRelationalTableModel::data(index, role);
    if (role == Qt::BackgroundRole)
        return QBrush(QColor(255, 90, 90, 255), Qt::SolidPattern);
    // The tool tip, status tip and What's This text all share this message.
    return tr("Intersection of supervisers");
}

ModbusSwChannelSupervisersModel::ModbusSwChannelSupervisersModel(QObject *parent,
                                                                 const QSqlDatabase &db,
                                                                 const QString &idColumn,
                                                                 const QString &swChannelColumn)
    : ModbusSupervisersModel(parent, db, idColumn)
    , swChannelColumnName(swChannelColumn)
{ }

void ModbusSwChannelSupervisersModel::setSupervisers(QVector<ModbusSuperviser> _supervisers)
{
    names.clear();
    namesLoaded = false;
    ModbusSupervisersModel::setSupervisers(std::move(_supervisers));
}

QVariant ModbusSwChannelSupervisersModel::data(const QModelIndex &index, int role) const
{
    // Only the shown text of the switch-channel column is replaced; the edit role still sees the
    // stored id.
    if (role != Qt::DisplayRole || index.column() != fieldIndex(swChannelColumnName))
        return ModbusSupervisersModel::data(index, role);
    const ModbusSuperviser *record = recordOf(index);
    if (!record)
        return ModbusSupervisersModel::data(index, role);
    const QString name = switchChannelName(record->ref);
    return name.isNull() ? ModbusSupervisersModel::data(index, role) : QVariant(name);
}

QString ModbusSwChannelSupervisersModel::switchChannelName(int switchChannelId) const
{
    // Two look-ups per row made a repaint of a few hundred rows wait on
    // hundreds of queries; the channels and their switches are few.
    if (!namesLoaded) {
        // The flag is set before the query runs, so a failed bulk query is not retried; the per-id
        // look-ups below then serve every channel.
        namesLoaded = true;
        QSqlQuery all(database());
        if (all.exec(QStringLiteral("SELECT c.idchannel, s.name, c.number FROM channels c "
                                    "JOIN switches s ON s.idswitch = c.fk_switch;"))) {
            while (all.next()) {
                // A channel numbered 4 on switch S1 becomes "S1 [4]".
                names.insert(all.value(0).toInt(),
                             all.value(1).toString() + QStringLiteral(" [")
                                     + all.value(2).toString() + QLatin1Char(']'));
            }
        }
    }
    const auto cached = names.constFind(switchChannelId);
    if (cached != names.constEnd())
        return cached.value();
    // Ids the bulk query missed are looked up one by one: first the channel's switch and number,
    // then the switch's name.
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT fk_switch, number FROM channels WHERE idchannel = ?;"));
    query.addBindValue(switchChannelId);
    // A missing channel or switch gives a null string, and the caller shows the stored id. A null
    // result is not cached, so the look-up runs again on each display.
    if (!query.exec() || !query.next())
        return {};
    const QVariant switchId = query.value(0);
    const QString number = query.value(1).toString();
    query.prepare(QStringLiteral("SELECT name FROM switches WHERE idswitch = ?;"));
    query.addBindValue(switchId);
    if (!query.exec() || !query.next())
        return {};
    const QString name
            = query.value(0).toString() + QStringLiteral(" [") + number + QLatin1Char(']');
    names.insert(switchChannelId, name);
    return name;
}
