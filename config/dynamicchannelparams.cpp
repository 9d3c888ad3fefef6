/*
 * Reads a dynamic channel's threshold, gain and wavelength offset from JSON and writes them back,
 * with the text constructor delegating to the object constructor.
 */
#include "config/dynamicchannelparams.h"

#include <QJsonValue>

DynamicChannelParams::DynamicChannelParams(int threshold, int gain, int wloffset)
    : threshold(threshold)
    , gain(gain)
    , wloffset(wloffset)
{ }

DynamicChannelParams::DynamicChannelParams(const QByteArray &text)
    : DynamicChannelParams(rootObject(text))
{ }

DynamicChannelParams::DynamicChannelParams(const QJsonObject &root)
{
    // Fields and keys pair by index and are read in this order, so a missing "gain" keeps gain and
    // wloffset at their defaults (0) after threshold is already set, and a missing "threshold"
    // keeps all three defaults.
    int *const fields[] = {&threshold, &gain, &wloffset};
    const char *const keys[] = {"threshold", "gain", "wloffset"};
    for (int i = 0; i < 3; ++i) {
        const QJsonValue value = root.value(QLatin1String(keys[i]));
        if (!value.isDouble())
            return;
        *fields[i] = truncatedInt(value.toDouble());
    }
}

QByteArray DynamicChannelParams::serialize() const
{
    QJsonObject object;
    object.insert(QLatin1String("threshold"), threshold);
    object.insert(QLatin1String("gain"), gain);
    object.insert(QLatin1String("wloffset"), wloffset);
    return toIndentedJson(object);
}
