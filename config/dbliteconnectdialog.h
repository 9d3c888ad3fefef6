#pragma once

#include <QDialog>

namespace Ui {
class DbLiteConnectDialog;
}

// Asks for the configuration database file and the auto-connect flag at
// start-up. GUI thread only.
class DbLiteConnectDialog : public QDialog
{
    Q_OBJECT

public:
    DbLiteConnectDialog(const QString &fileName, bool autoConnect, QWidget *parent = nullptr);
    ~DbLiteConnectDialog() override;

    QString dataBaseName() const;
    bool autoConnect() const;

public slots:
    // Lets the operator pick a file; a cancelled chooser changes nothing.
    void onGetFileName();

private:
    Ui::DbLiteConnectDialog *ui;
};
