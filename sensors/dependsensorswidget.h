#pragma once

#include "sensordockwidget.h"

#include <memory>

namespace Ui {
class DependSensorsWidget;
}

// The dependencies of the sensor current in the sensor editor: for each
// variable of its formula, the supplying sensor (of the same configuration
// version) and the kind of value taken (`sensordepends`).
class DependSensorsWidget : public SensorDockWidget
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

public slots:
    void setSensorId(int _id, const QString &_name);
    // Rebuilds the sensor's rows for formula `_id_formula` (<= 0: none).
    // The formula the rows were made for is left alone.
    void changeFormula(int _id_formula);

private:
    std::unique_ptr<Ui::DependSensorsWidget> ui;
    int version = -1;
    int rememberedFormula = -1;
    int thermoColumn = -1;
};
