/*
 * Starts with the file name and auto-connect flag passed in, lets the operator type a path or pick
 * one with a file chooser, and gives both back through dataBaseName and autoConnect once exec has
 * returned.
 */
#include "config/dbliteconnectdialog.h"

#include "ui_dbliteconnectdialog.h"

#include <QCoreApplication>
#include <QFileDialog>

DbLiteConnectDialog::DbLiteConnectDialog(const QString &fileName, bool autoConnect, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::DbLiteConnectDialog)
{
    ui->setupUi(this);
    ui->lineEditDatabaseName->setText(fileName);
    ui->checkBoxAutoConnect->setChecked(autoConnect);
    connect(ui->toolButtonOpen, &QToolButton::clicked, this, &DbLiteConnectDialog::onGetFileName);
}

DbLiteConnectDialog::~DbLiteConnectDialog()
{
    delete ui;
}

QString DbLiteConnectDialog::dataBaseName() const
{
    return ui->lineEditDatabaseName->text();
}

bool DbLiteConnectDialog::autoConnect() const
{
    return ui->checkBoxAutoConnect->isChecked();
}

void DbLiteConnectDialog::onGetFileName()
{
    // Starts in the application's directory, shows only .sqlite files, and uses Qt's own dialog in
    // place of the platform one.
    const QString fileName = QFileDialog::getOpenFileName(
            this, tr("Open File"), QCoreApplication::applicationDirPath(),
            tr("Database files (*.sqlite)"), nullptr, QFileDialog::DontUseNativeDialog);
    if (!fileName.isEmpty())
        ui->lineEditDatabaseName->setText(fileName);
}
