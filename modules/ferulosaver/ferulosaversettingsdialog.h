#pragma once

#include "app/shownsettings.h"

#include <QDialog>

#include <memory>

namespace Ui {
class FeruloSaverSettingsDialog;
}
class QSqlQueryModel;
class QSqlTableModel;
class UserPrompt;

// Settings of the scheduled daily export: the report directory and the
// acceptable age of a value (stored in one save of the settings file on OK or
// Apply; OK closes once they are stored, and a save that fails is told in a
// box naming the file and the cause, the dialog staying open with the fields
// as edited), and the version's export times and sensors, which its buttons
// write to the configuration database at once. GUI thread only. The models hold the default
// connection: delete the dialog before that connection is removed.
class FeruloSaverSettingsDialog : public QDialog
{
    Q_OBJECT

public:
    // `prompt` as for setUserPrompt.
    explicit FeruloSaverSettingsDialog(QWidget *parent = nullptr, UserPrompt *prompt = nullptr);
    ~FeruloSaverSettingsDialog() override;

    // The sensor picker, the directory chooser and the boxes run through
    // `prompt`, which stays the caller's; without one they are the real
    // dialogs.
    void setUserPrompt(UserPrompt *prompt);

signals:
    void settingsSaved();
    void logMessage(const QString &message);
    void errorMessage(const QString &message);

public slots:
    void setVersion(int version);
    void accept() override;
    void onAccept();
    void onSelectDir();
    void onDeleteTimepoint();
    void onAddTimepoint();
    void onAddSensorSuperviser();
    void onDelSensorSuperviser();
    void initSensorSupervisers();
    void getSensorSupervisersFromDB();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Shows what the settings file holds.
    void loadFields();
    AppSettingsValues fieldValues() const;
    // Stores the directory and the delay; false, with a box and nothing
    // stored, when the save fails.
    bool store();
    void setUpSchedule();
    void reloadSchedule();
    void showSensorColumns();
    void sendLog(const QString &text);
    void sendError(const QString &text);

    std::unique_ptr<Ui::FeruloSaverSettingsDialog> ui;
    std::unique_ptr<UserPrompt> ownPrompt;
    UserPrompt *prompt = nullptr;
    ShownSettings shown;
    int version = -1;
    QSqlTableModel *scheduleModel = nullptr; // child of the dialog
    QSqlQueryModel *sensorsModel = nullptr; // child of the dialog
};
