#pragma once

#include "formula/physicalvaluescalculator.h"

// Per-sensor state behind the calculator's tables, built once at
// construction: pointers into `sensorVariables` (map nodes never move) in
// the program's binding order, and the compiled code with its starting
// values and what it was compiled for.
struct PhysicalValuesCalculator::SensorRuntime
{
    enum class Code { NotCompiled, Compiled, Failed };

    formula::codegen::Formula_program *program = nullptr;
    std::vector<double *> boundValues; // the variable table in name order
    double *wl = nullptr;
    double *wavelength = nullptr;
    double *result = nullptr;
    const double *S = nullptr; // the coefficient "S", when declared
    std::vector<const DependedValue *> deps; // multimap order
    std::vector<double *> depSlots; // the variable each one writes
    const formula::ast::Statement_list *tree = nullptr;
    bool vibration = false;

    Code code = Code::NotCompiled;
    // Which bound values were exactly 0.0 when the code was compiled: the
    // compiler refuses assignments to inputs bound with any other value, so
    // this, with the tree and the names, decides the code.
    std::vector<char> zeroPattern;
    QString compileError; // the compiler's message, empty when it gave none
    std::vector<double> compiledValues; // the value store right after compiling
    unsigned resultIndex = 0;
    bool missingSReported = false;
    bool sizeReported = false;
};

// What the calculator derives from the incoming vector's layout, kept while
// the layout stays the same.
struct PhysicalValuesCalculator::Layout
{
    // Keyed on the sensor ids by position.
    std::vector<int> ids;
    std::vector<SensorRuntime *> runtimes; // by position; nullptr: no table
    // validate(): for position p, validateSources[validateStart[p] ..
    // validateStart[p + 1]) are the first positions holding each dependency
    // of p's id (-1: absent), in multimap order.
    std::vector<int> validateStart;
    std::vector<int> validateSources;

    // Keyed on `ids` and the usable flags by position (reorder's keys).
    bool orderValid = false;
    std::vector<int> keys;
    std::vector<size_t> order;
    // For step i of the order: the position already handled in this pass
    // that each dependency of order[i] reads (-1: none), in multimap order.
    std::vector<int> sourceStart;
    std::vector<int> sources;
};
