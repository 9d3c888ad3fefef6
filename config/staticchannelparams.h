#pragma once

#include "config/channelparams.h"

// Parameters of a channel of the static interrogators ("Static",
// "OlderStatic"): keys "smoothing", "invertion", "use_smoothing".
class StaticChannelParams : public ChannelParams
{
public:
    StaticChannelParams() = default;
    StaticChannelParams(int smoothing, bool invertion, bool use_smoothing);
    // Never fails: reading stops at the first key that is missing or of the
    // wrong JSON type, and that field and the later ones keep their defaults.
    explicit StaticChannelParams(const QByteArray &text);
    // The same from an already parsed root object, so that one parse of a
    // stored text serves all three records.
    explicit StaticChannelParams(const QJsonObject &root);

    QByteArray serialize() const override;

    int smoothing = 80; // width of the smoothing window, pm
    bool invertion = false;
    bool use_smoothing = false;
};
