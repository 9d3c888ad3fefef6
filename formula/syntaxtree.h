#pragma once

#include <boost/optional.hpp>
#include <boost/variant/recursive_variant.hpp>
#include <boost/variant/variant.hpp>

#include <list>
#include <string>
#include <vector>

// The syntax tree of a formula body. Every node is a plain value; recursive
// members are boxed so that nodes nest to any depth the grammar allows.
namespace formula::ast {

// Binary and unary operators; the value is the token the compiler maps to
// an operation code of the machine.
enum Op_token {
    op_plus = 0,
    op_minus = 1,
    op_times = 2,
    op_divide = 3,
    op_power = 4,
    op_positive = 5,
    op_negative = 6,
    op_not = 7,
    op_equal = 8,
    op_not_equal = 9,
    op_less = 10,
    op_less_equal = 11,
    op_greater = 12,
    op_greater_equal = 13,
    op_and = 14,
    op_or = 15
};

// Built-in functions; token k runs machine operation 24 + k.
enum Func_token {
    fn_abs = 0,
    fn_exp,
    fn_exp2,
    fn_sin,
    fn_cos,
    fn_tan,
    fn_asin,
    fn_acos,
    fn_atan,
    fn_sinh,
    fn_cosh,
    fn_tanh,
    fn_asinh,
    fn_acosh,
    fn_atanh,
    fn_sqrt,
    fn_cbrt,
    fn_log,
    fn_log2,
    fn_ceil,
    fn_floor,
    fn_trunc,
    fn_round
};

// The empty operand.
struct Nil
{
};

struct Variable
{
    std::string name;
    // Offset of the name in the parsed body, in characters; -1 for nodes
    // not made by the parser. Compile errors report it.
    int position = -1;
};

struct Unary;
struct Function;
struct Expression;

using Operand
        = boost::variant<Nil, bool, double, Variable, boost::recursive_wrapper<Unary>,
                         boost::recursive_wrapper<Function>, boost::recursive_wrapper<Expression>>;

struct Operation
{
    Op_token operator_ = op_plus;
    Operand operand;
};

// first, then each operation applied from left to right.
struct Expression
{
    Operand first;
    std::list<Operation> rest;
};

struct Unary
{
    Op_token operator_ = op_positive;
    Operand operand;
};

// A call; an empty argument (Nil first operand, no operations) is "f()".
struct Function
{
    Func_token function = fn_abs;
    Expression argument;
};

struct Assignment
{
    Variable target;
    Expression value;
};

struct Variable_declaration
{
    Assignment assign;
};

struct If_statement;
struct While_statement;
struct Statement_list;

using Statement
        = boost::variant<Variable_declaration, Assignment, boost::recursive_wrapper<If_statement>,
                         boost::recursive_wrapper<While_statement>,
                         boost::recursive_wrapper<Statement_list>>;

struct Statement_list : std::vector<Statement>
{
};

struct If_statement
{
    Expression condition;
    Statement then;
    boost::optional<Statement> else_;
};

struct While_statement
{
    Expression condition;
    Statement body;
};

} // namespace formula::ast
