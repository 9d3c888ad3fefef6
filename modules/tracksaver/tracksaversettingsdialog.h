#pragma once

#include "app/shownsettings.h"

#include <QDialog>

class QShowEvent;
class Ui_TrackSaverSettingsDialog;
class UserPrompt;

// Edits the track recorder's keys in AppSettings: loads them at every
// showing, stores them in one save of the file on OK (closing once they are
// stored) or Apply and then emits settingsSaved. A file prefix that is
// not a plain file name is refused with a message, and a save that fails is
// told in a box naming the file and the cause: nothing is stored and the
// dialog stays open with the fields as edited. GUI thread.
class TrackSaverSettingsDialog : public QDialog
{
    Q_OBJECT

public:
    // `prompt` stays the caller's; without one the operator's real boxes
    // and directory chooser are shown.
    explicit TrackSaverSettingsDialog(QWidget *parent = nullptr, UserPrompt *prompt = nullptr);
    ~TrackSaverSettingsDialog() override;

    // The boxes' and the directory chooser's seam; stays the caller's.
    // Without one the operator's real ones are shown.
    void setUserPrompt(UserPrompt *prompt);

signals:
    void settingsSaved();

public slots:
    void accept() override;
    void onAccept();
    void onSelectDir();
    void onRestartChanged();
    void onSkipRateChanged();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Whether the prefix may be stored; tells the operator why not.
    bool prefixAcceptable();
    // Shows what the file holds.
    void loadFields();
    AppSettingsValues fieldValues() const;
    // Stores the fields; false, with a box and nothing stored, when the
    // prefix is refused or the save fails.
    bool store();

    Ui_TrackSaverSettingsDialog *ui;
    UserPrompt *prompt = nullptr;
    ShownSettings shown;
};
