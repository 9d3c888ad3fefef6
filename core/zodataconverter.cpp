#include "core/zodataconverter.h"

#include <QLoggingCategory>

#include <array>
#include <limits>
#include <type_traits>

Q_LOGGING_CATEGORY(logConverter, "ZoDataConverter")

ZoDataConverter *ZoDataConverter::p_instance = nullptr;

namespace {

// Registers the five series types once under one guard: Qt's lazy
// registration of a template type is not safe against a first use from two
// threads at once. The names are aliases of Qt's own ids, so variants made
// with either name compare equal.
const std::array<int, 5> &seriesIds()
{
    static const std::array<int, 5> ids{qRegisterMetaType<QVector<qint8>>("QVector<qint8>"),
                                        qRegisterMetaType<QVector<qint16>>("QVector<qint16>"),
                                        qRegisterMetaType<QVector<qint32>>("QVector<qint32>"),
                                        qRegisterMetaType<QVector<qint64>>("QVector<qint64>"),
                                        qRegisterMetaType<QVector<double>>("QVector<double>")};
    return ids;
}

// Position of a series type in the id list.
template<typename T>
constexpr int seriesIndex = std::is_same_v<T, QVector<qint8>> ? 0
        : std::is_same_v<T, QVector<qint16>>                  ? 1
        : std::is_same_v<T, QVector<qint32>>                  ? 2
        : std::is_same_v<T, QVector<qint64>>                  ? 3
                                                              : 4;

template<typename To>
constexpr double lowerBound = static_cast<double>(std::numeric_limits<To>::min());
// For qint64 this rounds up to 2^63, which no qint64 holds.
template<typename To>
constexpr double upperBound = static_cast<double>(std::numeric_limits<To>::max());

template<typename To, typename From>
inline To convertElement(From x)
{
    if constexpr (std::is_floating_point_v<From> && std::is_integral_v<To>) {
        // Casting NaN or an out-of-range double is undefined: NaN gives 0 and
        // the rest saturates.
        if (x != x)
            return 0;
        if (x <= lowerBound<To>)
            return std::numeric_limits<To>::min();
        if (x >= upperBound<To>)
            return std::numeric_limits<To>::max();
        return static_cast<To>(x);
    } else {
        // Integer narrowing keeps the low bits (two's complement).
        return static_cast<To>(x);
    }
}

// Doubles into integers of up to 32 bits, whose bounds are exact doubles:
// the same results as convertElement, written as selects that the compiler
// turns into vector max, min and mask operations.
template<typename To>
inline To clampDouble(double x)
{
    double c = x > lowerBound<To> ? x : lowerBound<To>;
    c = c < upperBound<To> ? c : upperBound<To>;
    c = x == x ? c : 0.0;
    return static_cast<To>(static_cast<qint32>(c));
}

// The clamping loop is ALU-bound at SSE2 width; where the processor has
// AVX2, the loop compiled for it runs instead, chosen once at run time. (A
// dispatch of our own rather than target_clones: clang cannot clone a
// function template.) The results are the same either way: every step is
// exact.
template<typename To>
void clampDoublesPlain(const double *src, To *dst, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = clampDouble<To>(src[i]);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
template<typename To>
__attribute__((target("avx2"))) void clampDoublesAvx2(const double *src, To *dst, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = clampDouble<To>(src[i]);
}

template<typename To>
void clampDoubles(const double *src, To *dst, int n)
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        clampDoublesAvx2(src, dst, n);
    else
        clampDoublesPlain(src, dst, n);
}
#else
template<typename To>
void clampDoubles(const double *src, To *dst, int n)
{
    clampDoublesPlain(src, dst, n);
}
#endif

// One allocation at the final size, then a plain loop over the raw arrays.
template<typename To, typename From>
QVector<To> convertVector(const QVariant &variant)
{
    const auto &in = *static_cast<const QVector<From> *>(variant.constData());
    const int n = in.size();
    QVector<To> out(n);
    const From *src = in.constData();
    To *dst = out.data();
    if constexpr (std::is_floating_point_v<
                          From> && std::is_integral_v<To> && sizeof(To) <= sizeof(qint32)) {
        clampDoubles(src, dst, n);
    } else {
        for (int i = 0; i < n; ++i)
            dst[i] = convertElement<To>(src[i]);
    }
    return out;
}

} // namespace

ZoDataConverter::ZoDataConverter()
{
    fillListId();
}

void ZoDataConverter::fillListId()
{
    listId.reserve(5);
    for (int id : seriesIds())
        listId.append(id);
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
    if (stored == seriesIds()[seriesIndex<T>])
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
