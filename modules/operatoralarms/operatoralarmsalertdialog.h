#pragma once

#include <QDialog>
#include <QSoundEffect>

class QShowEvent;
class Ui_OperatorAlarmsAlertDialog;

// The frameless red alert window: the alert text, an "Acknowledge" button,
// and the alert sound looping from the moment it shows until it is
// destroyed. Only "Acknowledge" (accept) ends it: Escape and close requests
// are ignored, so an alert cannot vanish unacknowledged. GUI thread.
class OperatorAlarmsAlertDialog : public QDialog
{
    Q_OBJECT

public:
    explicit OperatorAlarmsAlertDialog(const QString &text, QWidget *parent = nullptr);
    ~OperatorAlarmsAlertDialog() override;

    const QSoundEffect &sound() const { return alertSound; }

public slots:
    // Escape and the window's close button end here: nothing happens.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    Ui_OperatorAlarmsAlertDialog *ui;
    // Without an audio device it fails quietly; the window still shows.
    QSoundEffect alertSound;
};
