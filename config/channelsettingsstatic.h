#pragma once

#include "config/channelsettings.h"

namespace Ui {
class ChannelSettingsStatic;
}

// Peak-search parameters of a channel of the static interrogators
// ("Static", "OlderStatic"); every change of a field is an edit.
class ChannelSettingsStatic : public ChannelSettings
{
    Q_OBJECT

public:
    explicit ChannelSettingsStatic(QWidget *parent = nullptr);
    ~ChannelSettingsStatic() override;

    QByteArray settings() const override;
    void setSettings(QByteArray text) override;

private:
    Ui::ChannelSettingsStatic *ui;
};
