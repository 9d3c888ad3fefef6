#include "acquisition/dbconnectdialog.h"
#include "ui_dbconnectdialog.h"

#include "app/addressvalidators.h"
#include "app/apppaths.h"

#include <QSettings>

DbConnectDialog::DbConnectDialog(const QString &database, const QString &address, int port,
                                 const QString &user, const QString &password,
                                 const QString &settingsGroup, const QString &title,
                                 QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::DbConnectDialog)
    , settingsGroup(settingsGroup)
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

void DbConnectDialog::updateButtons()
{
    const bool complete
            = ui->lineEditAddress->hasAcceptableInput() && ui->lineEditPort->hasAcceptableInput();
    ui->pushButtonOk->setEnabled(complete);
    ui->pushButtonSave->setEnabled(complete);
}

void DbConnectDialog::onSaveAsDefault()
{
    const bool savePassword = ui->checkBoxSavePassword->isChecked();
    // With a password the file is made private to its owner before the
    // password goes into it.
    writeSettingsFile(settingsFilePath(), savePassword, [this, savePassword](QSettings &settings) {
        const QString prefix = QStringLiteral("%1/").arg(settingsGroup);
        settings.setValue(prefix + QStringLiteral("host"), address());
        settings.setValue(prefix + QStringLiteral("dbasename"), database());
        settings.setValue(prefix + QStringLiteral("user"), username());
        if (savePassword)
            settings.setValue(prefix + QStringLiteral("passwd"), password());
        settings.setValue(prefix + QStringLiteral("port"), port());
    });
}
