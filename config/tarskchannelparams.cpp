/*
 * Reads and writes a channel's three coefficients as JSON. The byte-array constructor hands its
 * parsed root to the object constructor, which fills the fields over their defaults, and
 * serialize() writes all three keys back.
 */
#include "config/tarskchannelparams.h"

#include <QJsonValue>

#include <cmath>
#include <limits>

TarskChannelParams::TarskChannelParams(double mantissa, int exponent, double sigma)
    : mantissa(mantissa)
    , exponent(exponent)
    , sigma(sigma)
{ }

TarskChannelParams::TarskChannelParams(const QByteArray &text)
    : TarskChannelParams(rootObject(text))
{ }

TarskChannelParams::TarskChannelParams(const QJsonObject &root)
{
    // Without "mantissa", all three fields keep their defaults of 0.5, 8 and 1.1.
    if (!root.contains(QLatin1String("mantissa")))
        return;
    mantissa = root.value(QLatin1String("mantissa")).toDouble(0.0);

    if (!root.contains(QLatin1String("exponent")))
        return;
    const QJsonValue exponentValue = root.value(QLatin1String("exponent"));
    exponent = 0;
    if (exponentValue.isDouble()) {
        const double number = exponentValue.toDouble();
        // Only a whole number within int range is kept: 8.0 gives 8, while 8.5 or 3e10 leave 0.
        if (number == std::trunc(number) && number >= std::numeric_limits<int>::min()
            && number <= std::numeric_limits<int>::max())
            exponent = static_cast<int>(number);
    }

    const QJsonValue sigmaValue = root.value(QLatin1String("sigma"));
    if (!sigmaValue.isDouble())
        return;
    sigma = sigmaValue.toDouble();
}

QByteArray TarskChannelParams::serialize() const
{
    QJsonObject object;
    object.insert(QLatin1String("mantissa"), mantissa);
    object.insert(QLatin1String("exponent"), exponent);
    object.insert(QLatin1String("sigma"), sigma);
    return toIndentedJson(object);
}
