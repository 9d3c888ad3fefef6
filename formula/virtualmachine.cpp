#include "formula/virtualmachine.h"

#include <cmath>
#include <stdexcept>

namespace formula {

namespace {

// Relative equality of op_eq and op_neq: a and b are equal within 2^-52 of
// the smaller magnitude, so zero equals only zero and NaN equals nothing.
constexpr double epsilon = 2.220446049250313e-16;

inline bool equal(double a, double b)
{
    return std::fabs(a - b) <= epsilon * std::fmin(std::fabs(a), std::fabs(b));
}

inline double truth(bool value)
{
    return value ? 1.0 : 0.0;
}

} // namespace

Virtual_machine::Virtual_machine()
    : stack(stack_size, 0.0)
{ }

double Virtual_machine::execute(Code_iterator first, Code_iterator last, Value_iterator variables)
{
    remaining = instruction_budget;
    return run(first, first, last, variables, stack.data(), 0);
}

// One run from `pc` to `last`; `base` is the bottom of this run's stack.
//
// The top of the stack lives in `top`, the values below it in [base, sp):
// a push stores the old top at sp, so base[0] holds a stale value and the
// value at depth k (0 the deepest) is base[k + 1]. The memory used equals
// the depth, so code of depth stack_size fits.
//
// With GCC and Clang every operation jumps straight to the next one through
// a table of label addresses (one indirect jump per operation, each
// predicted on its own); other compilers get the same code as a switch.
double Virtual_machine::run(Code_iterator first, Code_iterator pc, Code_iterator last,
                            Value_iterator variables, double *base, unsigned callDepth)
{
    double *sp = base;
    double top = 0.0;
    double *const stackEnd = stack.data() + stack.size();

    // Only backward jumps can repeat code, so only they spend the budget,
    // by the length of the code they go back over.
    auto jump = [this](Code_iterator operand) {
        const auto offset = std::int32_t(*operand);
        if (offset < 0) {
            remaining += offset;
            if (remaining < 0)
                throw std::runtime_error(budgetExceededText);
        }
        return operand + offset;
    };

#if defined(__GNUC__)
#define VARNEX_OP(name) label_##name:
#define VARNEX_NEXT \
    do { \
        if (pc == last) \
            return 0.0; \
        const Code_word word = *pc++; \
        goto *labels[word <= op_round ? word : op_round + 1]; \
    } while (false)
    // clang-format off
    static void *const labels[] = {
            &&label_op_neg, &&label_op_add, &&label_op_sub, &&label_op_mul, &&label_op_div,
            &&label_op_pow, &&label_op_not, &&label_op_eq, &&label_op_neq, &&label_op_lt,
            &&label_op_lte, &&label_op_gt, &&label_op_gte, &&label_op_and, &&label_op_or,
            &&label_op_load, &&label_op_store, &&label_op_true, &&label_op_false,
            &&label_op_jump_if_zero, &&label_op_jump, &&label_op_stack_adjust, &&label_op_call,
            &&label_op_return, &&label_op_abs, &&label_op_exp, &&label_op_exp2, &&label_op_sin,
            &&label_op_cos, &&label_op_tan, &&label_op_asin, &&label_op_acos, &&label_op_atan,
            &&label_op_sinh, &&label_op_cosh, &&label_op_tanh, &&label_op_asinh,
            &&label_op_acosh, &&label_op_atanh, &&label_op_sqrt, &&label_op_cbrt, &&label_op_log,
            &&label_op_log2, &&label_op_ceil, &&label_op_floor, &&label_op_trunc,
            &&label_op_round, &&label_unknown};
    // clang-format on
    static_assert(sizeof(labels) / sizeof(labels[0]) == op_round + 2);
    VARNEX_NEXT;
    {
#else
#define VARNEX_OP(name) case name:
#define VARNEX_NEXT continue
    while (pc != last) {
        switch (*pc++) {
#endif

#define VARNEX_BINARY(name, expression) \
    VARNEX_OP(name) \
    { \
        const double b = top; \
        const double a = *--sp; \
        top = (expression); \
        VARNEX_NEXT; \
    }
#define VARNEX_UNARY(name, function) \
    VARNEX_OP(name) \
    { \
        top = function(top); \
        VARNEX_NEXT; \
    }

        VARNEX_OP(op_neg)
        {
            top = -top;
            VARNEX_NEXT;
        }
        VARNEX_BINARY(op_add, a + b)
        VARNEX_BINARY(op_sub, a - b)
        VARNEX_BINARY(op_mul, a * b)
        VARNEX_OP(op_div)
        {
            if (top == 0.0)
                throw std::invalid_argument("Divizion on zero");
            top = *--sp / top;
            VARNEX_NEXT;
        }
        VARNEX_BINARY(op_pow, std::pow(a, b))
        VARNEX_OP(op_not)
        {
            top = truth(top == 0.0);
            VARNEX_NEXT;
        }
        VARNEX_BINARY(op_eq, truth(equal(a, b)))
        VARNEX_BINARY(op_neq, truth(!equal(a, b)))
        VARNEX_BINARY(op_lt, truth(a < b))
        VARNEX_BINARY(op_lte, truth(a <= b))
        VARNEX_BINARY(op_gt, truth(a > b))
        VARNEX_BINARY(op_gte, truth(a >= b))
        VARNEX_BINARY(op_and, truth(a != 0.0 && b != 0.0))
        VARNEX_BINARY(op_or, truth(a != 0.0 || b != 0.0))
        VARNEX_OP(op_load)
        {
            *sp++ = top;
            top = variables[*pc++];
            VARNEX_NEXT;
        }
        VARNEX_OP(op_store)
        {
            variables[*pc++] = top;
            top = *--sp;
            VARNEX_NEXT;
        }
        VARNEX_OP(op_true)
        {
            *sp++ = top;
            top = 1.0;
            VARNEX_NEXT;
        }
        VARNEX_OP(op_false)
        {
            *sp++ = top;
            top = 0.0;
            VARNEX_NEXT;
        }
        VARNEX_OP(op_jump_if_zero)
        {
            const double condition = top;
            top = *--sp;
            if (condition == 0.0)
                pc = jump(pc);
            else
                ++pc;
            VARNEX_NEXT;
        }
        VARNEX_OP(op_jump)
        {
            pc = jump(pc);
            VARNEX_NEXT;
        }
        VARNEX_OP(op_stack_adjust)
        {
            const Code_word depth = *pc++;
            if (depth >= Code_word(stackEnd - base))
                throw std::runtime_error(invalidCodeText);
            if (sp < stackEnd)
                *sp = top; // so that base[depth] below is the value at that depth
            sp = base + depth;
            top = *sp;
            VARNEX_NEXT;
        }
        VARNEX_OP(op_call)
        {
            // The arguments become the nested run's variables; its stack
            // starts above them, so the caller's values stay intact.
            const Code_word count = pc[0];
            const Code_word target = pc[1];
            pc += 2;
            if (count > Code_word(sp - base) || target >= Code_word(last - first)
                || callDepth + 1 >= max_call_depth || sp + 1 >= stackEnd) {
                throw std::runtime_error(invalidCodeText);
            }
            if (--remaining < 0)
                throw std::runtime_error(budgetExceededText);
            *sp = top;
            double *arguments = sp + 1 - count;
            top = run(first, first + target, last, stack.begin() + (arguments - stack.data()),
                      sp + 1, callDepth + 1);
            sp = arguments;
            VARNEX_NEXT;
        }
        VARNEX_OP(op_return)
        {
            return sp > base ? top : 0.0;
        }
        VARNEX_UNARY(op_abs, std::fabs)
        VARNEX_UNARY(op_exp, std::exp)
        VARNEX_UNARY(op_exp2, std::exp2)
        VARNEX_UNARY(op_sin, std::sin)
        VARNEX_UNARY(op_cos, std::cos)
        VARNEX_UNARY(op_tan, std::tan)
        VARNEX_UNARY(op_asin, std::asin)
        VARNEX_UNARY(op_acos, std::acos)
        VARNEX_UNARY(op_atan, std::atan)
        VARNEX_UNARY(op_sinh, std::sinh)
        VARNEX_UNARY(op_cosh, std::cosh)
        VARNEX_UNARY(op_tanh, std::tanh)
        VARNEX_UNARY(op_asinh, std::asinh)
        VARNEX_UNARY(op_acosh, std::acosh)
        VARNEX_UNARY(op_atanh, std::atanh)
        VARNEX_UNARY(op_sqrt, std::sqrt)
        VARNEX_UNARY(op_cbrt, std::cbrt)
        VARNEX_UNARY(op_log, std::log)
        VARNEX_UNARY(op_log2, std::log2)
        VARNEX_UNARY(op_ceil, std::ceil)
        VARNEX_UNARY(op_floor, std::floor)
        VARNEX_UNARY(op_trunc, std::trunc)
        VARNEX_UNARY(op_round, std::round)
#if defined(__GNUC__)
    label_unknown:
        // Unknown operation words are skipped.
        VARNEX_NEXT;
    }
#else
        default:
            // Unknown operation words are skipped.
            VARNEX_NEXT;
        }
    }
    return 0.0;
#endif
#undef VARNEX_OP
#undef VARNEX_NEXT
#undef VARNEX_BINARY
#undef VARNEX_UNARY
}

} // namespace formula
