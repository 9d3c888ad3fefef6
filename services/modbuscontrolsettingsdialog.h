#pragma once

#include <QDialog>

namespace Ui {
class ModbusControlSettingsDialog;
}

// Edits the remote-control module's listening address, port and slave id,
// kept in the group "ModbusControl" of the settings file. Ok stores and
// closes, Apply stores, Cancel closes; a port that is empty or 0 is refused
// (the field is marked and nothing is stored).
class ModbusControlSettingsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ModbusControlSettingsDialog(QWidget *parent = nullptr);
    ~ModbusControlSettingsDialog() override;

    void accept() override;

public slots:
    void onAccept();

signals:
    void settingsSaved();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Stores the fields and emits settingsSaved; false, storing nothing,
    // when the port is refused.
    bool save();
    void markPort(bool refused);

    Ui::ModbusControlSettingsDialog *ui;
};
