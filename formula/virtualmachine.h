#pragma once

#include <cstdint>
#include <vector>

namespace formula {

using Code_word = std::uint32_t;

// The instruction set shared by the compiler and the machine; the numbers
// are fixed. Operand words follow the operation word: a variable index for
// load and store, a signed offset (from the operand word) for the jumps, a
// depth for stack_adjust, an argument count and a position for call.
enum Opcode : Code_word {
    op_neg = 0,
    op_add,
    op_sub,
    op_mul,
    op_div,
    op_pow,
    op_not,
    op_eq,
    op_neq,
    op_lt,
    op_lte,
    op_gt,
    op_gte,
    op_and,
    op_or,
    op_load,
    op_store,
    op_true,
    op_false,
    op_jump_if_zero,
    op_jump,
    op_stack_adjust,
    op_call,
    op_return,
    op_abs,
    op_exp,
    op_exp2,
    op_sin,
    op_cos,
    op_tan,
    op_asin,
    op_acos,
    op_atan,
    op_sinh,
    op_cosh,
    op_tanh,
    op_asinh,
    op_acosh,
    op_atanh,
    op_sqrt,
    op_cbrt,
    op_log,
    op_log2,
    op_ceil,
    op_floor,
    op_trunc,
    op_round
};

// The stack machine that runs compiled formulas over a caller's variable
// store. Used by one thread at a time; runs never overlap. A run allocates
// nothing.
//
// The machine trusts the code's stack depth and variable indices: the
// compiler proves both (it rejects code deeper than stack_size). It raises
// std::invalid_argument("Divizion on zero") on a division by zero, and
// std::runtime_error(budgetExceededText) when a run executes more than
// instruction_budget code words (a formula that never ends); every other
// mathematical problem gives NaN or an infinity and the run goes on.
// op_call and op_stack_adjust, which the compiler never emits, check their
// operands and nesting and raise std::runtime_error(invalidCodeText).
class Virtual_machine
{
public:
    using Code_iterator = std::vector<Code_word>::const_iterator;
    using Value_iterator = std::vector<double>::iterator;

    static constexpr unsigned stack_size = 4096;
    static constexpr long instruction_budget = 10'000'000;
    static constexpr unsigned max_call_depth = 64;
    static constexpr const char *budgetExceededText = "Instruction budget exceeded";
    static constexpr const char *invalidCodeText = "Invalid code";

    Virtual_machine();

    // Runs [first, last) over `variables` (index 0 is its first element).
    // Returns 0.0 when execution reaches `last`, or the top of the stack
    // when op_return runs. Every call starts with an empty stack.
    double execute(Code_iterator first, Code_iterator last, Value_iterator variables);

private:
    double run(Code_iterator first, Code_iterator pc, Code_iterator last, Value_iterator variables,
               double *base, unsigned callDepth);

    std::vector<double> stack;
    long remaining = 0; // code words left in the budget of the current run
};

} // namespace formula
