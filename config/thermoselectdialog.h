#pragma once

#include <QDialog>
#include <QString>
#include <QVector>

#include <memory>

namespace Ui {
class ThermoSelectDialog;
}
class SensorsTree;

// "Sensors Select": the operator picks sensors of one configuration version.
// Callers run it modally (through the prompt seam) and, when it is accepted,
// read getCheckedIds(). It writes nothing to the database. GUI thread only.
class ThermoSelectDialog : public QDialog
{
    Q_OBJECT

public:
    ThermoSelectDialog(int version, bool checkable, QWidget *parent);
    ~ThermoSelectDialog() override;

    // The current sensor's id, or 0.
    int getSelected() const;
    // Checked sensor ids in tree order, without duplicates.
    QVector<int> getCheckedIds() const;

signals:
    void logMessage(const QString &message);
    void errorMessage(const QString &message);

private:
    std::unique_ptr<Ui::ThermoSelectDialog> ui;
    SensorsTree *sensorsTree = nullptr; // child of the dialog
};
