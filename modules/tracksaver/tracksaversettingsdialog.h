#pragma once

#include <QDialog>

class QShowEvent;
class Ui_TrackSaverSettingsDialog;
class UserPrompt;

// Edits the track recorder's keys in AppSettings: loads them at every
// showing, stores them on OK (after closing) or Apply and then emits
// settingsSaved. A file prefix that is not a plain file name is refused
// with a message: nothing is stored and OK leaves the dialog open. GUI
// thread.
class TrackSaverSettingsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TrackSaverSettingsDialog(QWidget *parent = nullptr);
    ~TrackSaverSettingsDialog() override;

    // The directory chooser's seam; stays the caller's. Without one the
    // operator's real chooser is shown.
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

    Ui_TrackSaverSettingsDialog *ui;
    UserPrompt *prompt = nullptr;
};
