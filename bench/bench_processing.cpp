// One calculation of physical values per acquisition for 100, 1000 and 5000
// sensors, with 0 % and 30 % of them strain sensors that read a temperature
// sensor's value (placed at random, so many stand before the sensor they
// read). Formulas as the configuration database's fixture makes them.
// Also: the first calculation of a new calculator (every formula compiled
// and the order computed), and acquisitions in which one sensor flickers
// between found and lost (the order computed again every time).
#include "app/metatypes.h"
#include "formula/physicalvaluescalculator.h"

#include <benchmark/benchmark.h>

#include <QLoggingCategory>

#include <algorithm>
#include <memory>
#include <random>

namespace {

struct Setup
{
    std::multimap<int, DependedValue> dependencies;
    std::map<int, int> sensorFormulas;
    std::map<int, std::string> formulaTexts{
            {1, "result = A*(WL - WL0) + offset;"},
            {2, "result = k*(WL - WL0) + offset - T;"},
    };
    std::map<int, std::map<std::string, double>> coefficients;
    std::map<int, std::string> formulaNames{{1, "temperature"}, {2, "strain"}};
    SensorDefVector sensors;

    Setup(int count, int dependentPercent)
    {
        std::mt19937 random(42);
        std::vector<int> ids(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            ids[size_t(i)] = i + 1;
        std::shuffle(ids.begin(), ids.end(), random);
        // Every sensor id id <= count; the first (100 - p) % of ids in the
        // shuffled order are temperature sensors, the rest read one of them.
        const int dependents = count * dependentPercent / 100;
        const int temperatures = count - dependents;
        std::uniform_int_distribution<int> pick(0, temperatures - 1);
        for (int i = 0; i < count; ++i) {
            const int id = ids[size_t(i)];
            const double wl0 = 1510.0 + 2.0 * (i % 40) + 0.75;
            if (i < temperatures) {
                sensorFormulas[id] = 1;
                coefficients[id] = {{"A", 100.0}, {"WL0", wl0}, {"offset", 0.0}};
            } else {
                sensorFormulas[id] = 2;
                coefficients[id] = {{"k", 1200.0}, {"WL0", wl0}, {"offset", 0.0}};
                dependencies.emplace(id, DependedValue{"T", ids[size_t(pick(random))], 1});
            }
        }
        for (int id = 1; id <= count; ++id) {
            SensorDef s;
            s.sensorId = id;
            s.name = QStringLiteral("S%1").arg(id);
            s.wavelength = coefficients[id].at("WL0") + 0.01 * (id % 7);
            sensors.append(s);
        }
    }

    std::unique_ptr<PhysicalValuesCalculator> make() const
    {
        return std::make_unique<PhysicalValuesCalculator>(dependencies, sensorFormulas,
                                                          formulaTexts, coefficients, formulaNames);
    }
};

void args(benchmark::internal::Benchmark *b)
{
    for (int count : {100, 1000, 5000})
        for (int percent : {0, 30})
            b->Args({count, percent});
    b->ArgNames({"sensors", "dependent%"})->Unit(benchmark::kMicrosecond);
}

void BM_Calculate(benchmark::State &state)
{
    const Setup setup(int(state.range(0)), int(state.range(1)));
    const auto calculator = setup.make();
    calculator->calculate(setup.sensors); // compiles and orders once
    for (auto _ : state)
        calculator->calculate(setup.sensors);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Calculate)->Apply(args);

void BM_FirstCalculate(benchmark::State &state)
{
    const Setup setup(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        state.PauseTiming();
        auto calculator = setup.make();
        state.ResumeTiming();
        calculator->calculate(setup.sensors);
        state.PauseTiming();
        calculator.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstCalculate)->Apply(args);

void BM_CalculateFlickering(benchmark::State &state)
{
    const Setup setup(int(state.range(0)), int(state.range(1)));
    const auto calculator = setup.make();
    SensorDefVector flicker = setup.sensors;
    SensorDef &lost = flicker[flicker.size() / 2];
    lost.status = SensorDef::NotFound;
    lost.valid = false;
    lost.wavelength = lost.errorValue;
    bool odd = false;
    for (auto _ : state) {
        calculator->calculate(odd ? flicker : setup.sensors);
        odd = !odd;
    }
}
BENCHMARK(BM_CalculateFlickering)->Apply(args);

} // namespace

int main(int argc, char **argv)
{
    registerMetaTypes();
    // The calculator logs one information line per calculation.
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
