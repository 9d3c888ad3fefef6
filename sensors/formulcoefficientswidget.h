#pragma once

#include "sensordockwidget.h"

#include <memory>

namespace Ui {
class FormulCoefficientsWidget;
}

// The coefficient values of the sensor current in the sensor editor
// (`coeffvalues`), one row per coefficient name of its formula; the name is
// read-only and stands left of the value.
class FormulCoefficientsWidget : public SensorDockWidget
{
    Q_OBJECT

public:
    explicit FormulCoefficientsWidget(QWidget *parent = nullptr);
    ~FormulCoefficientsWidget() override;

    // Editing on (the table's edit triggers) or off (rows still shown).
    void enableEdit(bool enable);

public slots:
    void setSensorId(int _id, const QString &_name);
    // Rebuilds the sensor's rows for formula `_id_formula` (<= 0: none);
    // the same formula again keeps the entered values.
    void changeFormula(int _id_formula);

private:
    std::unique_ptr<Ui::FormulCoefficientsWidget> ui;
};
