#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QWidget>

#include <memory>

class QSqlRelationalTableModel;

namespace Ui {
class DependSensorsWidget;
}

// The dependencies of the sensor current in the sensor editor: for each
// variable of its formula, the supplying sensor (of the same configuration
// version) and the kind of value taken (`sensordepends`). Each edit is stored
// at once. Sits in the formula dock's splitter, so the dock is the widget's
// grandparent. GUI thread only; queries run on the default connection.
class DependSensorsWidget : public QWidget
{
    Q_OBJECT

public:
    explicit DependSensorsWidget(QWidget *parent = nullptr);
    ~DependSensorsWidget() override;

    // The current sensor's formula as its coefficient rows show it; 0 when
    // it has none or the query fails (logged).
    int formulaId();
    // The sensor's configuration version; -1 without a row or on failure.
    int getSensorVersion(int sensorId);

signals:
    void logMessage(const QString &msg);
    void errorMessage(const QString &msg);

public slots:
    void setSensorId(int _id, const QString &_name);
    // Rebuilds the sensor's rows for formula `_id_formula` (<= 0: none).
    // The formula the rows were made for is left alone.
    void changeFormula(int _id_formula);
    void setVisibleDock(bool _visible);

private:
    void reselect();

    std::unique_ptr<Ui::DependSensorsWidget> ui;
    QSqlDatabase db;
    QSqlRelationalTableModel *model = nullptr;
    int version = -1;
    int sensorId = -1;
    int rememberedFormula = -1;
    int thermoColumn = -1;
    QString sensorName;
};
