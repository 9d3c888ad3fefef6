/*
 * Wraps the relational model's setData: when an edit-role write fails, the error text is kept, all
 * pending changes are reverted, and onWriteFailed receives the text.
 */
#include "config/revertingtablemodel.h"

#include <QSqlError>

bool RevertingTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const bool written = QSqlRelationalTableModel::setData(index, value, role);
    if (!written && role == Qt::EditRole) {
        const QString errorText = lastError().text();
        revertAll();
        if (onWriteFailed)
            onWriteFailed(errorText);
    }
    return written;
}
