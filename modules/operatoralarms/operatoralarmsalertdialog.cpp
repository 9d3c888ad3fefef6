/*
 * Builds the alert window from its form with the given text and connects Acknowledge to accept. It
 * ignores reject, starts the sound looping at full volume on every showing, and stops the sound
 * before the form is freed.
 */
#include "modules/operatoralarms/operatoralarmsalertdialog.h"

#include "ui_operatoralarmsalertdialog.h"

OperatorAlarmsAlertDialog::OperatorAlarmsAlertDialog(const QString &text, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_OperatorAlarmsAlertDialog)
{
    ui->setupUi(this);
    ui->labelAlert->setText(text);
    connect(ui->pushButtonAcknowledge, &QPushButton::clicked, this, &QDialog::accept);
}

OperatorAlarmsAlertDialog::~OperatorAlarmsAlertDialog()
{
    alertSound.stop();
    delete ui;
}

void OperatorAlarmsAlertDialog::reject() { }

void OperatorAlarmsAlertDialog::showEvent(QShowEvent *event)
{
    alertSound.setSource(QUrl(QStringLiteral("qrc:/ding.wav")));
    alertSound.setLoopCount(QSoundEffect::Infinite);
    alertSound.setVolume(1.0);
    alertSound.play();
    QDialog::showEvent(event);
}
