#pragma once

#include "services/modbussuperviser.h"

#include <QHash>
#include <QPair>
#include <QSqlRelationalTableModel>
#include <QString>
#include <QVector>

// An editable table of health-flag addresses that marks, in red with a tip,
// every row whose address the editor found invalid (a clash or a negative
// offset). Rows are tied to the records by the id column. The editor owns
// the validity and replaces the list after every change. GUI thread only.
class ModbusSupervisersModel : public QSqlRelationalTableModel
{
    Q_OBJECT

public:
    ModbusSupervisersModel(QObject *parent, const QSqlDatabase &db, const QString &idColumn);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

public slots:
    // Neither resets the model nor emits anything: the editor resets the
    // views itself.
    virtual void setSupervisers(QVector<ModbusSuperviser> _supervisers);

protected:
    // The record of the row of `index`; null when the list has none.
    const ModbusSuperviser *recordOf(const QModelIndex &index) const;

private:
    QVector<ModbusSuperviser> supervisers;
    QString idColumnName;
};

// The switch-channel flag table: the switch channel shows as the switch's
// name and the channel's number, "S1 [4]", or as the stored id when either
// look-up finds nothing.
class ModbusSwChannelSupervisersModel : public ModbusSupervisersModel
{
    Q_OBJECT

public:
    ModbusSwChannelSupervisersModel(QObject *parent, const QSqlDatabase &db,
                                    const QString &idColumn, const QString &swChannelColumn);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

public slots:
    // Also forgets the names looked up so far: every change of the tables
    // goes through the editor, which hands over a new list after it.
    void setSupervisers(QVector<ModbusSuperviser> _supervisers) override;

private:
    // "S1 [4]" for a switch channel id, or a null string when a look-up fails.
    QString switchChannelName(int switchChannelId) const;

    QString swChannelColumnName;
    // Switch channel id to its shown name; filled on first display, for
    // every channel in one query.
    mutable QHash<int, QString> names;
    mutable bool namesLoaded = false;
};
