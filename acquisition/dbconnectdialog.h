#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class DbConnectDialog;
}
class UserPrompt;

// Edits the connection values of an external database. The caller fills it,
// runs it and reads the values back after OK. "Set Default" stores under the
// caller's group every value the form shows: database, address, port and
// user, and the password when "Save password" is ticked, then into a file
// made readable by its owner alone before the password is written (a file
// that holds one from an earlier default is made so too). A default that
// does not land as asked is told to the operator through the prompt. GUI
// thread.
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

    Ui::DbConnectDialog *ui;
    QString settingsGroup;
    std::unique_ptr<UserPrompt> ownPrompt;
    UserPrompt *prompt = nullptr;
};
