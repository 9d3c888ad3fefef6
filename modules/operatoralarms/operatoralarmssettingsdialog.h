#pragma once

#include "app/shownsettings.h"

#include <QDialog>

class QShowEvent;
class Ui_OperatorAlarmsSettingsDialog;
class UserPrompt;

// Edits the operator alerts' three times (whole seconds) in AppSettings:
// loads them at every showing, stores them in one save of the file on OK
// (closing once they are stored) or Apply and then emits settingsSaved. A save
// that fails is told in a box naming the file and the cause, and the dialog
// stays open with the fields as edited. GUI thread.
class OperatorAlarmsSettingsDialog : public QDialog
{
    Q_OBJECT

public:
    // `prompt` stays the caller's; without one the operator's real box is
    // shown.
    explicit OperatorAlarmsSettingsDialog(QWidget *parent = nullptr, UserPrompt *prompt = nullptr);
    ~OperatorAlarmsSettingsDialog() override;

signals:
    void settingsSaved();

public slots:
    void accept() override;
    void onAccept();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Shows what the file holds.
    void loadFields();
    AppSettingsValues fieldValues() const;
    // Stores the fields; false, with a box and nothing stored, when the
    // save fails.
    bool store();

    Ui_OperatorAlarmsSettingsDialog *ui;
    UserPrompt *prompt;
    ShownSettings shown;
};
