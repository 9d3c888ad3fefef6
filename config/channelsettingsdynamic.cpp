/*
 * Maps the three spin boxes of the dynamic editor to a DynamicChannelParams record. settings()
 * builds a record from the boxes and serializes it; setSettings() parses a text into a record and
 * fills the boxes from it.
 */
#include "config/channelsettingsdynamic.h"

#include "config/dynamicchannelparams.h"
#include "ui_channelsettingsdynamic.h"

#include <QSignalBlocker>

ChannelSettingsDynamic::ChannelSettingsDynamic(QWidget *parent)
    : ChannelSettings(parent)
    , ui(new Ui::ChannelSettingsDynamic)
{
    ui->setupUi(this);
    for (QSpinBox *box : {ui->spinBoxThreshold, ui->spinBoxGain, ui->spinBoxWLOffset})
        connect(box, qOverload<int>(&QSpinBox::valueChanged), this,
                &ChannelSettingsDynamic::fieldChanged);
}

ChannelSettingsDynamic::~ChannelSettingsDynamic()
{
    delete ui;
}

QByteArray ChannelSettingsDynamic::settings() const
{
    return DynamicChannelParams(ui->spinBoxThreshold->value(), ui->spinBoxGain->value(),
                                ui->spinBoxWLOffset->value())
            .serialize();
}

void ChannelSettingsDynamic::setSettings(QByteArray text)
{
    const DynamicChannelParams record(text);
    // The blockers hold until the function returns, so the setValue calls below emit no
    // valueChanged and therefore no fieldChanged.
    const QSignalBlocker threshold(ui->spinBoxThreshold);
    const QSignalBlocker gain(ui->spinBoxGain);
    const QSignalBlocker offset(ui->spinBoxWLOffset);
    ui->spinBoxThreshold->setValue(record.threshold);
    ui->spinBoxGain->setValue(record.gain);
    ui->spinBoxWLOffset->setValue(record.wloffset);
}
