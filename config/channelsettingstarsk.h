#pragma once

#include "config/channelsettings.h"

namespace Ui {
class ChannelSettingsTarsk;
}

// Peak-search parameters of a channel of the 5 Hz interrogators ("EMU_5Hz",
// "EMU_5Hz_LOG"); an edit is reported when the operator finishes a box.
class ChannelSettingsTarsk : public ChannelSettings
{
    Q_OBJECT

public:
    explicit ChannelSettingsTarsk(QWidget *parent = nullptr);
    ~ChannelSettingsTarsk() override;

    QByteArray settings() const override;
    void setSettings(QByteArray text) override;

private:
    Ui::ChannelSettingsTarsk *ui;
};
