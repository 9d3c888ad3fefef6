// The list form of a data array against building the same result by hand:
// writing a 20 001-point XY array against appending its 40 002 doubles to a
// QVariantList, reading that list back against appending 20 001 XY items to
// an array. Each conversion should stay within 1.5x of its twin.
#include "core/zodataarray.h"
#include "core/zodatawrapper.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int pointCount = 20'001;

double xAt(int i)
{
    return i * 0.25;
}

double yAt(int i)
{
    return 1550.0 + (i % 97) * 0.001;
}

ZoDataArray makeArray()
{
    ZoDataArray array;
    array.items.reserve(pointCount);
    for (int i = 0; i < pointCount; ++i)
        array.items.append(QVariant::fromValue(ZoDataXY(xAt(i), yAt(i))));
    return array;
}

void convArrayToList(benchmark::State &state)
{
    const ZoDataArray array = makeArray();
    for (auto _ : state) {
        QVariantList list = ZoDataWrapper::convArrayToList(array);
        benchmark::DoNotOptimize(list);
    }
    state.SetItemsProcessed(state.iterations() * pointCount);
}

void handBuiltList(benchmark::State &state)
{
    for (auto _ : state) {
        QVariantList list;
        list.reserve(2 * pointCount);
        for (int i = 0; i < pointCount; ++i) {
            list.append(xAt(i));
            list.append(yAt(i));
        }
        benchmark::DoNotOptimize(list);
    }
    state.SetItemsProcessed(state.iterations() * pointCount);
}

void convListToArray(benchmark::State &state)
{
    const QVariantList list = ZoDataWrapper::convArrayToList(makeArray());
    for (auto _ : state) {
        ZoDataArray array = ZoDataWrapper::convListToArray(list);
        benchmark::DoNotOptimize(array.items);
    }
    state.SetItemsProcessed(state.iterations() * pointCount);
}

void handBuiltArray(benchmark::State &state)
{
    for (auto _ : state) {
        ZoDataArray array = makeArray();
        benchmark::DoNotOptimize(array.items);
    }
    state.SetItemsProcessed(state.iterations() * pointCount);
}

} // namespace

BENCHMARK(convArrayToList)->Unit(benchmark::kMicrosecond);
BENCHMARK(handBuiltList)->Unit(benchmark::kMicrosecond);
BENCHMARK(convListToArray)->Unit(benchmark::kMicrosecond);
BENCHMARK(handBuiltArray)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
