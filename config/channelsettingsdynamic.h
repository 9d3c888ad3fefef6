#pragma once

#include "config/channelsettings.h"

namespace Ui {
class ChannelSettingsDynamic;
}

// Peak-search parameters of a channel of the dynamic interrogators
// ("Dynamic", "WaveDynamic"); every change of a box is an edit.
class ChannelSettingsDynamic : public ChannelSettings
{
    Q_OBJECT

public:
    explicit ChannelSettingsDynamic(QWidget *parent = nullptr);
    ~ChannelSettingsDynamic() override;

    QByteArray settings() const override;
    void setSettings(QByteArray text) override;

private:
    Ui::ChannelSettingsDynamic *ui;
};
