#pragma once

#include "app/shownsettings.h"

#include <QDialog>

class QShowEvent;
class Ui_TraceSaverSettingsDialog;
class UserPrompt;

// Edits the trace recorder's keys in AppSettings; reloads them at every
// showing, stores them in one save of the file and emits settingsSaved once
// they are stored. A save that fails is told in a box naming the file and
// the cause, and the dialog stays open with the fields as edited. GUI
// thread.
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
    // false, with a box and nothing stored, when the delimiter is empty,
    // the directory cannot be created or the save fails.
    bool onApply();
    void onSelectDir();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Shows what the file holds.
    void loadFields();
    AppSettingsValues fieldValues() const;

    Ui_TraceSaverSettingsDialog *ui;
    UserPrompt *prompt;
    ShownSettings shown;
};
