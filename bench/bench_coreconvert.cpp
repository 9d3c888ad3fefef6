// Series conversions of the framework library against a plain std::transform
// over the same data: the conversion should stay within 1.5x of the loop, and
// the same-type path should take constant time.
#include "core/zodataconverter.h"

#include <benchmark/benchmark.h>

#include <QVariant>
#include <QVector>

#include <algorithm>
#include <random>
#include <vector>

namespace {

constexpr int elementCount = 10'000'000;

template<typename T>
QVector<T> makeSeries(int n)
{
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> spread(-30000.0, 30000.0);
    QVector<T> series(n);
    for (T &x : series)
        x = static_cast<T>(spread(random));
    return series;
}

template<typename From, typename To>
void convertSeries(benchmark::State &state)
{
    const QVariant in = QVariant::fromValue(makeSeries<From>(elementCount));
    for (auto _ : state) {
        QVector<To> out = ZoDataConverter::convertFromVariant<QVector<To>>(in);
        benchmark::DoNotOptimize(out.constData());
    }
    state.SetItemsProcessed(state.iterations() * elementCount);
}

// The reference: one allocation and a cast per element, no variant work.
template<typename From, typename To>
void transformLoop(benchmark::State &state)
{
    const QVector<From> in = makeSeries<From>(elementCount);
    for (auto _ : state) {
        std::vector<To> out(in.size());
        std::transform(in.cbegin(), in.cend(), out.begin(),
                       [](From x) { return static_cast<To>(x); });
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * elementCount);
}

void sameType(benchmark::State &state)
{
    const QVariant in = QVariant::fromValue(makeSeries<double>(int(state.range(0))));
    for (auto _ : state) {
        QVector<double> out = ZoDataConverter::convertFromVariant<QVector<double>>(in);
        benchmark::DoNotOptimize(out.constData());
    }
}

} // namespace

BENCHMARK_TEMPLATE(convertSeries, double, qint16)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(transformLoop, double, qint16)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(convertSeries, qint16, double)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(transformLoop, qint16, double)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(convertSeries, qint64, double)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(transformLoop, qint64, double)->Unit(benchmark::kMillisecond);
BENCHMARK(sameType)->Arg(1000)->Arg(elementCount);

BENCHMARK_MAIN();
