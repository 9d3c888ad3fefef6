#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QWidget>

#include <memory>

class QSqlRelationalTableModel;

namespace Ui {
class FormulCoefficientsWidget;
}

// The coefficient values of the sensor current in the sensor editor
// (`coeffvalues`), one row per coefficient name of its formula; the name is
// read-only, each value is stored at once. Sits in the formula dock's
// splitter. GUI thread only; queries run on the default connection.
class FormulCoefficientsWidget : public QWidget
{
    Q_OBJECT

public:
    explicit FormulCoefficientsWidget(QWidget *parent = nullptr);
    ~FormulCoefficientsWidget() override;

    // Editing on (the table's edit triggers) or off (rows still shown).
    void enableEdit(bool enable);

signals:
    void logMessage(const QString &msg);
    void errorMessage(const QString &msg);

public slots:
    void setSensorId(int _id, const QString &_name);
    // Rebuilds the sensor's rows for formula `_id_formula` (<= 0: none);
    // the same formula again keeps the entered values.
    void changeFormula(int _id_formula);
    void setVisibleDock(bool _visible);

private:
    void reselect();

    std::unique_ptr<Ui::FormulCoefficientsWidget> ui;
    QSqlDatabase db;
    QSqlRelationalTableModel *model = nullptr;
    int sensorId = -1;
    QString sensorName;
};
