#include "acquisition/dbconnectdialog.h"
#include "ui_dbconnectdialog.h"

#include "app/addressvalidators.h"
#include "app/apppaths.h"
#include "app/userprompt.h"

#include <QSettings>

namespace {

const QString settingsPortKey = QStringLiteral("port");

} // namespace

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

    ui->lineEditAddress->setValidator(ipv4Validator(this));
    ui->lineEditPort->setValidator(portValidator(this));

    ui->lineEditAddress->setText(address);
    ui->lineEditDatabase->setText(database);
    ui->lineEditPass->setText(password);
    ui->lineEditPort->setText(QString::number(port));
    ui->lineEditUser->setText(user);

    connect(ui->lineEditAddress, &QLineEdit::textChanged, this, &DbConnectDialog::updateButtons);
    connect(ui->lineEditPort, &QLineEdit::textChanged, this, &DbConnectDialog::updateButtons);
    connect(ui->pushButtonOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->pushButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->pushButtonSave, &QPushButton::clicked, this, &DbConnectDialog::onSaveAsDefault);
    ui->pushButtonSave->setToolTip(tr("Store the values changed here as the default connection"));
    unchangedTexts = storedTexts();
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
    prompt = userPrompt ? userPrompt : ownPrompt.get();
}

void DbConnectDialog::updateButtons()
{
    const bool complete
            = ui->lineEditAddress->hasAcceptableInput() && ui->lineEditPort->hasAcceptableInput();
    ui->pushButtonOk->setEnabled(complete);
    ui->pushButtonSave->setEnabled(complete);
}

QMap<QString, QString> DbConnectDialog::storedTexts() const
{
    return {{QStringLiteral("dbasename"), database()},
            {QStringLiteral("host"), address()},
            {settingsPortKey, ui->lineEditPort->text()},
            {QStringLiteral("user"), username()}};
}

void DbConnectDialog::onSaveAsDefault()
{
    const QString path = settingsFilePath();
    const QString prefix = QStringLiteral("%1/").arg(settingsGroup);
    // With a password, now or from an earlier default, the file is made
    // private to its owner before it is written.
    const SettingsSecret secret{prefix + QStringLiteral("passwd"),
                                ui->checkBoxSavePassword->isChecked()};
    const QMap<QString, QString> texts = storedTexts();
    const SettingsFileWrite result = writeSettingsFile(
            path, secret, [this, &prefix, &secret, &texts](QSettings &settings, bool withSecret) {
                for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
                    if (it.value() == unchangedTexts.value(it.key()))
                        continue;
                    settings.setValue(prefix + it.key(),
                                      it.key() == settingsPortKey ? QVariant(port()) : it.value());
                }
                if (secret.written && withSecret)
                    settings.setValue(secret.key, password());
            });
    const QString message = settingsFileWriteMessage(result, path, secret);
    if (result == SettingsFileWrite::NotWritten || result == SettingsFileWrite::NotPrivate) {
        prompt->critical(this, windowTitle(), message, QMessageBox::Ok, QMessageBox::NoButton);
        return;
    }
    unchangedTexts = texts;
    if (!message.isEmpty())
        prompt->warning(this, windowTitle(), message, QMessageBox::Ok, QMessageBox::NoButton);
}
