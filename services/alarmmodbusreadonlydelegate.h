#pragma once

#include "config/qsqlreadonlydelegate.h"

#include <QModelIndex>
#include <QStyleOptionViewItem>

class QObject;
class QWidget;

// Keeps a column of the health-flag address tables read-only: no editor is
// ever opened on it.
class AlarmModbusReadonlyDelegate : public QSqlReadonlyDelegate
{
    Q_OBJECT

public:
    explicit AlarmModbusReadonlyDelegate(QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
};
