// libFuzzer target: a formula text, stored form or bare body, through the
// whole pipeline of the physical values calculator: header, parse, compile,
// run. Beyond the sanitizers it checks what the compiler promises the
// machine: every variable index exists, every jump lands inside the code,
// the stack never gets deeper than the machine's, and compiling the same
// tree again after a reset gives the same code.
#include "formula/formulacompiler.h"
#include "formula/formulaprogram.h"
#include "formula/formulparse.h"
#include "formula/statementgrammar.h"
#include "formula/virtualmachine.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

using namespace formula;

namespace {

void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

void checkCode(const codegen::Formula_program &program)
{
    require(program.stack_depth <= Virtual_machine::stack_size, "stack depth");
    require(program.values.size() >= program.variables.size(), "value store");
    const std::vector<Code_word> &code = program.code;
    const auto size = std::int64_t(code.size());
    for (std::int64_t pc = 0; pc < size;) {
        const Code_word op = code[pc++];
        switch (op) {
        case op_load:
        case op_store:
            require(pc < size && code[pc] < program.values.size(), "variable index");
            ++pc;
            break;
        case op_jump:
        case op_jump_if_zero: {
            require(pc < size, "jump operand");
            const std::int64_t target = pc + std::int32_t(code[pc]);
            require(target >= 0 && target <= size, "jump target");
            ++pc;
            break;
        }
        case op_stack_adjust:
            require(pc < size && code[pc] == 0, "stack adjust");
            ++pc;
            break;
        case op_call:
        case op_return:
            require(false, "call or return emitted");
            break;
        default:
            require(op <= op_round, "operation word");
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The rules take long to build; one grammar serves every input.
    static parser::Statement_grammar grammar;
    static Virtual_machine machine;

    const std::string text(reinterpret_cast<const char *>(data), size);
    std::string body = text;
    std::vector<std::string> coefficients;
    std::vector<std::string> variables;
    if (!text.empty() && text.front() == '[') {
        auto [ok, parsedBody] = formul_parse(text.cbegin(), text.cend(), coefficients, variables);
        if (!ok)
            return 0;
        body = std::move(parsedBody);
    }

    ast::Statement_list list;
    try {
        auto first = body.cbegin();
        if (!grammar.parse(first, body.cend(), list))
            return 0;
    } catch (const std::runtime_error &) {
        return 0;
    }

    std::map<std::string, double> bound{{"WL", 1550.5}, {"wavelength", 1550.5},
                                        {"A", 2.0},     {"B", -1.0},
                                        {"T", 25.0},    {"result", 0.0}};
    for (const std::string &name : coefficients)
        bound[name] = 1.0;
    for (const std::string &name : variables)
        bound[name] = 1.0;
    bound["result"] = 0.0;

    codegen::Formula_program program(bound);
    int reports = 0;
    codegen::Formula_compiler compiler([&reports](int, const std::string &) { ++reports; },
                                       &program);
    program.code = {op_stack_adjust, 0};
    const bool compiled = compiler(list);
    require(reports <= 1, "one report per compilation");
    require(!(compiled && reports), "report on success");
    if (!compiled)
        return 0;
    checkCode(program);

    const std::vector<Code_word> code = program.code;
    program.reset();
    program.code = {op_stack_adjust, 0};
    require(compiler(list) && program.code == code, "recompilation");

    try {
        machine.execute(program.code.cbegin(), program.code.cend(), program.values.begin());
    } catch (const std::invalid_argument &) {
    } catch (const std::runtime_error &) { }
    return 0;
}
