#pragma once

#include "config/channelparams.h"

// Parameters of a channel of the dynamic interrogators ("Dynamic",
// "WaveDynamic"): keys "threshold", "gain", "wloffset".
class DynamicChannelParams : public ChannelParams
{
public:
    DynamicChannelParams() = default;
    DynamicChannelParams(int threshold, int gain, int wloffset);
    // Never fails: reading stops at the first key that is missing or not a
    // JSON number; numbers are truncated toward zero.
    explicit DynamicChannelParams(const QByteArray &text);
    // The same from an already parsed root object.
    explicit DynamicChannelParams(const QJsonObject &root);

    QByteArray serialize() const override;

    int threshold = 200; // detection threshold of the interrogator
    int gain = 0;
    int wloffset = 0; // wavelength offset, pm
};
