/*
 * Maps the smoothing toggle, the smoothing box and the inversion check box to a
 * StaticChannelParams record in both directions. Every operator change of these three fields is
 * forwarded as fieldChanged.
 */
#include "config/channelsettingsstatic.h"

#include "config/staticchannelparams.h"
#include "ui_channelsettingsstatic.h"

#include <QSignalBlocker>

ChannelSettingsStatic::ChannelSettingsStatic(QWidget *parent)
    : ChannelSettings(parent)
    , ui(new Ui::ChannelSettingsStatic)
{
    ui->setupUi(this);
    // stateChanged fires on each toggle, so every click counts as one edit.
    connect(ui->checkBoxInvertion, &QCheckBox::stateChanged, this, &ChannelSettings::fieldChanged);
    connect(ui->spinBoxSmoothing, qOverload<int>(&QSpinBox::valueChanged), this,
            &ChannelSettings::fieldChanged);
    connect(ui->checkBoxSmoothingToggle, &QCheckBox::stateChanged, this,
            &ChannelSettings::fieldChanged);
}

ChannelSettingsStatic::~ChannelSettingsStatic()
{
    delete ui;
}

QByteArray ChannelSettingsStatic::settings() const
{
    return StaticChannelParams(ui->spinBoxSmoothing->value(), ui->checkBoxInvertion->isChecked(),
                               ui->checkBoxSmoothingToggle->isChecked())
            .serialize();
}

void ChannelSettingsStatic::setSettings(QByteArray text)
{
    const StaticChannelParams record(text);
    // All three blockers live to the end of the function, so loading a record emits no
    // stateChanged or valueChanged and nothing is reported as an edit.
    const QSignalBlocker toggle(ui->checkBoxSmoothingToggle);
    const QSignalBlocker smoothing(ui->spinBoxSmoothing);
    const QSignalBlocker invertion(ui->checkBoxInvertion);
    ui->checkBoxSmoothingToggle->setChecked(record.use_smoothing);
    ui->spinBoxSmoothing->setValue(record.smoothing);
    ui->checkBoxInvertion->setChecked(record.invertion);
}
