#pragma once

#include <QDialog>
#include <QMap>
#include <QString>

#include <memory>

namespace Ui {
class DbConnectDialog;
}
class UserPrompt;

// Edits the connection values of an external database. The caller fills it,
// runs it and reads the values back after OK. "Set Default" stores under the
// caller's group the values the operator changed in the form since it was
// filled or last stored them. The others stay as the file holds them: the
// form was filled either from the file, which the settings dialog may have
// written anew since, or from an earlier connection, which may be older than
// the file's values. The password is stored when "Save password" is ticked,
// and then into a file made readable by its owner alone before the password
// is written (a file that holds one from an earlier default is made so too).
// A default that does not land as asked is told to the operator through the
// prompt. GUI thread.
class DbConnectDialog : public QDialog
{
    Q_OBJECT

public:
    DbConnectDialog(const QString &database, const QString &address, int port, const QString &user,
                    const QString &password, const QString &settingsGroup, const QString &title,
                    QWidget *parent = nullptr);
    ~DbConnectDialog() override;

    QString database() const;
    QString address() const;
    // 1 to 65535; 0 while the field holds no valid port.
    int port() const;
    QString username() const;
    QString password() const;

    // The boxes that tell of a failed "Set Default"; stays the caller's.
    // Without one the operator's real boxes are shown.
    void setUserPrompt(UserPrompt *prompt);

public slots:
    void onSaveAsDefault();

private:
    // OK and "Set Default" need a complete address and port.
    void updateButtons();

    // The texts "Set Default" may store, by key under the group.
    QMap<QString, QString> storedTexts() const;

    Ui::DbConnectDialog *ui;
    QString settingsGroup;
    // storedTexts() when the form was filled or "Set Default" last stored.
    QMap<QString, QString> unchangedTexts;
    std::unique_ptr<UserPrompt> ownPrompt;
    UserPrompt *prompt = nullptr;
};
