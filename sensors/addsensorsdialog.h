#pragma once

#include <QDialog>
#include <QSqlDatabase>
#include <QVariant>

#include <memory>

class QComboBox;
class QSqlQueryModel;

namespace Ui {
class addSensorsDialog;
}

// Gathers the common settings of a batch of new sensors of one configuration
// version: how many, on which interrogator channel or behind which switch
// position, formula, peak-search algorithm (0 to 4), auto-tune window width
// and error value. The caller runs it modally and, once accepted, reads the
// nine values after a last updateOutput(). Ok stays disabled while the
// chosen placement has no channel (or no switch or switch channel); a
// formula may be left unchosen. GUI thread only.
class addSensorsDialog : public QDialog
{
    Q_OBJECT

public:
    addSensorsDialog(QSqlDatabase database, QWidget *parent, int version);
    ~addSensorsDialog() override;

    // Invalid until the first updateOutput(); an id is invalid while its
    // list has no current row.
    QVariant outCount; // int
    QVariant outIntChannelId;
    QVariant outFormulaId;
    QVariant outFinderAlgId; // int
    QVariant outWlWindow; // double, nm
    QVariant outErrorValue; // double
    QVariant outUseSwitch; // bool
    QVariant outSwitchChannelId;
    QVariant outSwitchId;

public slots:
    void updateOutput();
    void switchStateChanged();
    void setFields();
    void onSwitchChanged();

private:
    // Runs `sql` with `values` bound into `model` and shows it in `combo`.
    void load(QSqlQueryModel *model, QComboBox *combo, const QString &sql,
              const QVariantList &values);
    void updateOkButton();

    std::unique_ptr<Ui::addSensorsDialog> ui;
    QSqlDatabase database;
    int version;
    QSqlQueryModel *intChannels;
    QSqlQueryModel *formulas;
    QSqlQueryModel *switches;
    QSqlQueryModel *switchChannels;
};
