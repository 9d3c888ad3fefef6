/*
 * Provides the shared behaviour of the per-sensor docks. The constructor builds a relational table
 * model on the default connection. attachView binds a table view to that model and then shows the
 * current sensor. showSensor filters the model to one sensor's rows and reads them again.
 * attachView has to run before showSensor or reselect, because reselect uses the view.
 */
#include "sensordockwidget.h"

#include <QHeaderView>
#include <QSqlRelationalDelegate>
#include <QSqlRelationalTableModel>
#include <QTableView>

SensorDockWidget::SensorDockWidget(const QString &table, const QString &sensorColumn,
                                   QWidget *parent)
    : QWidget(parent)
    , db(QSqlDatabase::database())
    , sensorColumn(sensorColumn)
{
    model = new QSqlRelationalTableModel(this, db);
    model->setTable(table);
    model->setEditStrategy(QSqlTableModel::OnFieldChange);
    model->setJoinMode(QSqlRelationalTableModel::LeftJoin);
}

SensorDockWidget::~SensorDockWidget() = default;

void SensorDockWidget::attachView(QTableView *tableView)
{
    view = tableView;
    view->setModel(model);
    view->setItemDelegate(new QSqlRelationalDelegate(view));
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    showSensor(sensorId, sensorName);
}

void SensorDockWidget::showSensor(int id, const QString &name)
{
    sensorId = id;
    sensorName = name;
    // The filter compares sensorColumn with the id as a number. Before any sensor is chosen,
    // sensorId is still -1, so the filter reads like "col = -1".
    model->setFilter(QStringLiteral("%1 = %2").arg(sensorColumn).arg(sensorId));
    reselect();
}

void SensorDockWidget::reselect()
{
    model->select();
    // With no matching rows the header is hidden, so an empty dock shows no bare column titles.
    view->horizontalHeader()->setVisible(model->rowCount() > 0);
}

void SensorDockWidget::setVisibleDock(bool _visible)
{
    if (QWidget *holder = parentWidget(); holder && holder->parentWidget())
        holder->parentWidget()->setVisible(_visible);
}
