/*
 * Paints red, with a tip in the three tip roles, each row whose superviser entry is marked
 * invalid, found by the row's idsensorsuperviser value. Both setters hand the stored list and
 * representation to resetSupervisersValidity, so the marks follow whichever of the two arrived
 * last.
 */
#include "services/modbuscolortablemodel.h"

#include <QBrush>
#include <QColor>

#include <algorithm>

ModBusColorTableModel::ModBusColorTableModel(QObject *parent, const QSqlDatabase &db)
    : QSqlRelationalTableModel(parent, db)
{ }

void ModBusColorTableModel::setSupervisers(QVector<SensorSuperviser> list)
{
    supervisers = std::move(list);
    resetSupervisersValidity(supervisers, representation);
}

void ModBusColorTableModel::setVarsRepresentation(VarsRepresentation value)
{
    representation = value;
    resetSupervisersValidity(supervisers, representation);
}

QVariant ModBusColorTableModel::data(const QModelIndex &index, int role) const
{
    // Display, edit and all other roles go straight to the base model.
    if (role != Qt::BackgroundRole && role != Qt::ToolTipRole && role != Qt::StatusTipRole
        && role != Qt::WhatsThisRole)
        return QSqlRelationalTableModel::data(index, role);

    const int idColumn = fieldIndex(QStringLiteral("idsensorsuperviser"));
    const int id = QSqlRelationalTableModel::data(this->index(index.row(), idColumn)).toInt();
    const auto found = std::find_if(supervisers.cbegin(), supervisers.cend(),
                                    [id](const SensorSuperviser &entry) { return entry.id == id; });
    // A row with no matching entry shows exactly as the base model gives it.
    if (found == supervisers.cend() || found->valid)
        return QSqlRelationalTableModel::data(index, role);

    if (role == Qt::BackgroundRole)
        return QBrush(QColor(255, 90, 90, 255));
    return tr("Supervisers intersection or invalid offset");
}
