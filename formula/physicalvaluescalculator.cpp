/*
 * Computes each sensor's physical value by running its compiled formula on a virtual machine. The
 * constructor parses every formula into a syntax tree, adds dependency names and the result,
 * wavelength and WL slots to each coefficient table, and binds a program and a runtime of pointers
 * to that table. calculate() validates dependencies and refreshes the order. Then, step by step,
 * it copies dependency results into the table, compiles again only when the zero pattern changed,
 * and runs the code. Vibration sensors instead feed a wavelength history to doFFT, whose scaled
 * peak amplitude becomes their value.
 */
#include "formula/physicalvaluescalculator.h"

#include "formula/physicalvaluescalculator_p.h"
#include "formula/statementgrammar.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

Q_LOGGING_CATEGORY(logPhysicalValuesCalculator, "PhysicalValuesCalculator")

using formula::codegen::Formula_program;

namespace {

// A sensor whose formula carries this name takes its value from the FFT path in vibration(), not
// from the formula's result.
const char vibrationFormulaName[] = "V718";

} // namespace

PhysicalValuesCalculator::PhysicalValuesCalculator(
        std::multimap<int, DependedValue> dependencies, std::map<int, int> sensorFormulas,
        std::map<int, std::string> formulaTexts,
        std::map<int, std::map<std::string, double>> coefficients,
        std::map<int, std::string> formulaNames, QObject *parent)
    : QObject(parent)
    , dependencies(std::move(dependencies))
    , sensorFormulas(std::move(sensorFormulas))
    , sensorVariables(std::move(coefficients))
    , formulaNames(std::move(formulaNames))
    , compiler([this](int, const std::string &message) { compileError = message; }, nullptr)
    , fft(std::make_unique<dsp::FFTReal<double>>(fftLength))
    , fftOutput(size_t(fftLength), 0.0)
    , fftWork(size_t(fftLength), 0.0)
    , layout(std::make_unique<Layout>())
{
    // One grammar serves every text. A text that fails or throws leaves its id without a tree, so
    // sensors using it later get their error value.
    formula::parser::Statement_grammar grammar;
    for (const auto &[id, text] : formulaTexts) {
        formula::ast::Statement_list list;
        auto first = text.cbegin();
        try {
            if (grammar.parse(first, text.cend(), list)) {
                syntaxTrees.emplace(id, std::move(list));
            } else {
                qCWarning(logPhysicalValuesCalculator)
                        << "Can not calculate the formula:" << text.c_str();
                // Queued, not emitted; calculate() sends these messages out once, at its first
                // call.
                constructionMessages << tr("Error: Formula not calculated [Physical Values "
                                           "Calculator]");
            }
        } catch (...) {
            qCWarning(logPhysicalValuesCalculator) << "Can not parse the formula:" << text.c_str();
            constructionMessages << tr("Error: Formula not parsed [Physical Values Calculator]");
        }
    }

    // These names enter the table before the program binds it, so they are bound too. A
    // coefficient that already has one of these names is reset to 0.0.
    for (auto &[id, table] : sensorVariables) {
        auto range = this->dependencies.equal_range(id);
        for (auto it = range.first; it != range.second; ++it)
            table[it->second.name] = 0.0;
        table["result"] = 0.0;
        table["wavelength"] = 0.0;
        table["WL"] = 0.0;
        // Formula_program binds in map order, the same order buildRuntimes() walks the table, so
        // bound index v and boundValues[v] name the same entry.
        programs.emplace(id, Formula_program(table));
    }

    // Sized by the number of tables but indexed by position; vibration() grows them when a
    // position lies beyond.
    const size_t count = sensorVariables.size();
    wavelengthHistory.assign(count, {});
    fftInput.assign(count, {});
    fftValues.assign(count, 0.0);

    // Must follow the emplacements above, because the runtimes keep addresses of table entries and
    // programs, and map nodes stay put.
    buildRuntimes();

    // Same object, same thread: doFFT runs inside the emission.
    connect(this, &PhysicalValuesCalculator::fftValuesReady, this,
            &PhysicalValuesCalculator::doFFT);
}

// Defaulted here, where Layout and SensorRuntime are complete, so the unique_ptr members can
// delete them.
PhysicalValuesCalculator::~PhysicalValuesCalculator() = default;

void PhysicalValuesCalculator::buildRuntimes()
{
    for (auto &[id, table] : sensorVariables) {
        SensorRuntime &runtime = runtimes[id];
        runtime.program = &programs.at(id);
        for (auto &entry : table)
            runtime.boundValues.push_back(&entry.second);
        runtime.zeroPattern.assign(runtime.boundValues.size(), 0);
        runtime.wl = &table.at("WL");
        runtime.wavelength = &table.at("wavelength");
        runtime.result = &table.at("result");
        const auto s = table.find("S");
        runtime.S = s == table.end() ? nullptr : &s->second;
        auto range = dependencies.equal_range(id);
        for (auto it = range.first; it != range.second; ++it) {
            runtime.deps.push_back(&it->second);
            runtime.depSlots.push_back(&table.at(it->second.name));
        }
        // A sensor missing from the formula table has formula 0.
        const int formulaId = sensorFormulas[id];
        const auto tree = syntaxTrees.find(formulaId);
        // A formula that did not parse leaves tree null, and calculateSensor() then gives the
        // error value.
        runtime.tree = tree == syntaxTrees.end() ? nullptr : &tree->second;
        const auto name = formulaNames.find(formulaId);
        runtime.vibration = name != formulaNames.end() && name->second == vibrationFormulaName;
    }
}

void PhysicalValuesCalculator::report(const char *warning, const QString &message)
{
    // The throttle keys on the message text, so one message passes at most once per interval while
    // different messages still pass.
    if (!throttle.allow(message))
        return;
    qCWarning(logPhysicalValuesCalculator) << warning;
    emit logMessage(message);
}

void PhysicalValuesCalculator::reportOnce(bool &reported, const QString &message)
{
    if (reported)
        return;
    reported = true;
    qCWarning(logPhysicalValuesCalculator).noquote() << message;
    emit logMessage(message);
}

bool PhysicalValuesCalculator::compile(SensorRuntime &runtime)
{
    Formula_program &program = *runtime.program;
    // If the counts differ, values copied by index would land in the wrong variables, so the
    // sensor is marked Failed and reported once.
    if (program.bound_count != runtime.boundValues.size()) {
        reportOnce(runtime.sizeReported,
                   tr("Error: Parameters size is not valid [Physical Values Calculator]"));
        runtime.code = SensorRuntime::Code::Failed;
        return false;
    }
    // Drops the previous compilation's declared variables and temporaries before the fresh values
    // and code go in.
    program.reset();
    // The compiler works from these current values. The zero pattern recorded here is what
    // calculateSensor() compares to decide on compiling again.
    for (size_t v = 0; v < runtime.boundValues.size(); ++v) {
        program.values[v] = *runtime.boundValues[v];
        runtime.zeroPattern[v] = *runtime.boundValues[v] == 0.0;
    }
    program.code.assign({formula::op_stack_adjust, 0});
    compiler.set_program(&program);
    compileError.clear();
    // The error callback set up in the constructor stores the message in compileError. On failure
    // the program is reset, so no partial code remains.
    if (!compiler(*runtime.tree)) {
        program.reset();
        runtime.code = SensorRuntime::Code::Failed;
        runtime.compileError = QString::fromStdString(compileError);
        return false;
    }
    runtime.code = SensorRuntime::Code::Compiled;
    // A snapshot that includes the temporaries' values. It is restored before each run, so every
    // run starts from the store the compilation left.
    runtime.compiledValues = program.values;
    runtime.resultIndex = program.variables.at("result");
    return true;
}

void PhysicalValuesCalculator::calculate(SensorDefVector sensors)
{
    for (const QString &message : std::exchange(constructionMessages, {}))
        emit logMessage(message);

    // validate() refreshes the layout that updateOrder() and calculateSensor() read, so it must
    // run first.
    validate(sensors);
    updateOrder(sensors);
    SensorDef *data = sensors.data();
    for (size_t i = 0; i < layout->order.size(); ++i)
        calculateSensor(i, data);

    qCInfo(logPhysicalValuesCalculator) << "Sensors calculated";
    emit valuesCalculated(sensors);
}

void PhysicalValuesCalculator::calculateSensor(size_t i, SensorDef *data)
{
    const size_t position = layout->order[i];
    SensorDef &s = data[position];
    if (s.wavelength == s.errorValue) {
        s.value = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    // A skipped sensor keeps its value, yet updateOrder() still counts it as handled, so its
    // dependents may read it.
    if (s.sensorId < 0 || s.status != SensorDef::Found)
        return;
    SensorRuntime *runtime = layout->runtimes[position];
    if (!runtime) {
        if (unknownSensorsReported.insert(s.sensorId).second) {
            qCWarning(logPhysicalValuesCalculator)
                    << "No formula variables for sensor" << s.sensorId << "- error value given";
        }
        s.value = s.errorValue;
        return;
    }

    const int *source = layout->sources.data() + layout->sourceStart[i];
    for (size_t d = 0; d < runtime->deps.size(); ++d) {
        if (source[d] < 0)
            continue; // keeps the value of the previous calculation
        const SensorDef &t = data[source[d]];
        *runtime->depSlots[d]
                = runtime->deps[d]->kind == DependedValue::WavelengthKind ? t.wavelength : t.value;
    }
    *runtime->wl = s.wavelength;
    *runtime->wavelength = s.wavelength;
    *runtime->result = 0.0;

    if (!runtime->tree) {
        s.value = s.errorValue;
        return;
    }
    // A coefficient going from 0.0 to 2.5 flips its zero flag and forces a compile. Going from 2.5
    // to 3.0 reuses the existing code.
    bool recompile = runtime->code == SensorRuntime::Code::NotCompiled;
    for (size_t v = 0; !recompile && v < runtime->boundValues.size(); ++v)
        recompile = (*runtime->boundValues[v] == 0.0) != bool(runtime->zeroPattern[v]);
    if (recompile)
        compile(*runtime);
    if (runtime->code == SensorRuntime::Code::Failed) {
        // A formula that does not compile has no value: its error value, not
        // the 0.0 an empty run would leave in "result".
        if (!runtime->compileError.isEmpty())
            report("Formula compile error", runtime->compileError);
        s.value = s.errorValue;
        return;
    }

    Formula_program &program = *runtime->program;
    const size_t bound = runtime->boundValues.size();
    // Bound values come fresh from the table, and the rest of the store comes from the snapshot
    // taken after compiling, so nothing a previous run left reaches this one.
    for (size_t v = 0; v < bound; ++v)
        program.values[v] = *runtime->boundValues[v];
    std::copy(runtime->compiledValues.cbegin() + std::ptrdiff_t(bound),
              runtime->compiledValues.cend(), program.values.begin() + std::ptrdiff_t(bound));
    try {
        // invalid_argument from the machine is reported as division by zero, and any other
        // exception as an arithmetic error. Both give the error value.
        machine.execute(program.code.cbegin(), program.code.cend(), program.values.begin());
    } catch (const std::invalid_argument &) {
        report("Dividing by zero exception", tr("Error: Dividing on zero"));
        s.value = s.errorValue;
        return;
    } catch (...) {
        report("Arithmetic operation exception", tr("Error: Arithmetic operation"));
        s.value = s.errorValue;
        return;
    }
    s.value = program.values[runtime->resultIndex];

    if (runtime->vibration)
        vibration(*runtime, s, position);
}

void PhysicalValuesCalculator::vibration(SensorRuntime &runtime, SensorDef &sensor, size_t position)
{
    if (!runtime.S) {
        reportOnce(runtime.missingSReported,
                   tr("Error: Formula %1 of sensor %2 has no coefficient S [Physical Values "
                      "Calculator]")
                           .arg(QString::fromLatin1(vibrationFormulaName))
                           .arg(sensor.sensorId));
        sensor.value = sensor.errorValue;
        return;
    }
    if (position >= wavelengthHistory.size()) {
        // Only a vector longer than the configuration gets here.
        wavelengthHistory.resize(position + 1);
        fftInput.resize(position + 1);
        fftValues.resize(position + 1, 0.0);
    }
    std::vector<double> &history = wavelengthHistory[position];
    // The history keeps the last fftLength wavelengths. With 256, the 257th sample drops the
    // oldest and triggers the first transform, and every later sample triggers another.
    history.push_back(sensor.wavelength);
    if (history.size() > size_t(fftLength)) {
        history.erase(history.begin());
        fftInput[position] = history;
        // The connection is same-object and same-thread, so doFFT() has updated fftValues before
        // the next line reads it. Until the first transform, the value is 0.0.
        emit fftValuesReady(position, *runtime.S);
    }
    sensor.value = fftValues[position];
}

double PhysicalValuesCalculator::frequency_calculation(double re, double im)
{
    return std::hypot(re, im);
}

void PhysicalValuesCalculator::doFFT(size_t sensIndex, double S)
{
    const size_t n = size_t(fftLength);
    if (sensIndex >= fftInput.size() || fftInput[sensIndex].size() != n)
        return;
    const std::vector<double> &x = fftInput[sensIndex];
    // Subtracting the mean takes the constant level out of the signal before the transform.
    double mean = 0.0;
    for (double v : x)
        mean += v;
    mean /= double(n);
    for (size_t k = 0; k < n; ++k)
        fftWork[k] = x[k] - mean;
    // The output holds real parts at 0 .. N/2 and the imaginary part of bin k at N/2 + k, which is
    // how the loop below indexes it.
    fft->do_fft(fftOutput.data(), fftWork.data());

    // Bins above N/2 mirror bins N - k, so bins 1 .. N/2 give the maximum.
    const size_t half = n / 2;
    double largest = 0.0;
    for (size_t k = 1; k <= half; ++k) {
        const double im = k < half ? fftOutput[half + k] : 0.0;
        // Twice the magnitude over N is the one-sided amplitude: a sine of amplitude A that falls
        // exactly on bin k gives a magnitude of A*N/2, hence A.
        largest = std::max(largest, 2.0 * frequency_calculation(fftOutput[k], im) / double(n));
    }
    // The peak amplitude, scaled by the sensor's coefficient S, is the value vibration() returns
    // from now on.
    fftValues[sensIndex] = S * largest;
}
