#pragma once

#include "config/channelparams.h"

// Parameters of a channel of the 5 Hz interrogators ("EMU_5Hz",
// "EMU_5Hz_LOG"): keys "mantissa", "exponent", "sigma".
class TarskChannelParams : public ChannelParams
{
public:
    TarskChannelParams() = default;
    TarskChannelParams(double mantissa, int exponent, double sigma);
    // Never fails. "mantissa" and "exponent" are taken when present at all
    // (0.0 and 0 when not a number, or for "exponent" not an exact 32-bit
    // integer); "sigma" only when it is a number. Reading stops at the first
    // key that fails.
    explicit TarskChannelParams(const QByteArray &text);
    // The same from an already parsed root object.
    explicit TarskChannelParams(const QJsonObject &root);

    QByteArray serialize() const override;

    double mantissa = 0.5; // smoothing coefficient 1
    int exponent = 8; // smoothing coefficient 2
    double sigma = 1.1; // quality coefficient
};
