// Nanoseconds per run of three typical sensor formulas on the formula
// machine, side by side with muparser evaluating the same expressions:
//   linear   a strain sensor, result = A*(WL-L0)+B
//   poly     strain with a quadratic term, compensated by the temperature T
//            that another sensor supplies (a dependency variable)
//   loop     a ten-iteration loop; muparser has no loops, so it evaluates
//            the same sum unrolled into one expression
// "Run" is the machine alone on compiled code (muparser's counterpart is
// Eval on its compiled byte code); "CompileRun" is what the physical values
// calculator does per sensor and acquisition: reset, bind, compile, run.
// "Parse" reads one long body and drops its tree: a sum of 37,500 terms
// (150 KB), flat or inside calls to abs() nested as deep as the grammar
// allows; the flat one is padded to the nested one's length.
#include "formula/formulacompiler.h"
#include "formula/formulaprogram.h"
#include "formula/statementgrammar.h"
#include "formula/virtualmachine.h"

#include <muParser.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

using namespace formula;

struct Case
{
    const char *body;
    const char *muparser;
};

const Case cases[] = {
        {"result = A*(WL-L0)+B;", "A*(WL-L0)+B"},
        {"result = A*(WL-L0) + B*(WL-L0)^2 - K*(T-T0);", "A*(WL-L0) + B*(WL-L0)^2 - K*(T-T0)"},
        {"var i = 0; var s = 0; while (i < 10) { i = i + 1; s = s + A*(WL-L0)/i; } result = s;",
         "A*(WL-L0)/1 + A*(WL-L0)/2 + A*(WL-L0)/3 + A*(WL-L0)/4 + A*(WL-L0)/5"
         " + A*(WL-L0)/6 + A*(WL-L0)/7 + A*(WL-L0)/8 + A*(WL-L0)/9 + A*(WL-L0)/10"},
};

// The inputs of a sensor: wavelength in nm, coefficients, the dependency T.
struct Inputs
{
    double WL = 1550.5, L0 = 1550.0, A = 1200.0, B = -3.5, K = 10.8, T = 24.0, T0 = 20.0;
};

std::map<std::string, double> bound(const Inputs &in)
{
    return {{"A", in.A},   {"B", in.B},   {"K", in.K},   {"L0", in.L0},        {"T", in.T},
            {"T0", in.T0}, {"WL", in.WL}, {"result", 0}, {"wavelength", in.WL}};
}

struct Compiled
{
    explicit Compiled(const Case &formula)
        : program(bound(Inputs()))
        , inputs(program.values)
        , compiler([](int, const std::string &message) { throw std::runtime_error(message); },
                   &program)
    {
        const std::string body = formula.body;
        auto first = body.cbegin();
        if (!grammar.parse(first, body.cend(), list))
            throw std::runtime_error("not parsed");
        compile();
    }

    void compile()
    {
        program.reset();
        std::copy(inputs.cbegin(), inputs.cend(), program.values.begin());
        program.code.assign({op_stack_adjust, 0});
        if (!compiler(list))
            throw std::runtime_error("not compiled");
    }

    double run()
    {
        machine.execute(program.code.cbegin(), program.code.cend(), program.values.begin());
        return program.values[program.variables.at("result")];
    }

    parser::Statement_grammar grammar;
    ast::Statement_list list;
    codegen::Formula_program program;
    std::vector<double> inputs;
    codegen::Formula_compiler compiler;
    Virtual_machine machine;
};

void BM_FormulaRun(benchmark::State &state)
{
    Compiled compiled(cases[state.range(0)]);
    const unsigned result = compiled.program.variables.at("result");
    for (auto _ : state) {
        compiled.machine.execute(compiled.program.code.cbegin(), compiled.program.code.cend(),
                                 compiled.program.values.begin());
        benchmark::DoNotOptimize(compiled.program.values[result]);
    }
    state.counters["result"] = compiled.run();
}

void BM_FormulaCompileRun(benchmark::State &state)
{
    Compiled compiled(cases[state.range(0)]);
    for (auto _ : state) {
        compiled.compile();
        benchmark::DoNotOptimize(compiled.run());
    }
    state.counters["result"] = compiled.run();
}

void BM_MuparserEval(benchmark::State &state)
{
    Inputs in;
    mu::Parser parser;
    parser.DefineVar("WL", &in.WL);
    parser.DefineVar("L0", &in.L0);
    parser.DefineVar("A", &in.A);
    parser.DefineVar("B", &in.B);
    parser.DefineVar("K", &in.K);
    parser.DefineVar("T", &in.T);
    parser.DefineVar("T0", &in.T0);
    parser.SetExpr(cases[state.range(0)].muparser);
    double value = parser.Eval(); // the first call parses; later ones run byte code
    for (auto _ : state) {
        value = parser.Eval();
        benchmark::DoNotOptimize(value);
    }
    state.counters["result"] = value;
}

std::string longBody(bool nested)
{
    const int depth = int(parser::Statement_grammar::max_nesting);
    std::string sum = "1.5";
    for (int i = 1; i < 37500; ++i)
        sum += "+1.5";
    std::string body = "result = ";
    for (int i = 0; i < depth; ++i)
        body += "abs(";
    body += sum;
    body.append(depth, ')');
    body += ';';
    if (nested)
        return body;
    const std::size_t length = body.size();
    body = "result = " + sum + ";";
    while (body.size() + 4 <= length)
        body.insert(body.size() - 1, "+1.5");
    body.resize(length, ' ');
    return body;
}

void BM_FormulaParse(benchmark::State &state)
{
    const std::string body = longBody(state.range(0) == 1);
    parser::Statement_grammar grammar;
    for (auto _ : state) {
        ast::Statement_list list;
        auto first = body.cbegin();
        if (!grammar.parse(first, body.cend(), list) || first != body.cend())
            throw std::runtime_error("not parsed");
        benchmark::DoNotOptimize(list.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(body.size()));
}

void formulaArguments(benchmark::internal::Benchmark *benchmark)
{
    benchmark->ArgName("formula")->Arg(0)->Arg(1)->Arg(2);
}

BENCHMARK(BM_FormulaRun)->Apply(formulaArguments);
BENCHMARK(BM_MuparserEval)->Apply(formulaArguments);
BENCHMARK(BM_FormulaCompileRun)->Apply(formulaArguments);
BENCHMARK(BM_FormulaParse)->ArgName("nested")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
