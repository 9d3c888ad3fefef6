#pragma once

#include <QDialog>

class QShowEvent;
class Ui_OperatorAlarmsSettingsDialog;

// Edits the operator alerts' three times (whole seconds) in AppSettings:
// loads them at every showing, stores them on OK or Apply and then emits
// settingsSaved. GUI thread.
class OperatorAlarmsSettingsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit OperatorAlarmsSettingsDialog(QWidget *parent = nullptr);
    ~OperatorAlarmsSettingsDialog() override;

signals:
    void settingsSaved();

public slots:
    void onAccept();

protected:
    void showEvent(QShowEvent *event) override;

private:
    Ui_OperatorAlarmsSettingsDialog *ui;
};
