#pragma once

#include <QDialog>

class QShowEvent;
class Ui_TraceSaverSettingsDialog;
class UserPrompt;

// Edits the trace recorder's keys in AppSettings; reloads them at every
// showing and emits settingsSaved once they are stored. GUI thread.
class TraceSaverSettingsDialog : public QDialog
{
    Q_OBJECT

public:
    // `prompt` stays the caller's; without one the operator's real boxes
    // and directory chooser are shown.
    explicit TraceSaverSettingsDialog(QWidget *parent = nullptr, UserPrompt *prompt = nullptr);
    ~TraceSaverSettingsDialog() override;

signals:
    void settingsSaved();

public slots:
    // Closes only when the settings could be stored.
    void accept() override;
    // Creates the directory (with its parents) and stores the settings;
    // false, with a box and nothing stored, when the delimiter is empty or
    // the directory cannot be created.
    bool onApply();
    void onSelectDir();

protected:
    void showEvent(QShowEvent *event) override;

private:
    Ui_TraceSaverSettingsDialog *ui;
    UserPrompt *prompt;
};
