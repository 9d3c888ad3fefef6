/*
 * Reads and writes the three static-channel keys of a JSON object. Both parsing constructors end
 * in the QJsonObject one, and serialize writes all three keys back as indented JSON.
 */
#include "config/staticchannelparams.h"

#include <QJsonValue>

StaticChannelParams::StaticChannelParams(int smoothing, bool invertion, bool use_smoothing)
    : smoothing(smoothing)
    , invertion(invertion)
    , use_smoothing(use_smoothing)
{ }

StaticChannelParams::StaticChannelParams(const QByteArray &text)
    : StaticChannelParams(rootObject(text))
{ }

StaticChannelParams::StaticChannelParams(const QJsonObject &root)
{
    // Keys are read in a fixed order, and the first bad one ends reading. If "smoothing" is a
    // string, all three stay 80, false, false. If "invertion" is absent, smoothing is read but
    // use_smoothing stays false even when stored.
    const QJsonValue smoothingValue = root.value(QLatin1String("smoothing"));
    if (!smoothingValue.isDouble())
        return;
    smoothing = truncatedInt(smoothingValue.toDouble());
    const QJsonValue invertionValue = root.value(QLatin1String("invertion"));
    if (!invertionValue.isBool())
        return;
    invertion = invertionValue.toBool();
    const QJsonValue useSmoothingValue = root.value(QLatin1String("use_smoothing"));
    if (!useSmoothingValue.isBool())
        return;
    use_smoothing = useSmoothingValue.toBool();
}

QByteArray StaticChannelParams::serialize() const
{
    QJsonObject object;
    object.insert(QLatin1String("smoothing"), smoothing);
    object.insert(QLatin1String("invertion"), invertion);
    object.insert(QLatin1String("use_smoothing"), use_smoothing);
    return toIndentedJson(object);
}
