#pragma once

#include <QSqlRelationalTableModel>

#include <functional>

// A table model for editors that write every field change at once: a write
// the database refuses is handed to `onWriteFailed` with the error text, and
// the rows show the stored values again.
class RevertingTableModel : public QSqlRelationalTableModel
{
public:
    using QSqlRelationalTableModel::QSqlRelationalTableModel;

    std::function<void(const QString &)> onWriteFailed;

    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
};
