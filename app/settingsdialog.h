#pragma once

#include <QDialog>
#include <QHash>

class QComboBox;
class Ui_SettingsDialog;

// The operator's editor of the settings file: fills its pages from the file
// once, when constructed, and on save writes back the flags, numbers and
// choices, and the texts the operator edited. The components read their keys
// from the file themselves; only the Modbus output thinning rate is also
// pushed out by signal. GUI thread only.
class SettingsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SettingsDialog(QWidget *parent = nullptr);
    ~SettingsDialog() override;

    // The spin box's value, not the file's.
    int modbusOutputThinningRate() const;
    // Writes the rate to the file as given, shows it (kept within the spin
    // box's range) and emits it unchanged.
    void setModbusOutputThinningRate(int rate);

signals:
    void settingsChanged();
    void newModbusOutputThinningRate(int _rate);

public slots:
    void loadData();
    void saveData();
    void onApplySettings();

private:
    void setupSerialComboBoxes();
    void selectSerialValue(QComboBox *comboBox, int value);
    int serialValue(const QComboBox *comboBox) const;

    Ui_SettingsDialog *ui;
    // Serial-line values in the file that no item of their combo box
    // carries: the box shows "Unknown" and saving keeps the stored value
    // until the operator picks an item.
    QHash<const QComboBox *, int> unlistedSerialValues;
};
