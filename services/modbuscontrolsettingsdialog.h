#pragma once

#include "app/shownsettings.h"

#include <QDialog>

#include <memory>

class UserPrompt;

namespace Ui {
class ModbusControlSettingsDialog;
}

// Edits the remote-control module's listening address, port and slave id,
// kept in the group "ModbusControl" of the settings file. Ok stores and
// closes, Apply stores, Cancel closes; a port that is empty or 0 is refused
// (the field is marked and nothing is stored). The fields are stored in one
// save of the file; when it fails, a box names the file and the cause and
// the dialog stays open with the fields as edited. GUI thread.
class ModbusControlSettingsDialog : public QDialog
{
    Q_OBJECT

public:
    // `prompt` stays the caller's; without one the operator's real box is
    // shown.
    explicit ModbusControlSettingsDialog(QWidget *parent = nullptr, UserPrompt *prompt = nullptr);
    ~ModbusControlSettingsDialog() override;

    void accept() override;

public slots:
    void onAccept();

signals:
    void settingsSaved();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Shows what the file holds.
    void loadFields();
    AppSettingsValues fieldValues() const;
    // Stores the fields and emits settingsSaved; false, storing nothing,
    // when the port is refused or the save fails.
    bool save();
    void markPort(bool refused);

    Ui::ModbusControlSettingsDialog *ui;
    std::unique_ptr<UserPrompt> ownPrompt;
    UserPrompt *prompt;
    ShownSettings shown;
};
