/*
 * Shows a database connection in a form, keeps OK and "Set Default" disabled until the address and
 * port validate, and stores the shown values as a default through writeSettingsFile. A failed or
 * partial save is reported through the prompt that setUserPrompt installed, or else through the
 * dialog's own prompt.
 */
#include "acquisition/dbconnectdialog.h"
#include "ui_dbconnectdialog.h"

#include "app/addressvalidators.h"
#include "app/apppaths.h"
#include "app/userprompt.h"

#include <QSettings>

// ownPrompt is declared before prompt, so it already holds its object when prompt takes its
// pointer.
DbConnectDialog::DbConnectDialog(const QString &database, const QString &address, int port,
                                 const QString &user, const QString &password,
                                 const QString &settingsGroup, const QString &title,
                                 QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::DbConnectDialog)
    , settingsGroup(settingsGroup)
    , ownPrompt(std::make_unique<QtUserPrompt>())
    , prompt(ownPrompt.get())
{
    ui->setupUi(this);
    setWindowTitle(title);

    // The validators are set before the texts, so hasAcceptableInput judges the values the caller
    // passed in.
    ui->lineEditAddress->setValidator(ipv4Validator(this));
    ui->lineEditPort->setValidator(portValidator(this));

    ui->lineEditAddress->setText(address);
    ui->lineEditDatabase->setText(database);
    ui->lineEditPass->setText(password);
    ui->lineEditPort->setText(QString::number(port));
    ui->lineEditUser->setText(user);

    // These connections come after the setText calls, so those calls update no buttons; the
    // explicit updateButtons call at the end sets the first state.
    connect(ui->lineEditAddress, &QLineEdit::textChanged, this, &DbConnectDialog::updateButtons);
    connect(ui->lineEditPort, &QLineEdit::textChanged, this, &DbConnectDialog::updateButtons);
    connect(ui->pushButtonOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->pushButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->pushButtonSave, &QPushButton::clicked, this, &DbConnectDialog::onSaveAsDefault);
    ui->pushButtonSave->setToolTip(tr("Store the values shown here as the default connection"));
    updateButtons();
}

DbConnectDialog::~DbConnectDialog()
{
    delete ui;
}

QString DbConnectDialog::database() const
{
    return ui->lineEditDatabase->text();
}

QString DbConnectDialog::address() const
{
    return ui->lineEditAddress->text();
}

int DbConnectDialog::port() const
{
    // An empty or rejected port field gives 0 rather than whatever toInt would parse from it.
    return ui->lineEditPort->hasAcceptableInput() ? ui->lineEditPort->text().toInt() : 0;
}

QString DbConnectDialog::username() const
{
    return ui->lineEditUser->text();
}

QString DbConnectDialog::password() const
{
    return ui->lineEditPass->text();
}

void DbConnectDialog::setUserPrompt(UserPrompt *userPrompt)
{
    // Passing null goes back to the dialog's own prompt, so prompt is never null.
    prompt = userPrompt ? userPrompt : ownPrompt.get();
}

void DbConnectDialog::updateButtons()
{
    const bool complete
            = ui->lineEditAddress->hasAcceptableInput() && ui->lineEditPort->hasAcceptableInput();
    ui->pushButtonOk->setEnabled(complete);
    ui->pushButtonSave->setEnabled(complete);
}

void DbConnectDialog::onSaveAsDefault()
{
    const QString path = settingsFilePath();
    // With the group "db", the keys become "db/host", "db/port" and so on.
    const QString prefix = QStringLiteral("%1/").arg(settingsGroup);
    // With a password, now or from an earlier default, the file is made
    // private to its owner before it is written.
    const SettingsSecret secret{prefix + QStringLiteral("passwd"),
                                ui->checkBoxSavePassword->isChecked()};
    // Every field as shown: a mix of the form's values and the file's would
    // be a connection the operator never saw.
    const SettingsFileSave save = writeSettingsFile(
            path, secret, [this, &prefix, &secret](QSettings &settings, bool withSecret) {
                settings.setValue(prefix + QStringLiteral("dbasename"), database());
                settings.setValue(prefix + QStringLiteral("host"), address());
                settings.setValue(prefix + QStringLiteral("port"), port());
                settings.setValue(prefix + QStringLiteral("user"), username());
                // The password is written only when "Save password" is ticked and
                // writeSettingsFile lets the secret be written.
                if (secret.written && withSecret)
                    settings.setValue(secret.key, password());
            });
    const QString message = settingsFileWriteMessage(save, path, secret);
    // If the save did not land, a critical box appears; if it landed but produced a message, a
    // warning appears; otherwise nothing is shown.
    if (!save.landed())
        prompt->critical(this, windowTitle(), message, QMessageBox::Ok, QMessageBox::NoButton);
    else if (!message.isEmpty())
        prompt->warning(this, windowTitle(), message, QMessageBox::Ok, QMessageBox::NoButton);
}
