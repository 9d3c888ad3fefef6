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
double Virtual_machine::run(Code_iterator first, Code_iterator pc, Code_iterator last,
                            Value_iterator variables, double *base, unsigned callDepth)
{
    double *sp = base; // one past the top value
    double *const stackEnd = stack.data() + stack.size();

#define VARNEX_BINARY(expression) \
    { \
        const double b = *--sp; \
        const double a = sp[-1]; \
        sp[-1] = (expression); \
        break; \
    }
#define VARNEX_UNARY(function) \
    sp[-1] = function(sp[-1]); \
    break;

    while (pc != last) {
        switch (*pc++) {
        case op_neg:
            sp[-1] = -sp[-1];
            break;
        case op_add:
            VARNEX_BINARY(a + b)
        case op_sub:
            VARNEX_BINARY(a - b)
        case op_mul:
            VARNEX_BINARY(a * b)
        case op_div: {
            const double b = *--sp;
            if (b == 0.0)
                throw std::invalid_argument("Divizion on zero");
            sp[-1] /= b;
            break;
        }
        case op_pow:
            VARNEX_BINARY(std::pow(a, b))
        case op_not:
            sp[-1] = truth(sp[-1] == 0.0);
            break;
        case op_eq:
            VARNEX_BINARY(truth(equal(a, b)))
        case op_neq:
            VARNEX_BINARY(truth(!equal(a, b)))
        case op_lt:
            VARNEX_BINARY(truth(a < b))
        case op_lte:
            VARNEX_BINARY(truth(a <= b))
        case op_gt:
            VARNEX_BINARY(truth(a > b))
        case op_gte:
            VARNEX_BINARY(truth(a >= b))
        case op_and:
            VARNEX_BINARY(truth(a != 0.0 && b != 0.0))
        case op_or:
            VARNEX_BINARY(truth(a != 0.0 || b != 0.0))
        case op_load:
            *sp++ = variables[*pc++];
            break;
        case op_store:
            variables[*pc++] = *--sp;
            break;
        case op_true:
            *sp++ = 1.0;
            break;
        case op_false:
            *sp++ = 0.0;
            break;
        case op_jump_if_zero:
            if (*--sp != 0.0) {
                ++pc;
                break;
            }
            [[fallthrough]];
        case op_jump: {
            const auto offset = std::int32_t(*pc);
            // Only backward jumps can repeat code, so only they spend the
            // budget, by the length of the code they go back over.
            if (offset < 0) {
                remaining += offset;
                if (remaining < 0)
                    throw std::runtime_error(budgetExceededText);
            }
            pc += offset;
            break;
        }
        case op_stack_adjust: {
            const Code_word depth = *pc++;
            if (depth > Code_word(stackEnd - base))
                throw std::runtime_error(badCallText);
            sp = base + depth;
            break;
        }
        case op_call: {
            // The nested run reads its arguments as its variables and keeps
            // its own stack above them, so the caller's values stay intact.
            const Code_word count = pc[0];
            const Code_word target = pc[1];
            pc += 2;
            if (count > Code_word(sp - base) || target >= Code_word(last - first)
                || callDepth + 1 >= max_call_depth) {
                throw std::runtime_error(badCallText);
            }
            if (--remaining < 0)
                throw std::runtime_error(budgetExceededText);
            double *arguments = sp - count;
            const double result
                    = run(first, first + target, last, stack.begin() + (arguments - stack.data()),
                          sp, callDepth + 1);
            *arguments = result;
            sp = arguments + 1;
            break;
        }
        case op_return:
            return sp > base ? sp[-1] : 0.0;
        case op_abs:
            VARNEX_UNARY(std::fabs)
        case op_exp:
            VARNEX_UNARY(std::exp)
        case op_exp2:
            VARNEX_UNARY(std::exp2)
        case op_sin:
            VARNEX_UNARY(std::sin)
        case op_cos:
            VARNEX_UNARY(std::cos)
        case op_tan:
            VARNEX_UNARY(std::tan)
        case op_asin:
            VARNEX_UNARY(std::asin)
        case op_acos:
            VARNEX_UNARY(std::acos)
        case op_atan:
            VARNEX_UNARY(std::atan)
        case op_sinh:
            VARNEX_UNARY(std::sinh)
        case op_cosh:
            VARNEX_UNARY(std::cosh)
        case op_tanh:
            VARNEX_UNARY(std::tanh)
        case op_asinh:
            VARNEX_UNARY(std::asinh)
        case op_acosh:
            VARNEX_UNARY(std::acosh)
        case op_atanh:
            VARNEX_UNARY(std::atanh)
        case op_sqrt:
            VARNEX_UNARY(std::sqrt)
        case op_cbrt:
            VARNEX_UNARY(std::cbrt)
        case op_log:
            VARNEX_UNARY(std::log)
        case op_log2:
            VARNEX_UNARY(std::log2)
        case op_ceil:
            VARNEX_UNARY(std::ceil)
        case op_floor:
            VARNEX_UNARY(std::floor)
        case op_trunc:
            VARNEX_UNARY(std::trunc)
        case op_round:
            VARNEX_UNARY(std::round)
        default:
            // Unknown operation words are skipped.
            break;
        }
    }
#undef VARNEX_BINARY
#undef VARNEX_UNARY
    return 0.0;
}

} // namespace formula
