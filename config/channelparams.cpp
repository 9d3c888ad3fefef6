/*
 * Shared helpers of the channel-parameter records: parsing a stored text to its root object,
 * writing indented JSON, and narrowing JSON numbers to int.
 */
#include "config/channelparams.h"

#include <QJsonDocument>

#include <cmath>
#include <limits>

ChannelParams::~ChannelParams() = default;

QJsonObject ChannelParams::rootObject(const QByteArray &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (document.isNull() || !document.isObject())
        return QJsonObject();
    return document.object();
}

QByteArray ChannelParams::toIndentedJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

// E.g. 3.9 gives 3, -3.9 gives -3, 1e12 gives INT_MAX and NaN gives 0; the clamps run before the
// cast, which is undefined for values outside the int range.
int ChannelParams::truncatedInt(double value)
{
    if (std::isnan(value))
        return 0;
    const double truncated = std::trunc(value);
    if (truncated <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (truncated >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return static_cast<int>(truncated);
}
