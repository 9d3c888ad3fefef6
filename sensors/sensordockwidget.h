#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QWidget>

class QSqlRelationalTableModel;
class QTableView;

// The common part of the sensor editor's two per-sensor docks: a table of
// one database table's rows of the current sensor, each edit stored at once.
// The widget sits in the formula dock's splitter, so the dock is its
// grandparent. GUI thread only; queries run on the default connection.
class SensorDockWidget : public QWidget
{
    Q_OBJECT

public:
    ~SensorDockWidget() override;

signals:
    void logMessage(const QString &msg);
    // Declared for the editor's forwarding; the docks report to the log only.
    void errorMessage(const QString &msg);

public slots:
    // Shows or hides the dock holding the widget; nothing without one.
    void setVisibleDock(bool _visible);

protected:
    // A model of `table` on the default connection: edits stored on field
    // change, rows with empty relations kept.
    SensorDockWidget(const QString &table, const QString &sensorColumn, QWidget *parent);

    // Shows `view` with the rows of no sensor yet.
    void attachView(QTableView *view);
    // Makes the sensor current: the rows of `id` are shown.
    void showSensor(int id, const QString &name);
    // Reads the rows again; the header shows only over rows.
    void reselect();

    QSqlDatabase db;
    QSqlRelationalTableModel *model = nullptr;
    int sensorId = -1;
    QString sensorName;

private:
    QString sensorColumn;
    QTableView *view = nullptr;
};
