#include "core/zodataconverter.h"

#include <QLoggingCategory>

#include <limits>
#include <type_traits>

Q_LOGGING_CATEGORY(logConverter, "ZoDataConverter")

ZoDataConverter *ZoDataConverter::p_instance = nullptr;

namespace {

template<typename To, typename From>
inline To convertElement(From x)
{
    if constexpr (std::is_floating_point_v<From> && std::is_integral_v<To>) {
        // Casting an out-of-range double is undefined; saturate instead.
        constexpr double lo = static_cast<double>(std::numeric_limits<To>::min());
        constexpr double hi = static_cast<double>(std::numeric_limits<To>::max());
        if (x != x)
            return 0;
        if (x <= lo)
            return std::numeric_limits<To>::min();
        if (x >= hi)
            return std::numeric_limits<To>::max();
        return static_cast<To>(x);
    } else {
        // Integer narrowing keeps the low bits (two's complement).
        return static_cast<To>(x);
    }
}

// One allocation at the final size, then a plain loop over the raw arrays.
template<typename To, typename From>
QVector<To> convertVector(const QVariant &variant)
{
    const auto &in = *static_cast<const QVector<From> *>(variant.constData());
    const int n = in.size();
    QVector<To> out(n);
    const From *src = in.constData();
    To *dst = out.data();
    for (int i = 0; i < n; ++i)
        dst[i] = convertElement<To>(src[i]);
    return out;
}

} // namespace

ZoDataConverter::ZoDataConverter()
{
    fillListId();
}

void ZoDataConverter::fillListId()
{
    // Aliases of Qt's own ids for these vectors, so that variants made with
    // either name compare equal.
    listId.reserve(5);
    listId.append(qRegisterMetaType<QVector<qint8>>("QVector<qint8>"));
    listId.append(qRegisterMetaType<QVector<qint16>>("QVector<qint16>"));
    listId.append(qRegisterMetaType<QVector<qint32>>("QVector<qint32>"));
    listId.append(qRegisterMetaType<QVector<qint64>>("QVector<qint64>"));
    listId.append(qRegisterMetaType<QVector<double>>("QVector<double>"));
}

const ZoDataConverter &ZoDataConverter::shared()
{
    // A function-local static is made once even under concurrent first use.
    static const ZoDataConverter *const made = (p_instance = new ZoDataConverter);
    return *made;
}

template<typename T>
T ZoDataConverter::convertFromVariant(QVariant variant)
{
    using Element = typename T::value_type;
    const int stored = variant.userType();
    if (stored == qMetaTypeId<T>())
        return *static_cast<const T *>(variant.constData());

    switch (shared().listId.indexOf(stored)) {
    case 0:
        return convertVector<Element, qint8>(variant);
    case 1:
        return convertVector<Element, qint16>(variant);
    case 2:
        return convertVector<Element, qint32>(variant);
    case 3:
        return convertVector<Element, qint64>(variant);
    case 4:
        return convertVector<Element, double>(variant);
    default:
        // One module's bad variant must not end the host.
        qCCritical(logConverter, "ZoDataConverter::convertFromVariant, unsupported type");
        return T();
    }
}

template ZO_CORE_EXPORT QVector<qint8> ZoDataConverter::convertFromVariant<QVector<qint8>>(
        QVariant);
template ZO_CORE_EXPORT QVector<qint16> ZoDataConverter::convertFromVariant<QVector<qint16>>(
        QVariant);
template ZO_CORE_EXPORT QVector<qint32> ZoDataConverter::convertFromVariant<QVector<qint32>>(
        QVariant);
template ZO_CORE_EXPORT QVector<qint64> ZoDataConverter::convertFromVariant<QVector<qint64>>(
        QVariant);
template ZO_CORE_EXPORT QVector<double> ZoDataConverter::convertFromVariant<QVector<double>>(
        QVariant);
