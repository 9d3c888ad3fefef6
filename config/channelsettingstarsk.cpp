/*
 * Maps the mantissa, exponent and sigma boxes to a TarskChannelParams record. settings()
 * serializes the shown values; setSettings() loads a parsed text into the boxes without reporting
 * edits.
 */
#include "config/channelsettingstarsk.h"

#include "config/tarskchannelparams.h"
#include "ui_channelsettingstarsk.h"

#include <QSignalBlocker>

// The 5 Hz editor reports a change only when the operator finishes editing a
// box (Enter or focus loss), so typing a number stores it once.
ChannelSettingsTarsk::ChannelSettingsTarsk(QWidget *parent)
    : ChannelSettings(parent)
    , ui(new Ui::ChannelSettingsTarsk)
{
    ui->setupUi(this);
    // editingFinished fires on Enter or focus loss whether or not the value changed, so leaving an
    // untouched box is still reported once.
    connect(ui->doubleSpinBoxMantissa, &QAbstractSpinBox::editingFinished, this,
            &ChannelSettings::fieldChanged);
    connect(ui->spinBoxExponent, &QAbstractSpinBox::editingFinished, this,
            &ChannelSettings::fieldChanged);
    connect(ui->spinBoxSigma, &QAbstractSpinBox::editingFinished, this,
            &ChannelSettings::fieldChanged);
}

ChannelSettingsTarsk::~ChannelSettingsTarsk()
{
    delete ui;
}

QByteArray ChannelSettingsTarsk::settings() const
{
    return TarskChannelParams(ui->doubleSpinBoxMantissa->value(), ui->spinBoxExponent->value(),
                              ui->spinBoxSigma->value())
            .serialize();
}

void ChannelSettingsTarsk::setSettings(QByteArray text)
{
    const TarskChannelParams record(text);
    // The blockers keep the setValue calls from emitting valueChanged; setValue never emits
    // editingFinished.
    const QSignalBlocker mantissa(ui->doubleSpinBoxMantissa);
    const QSignalBlocker exponent(ui->spinBoxExponent);
    const QSignalBlocker sigma(ui->spinBoxSigma);
    ui->doubleSpinBoxMantissa->setValue(record.mantissa);
    ui->spinBoxExponent->setValue(record.exponent);
    ui->spinBoxSigma->setValue(record.sigma);
}
