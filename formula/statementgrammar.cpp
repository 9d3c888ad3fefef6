// The only translation unit that instantiates the body grammar: Spirit's
// templates are compiled here and nowhere else.
#include "formula/statementgrammar.h"

#include <boost/fusion/include/at_c.hpp>
#include <boost/phoenix/bind/bind_function.hpp>
#include <boost/phoenix/bind/bind_member_function.hpp>
#include <boost/phoenix/operator.hpp>
#include <boost/spirit/include/qi.hpp>
#include <boost/variant/get.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>
#include <utility>

namespace formula::parser {

namespace {

namespace qi = boost::spirit::qi;
namespace ascii = boost::spirit::ascii;
namespace phx = boost::phoenix;

using Iterator = Statement_grammar::iterator;
using Skipper = ascii::space_type;

// Every rule that can recurse takes the current nesting depth as its
// inherited attribute; `nesting` throws once it passes the limit.
template<typename Signature>
using Rule = qi::rule<Iterator, Signature, Skipper>;

// Building the tree. Spirit's own attribute handling copies each rule's
// result into its caller's attribute, and moving a boxed node
// (recursive_wrapper) allocates and moves everything beneath it; repeated at
// every precedence and nesting level, that work grew with depth times
// length. So the rules hand their results on through semantic actions that
// place each finished node into a fresh node of its parent: boxes trade
// pointers, lists move whole, and placing costs the same however much a node
// holds. `to` is freshly made; `from` is left valid but unspecified.

void place(ast::Expression &to, ast::Expression &from);
void place(ast::Statement &to, ast::Statement &from);

// Makes `to` an empty node of the alternative `from` holds.
template<typename Variant>
struct Empty_like : boost::static_visitor<>
{
    explicit Empty_like(Variant &to)
        : to(to)
    { }

    template<typename Node>
    void operator()(const Node &) const
    {
        to = Node();
    }

    Variant &to;
};

// For variants whose alternatives are boxed or cheap to move: the move
// assignment between equal alternatives swaps the boxes.
template<typename Variant>
void placeVariant(Variant &to, Variant &from)
{
    boost::apply_visitor(Empty_like<Variant>(to), from);
    to = std::move(from);
}

void place(ast::Operand &to, ast::Operand &from)
{
    placeVariant(to, from);
}

void place(ast::Expression &to, ast::Expression &from)
{
    place(to.first, from.first);
    to.rest = std::move(from.rest);
}

void place(ast::Function &to, ast::Function &from)
{
    to.function = from.function;
    place(to.argument, from.argument);
}

void place(ast::Assignment &to, ast::Assignment &from)
{
    to.target = std::move(from.target);
    place(to.value, from.value);
}

void place(ast::Variable_declaration &to, ast::Variable_declaration &from)
{
    place(to.assign, from.assign);
}

void place(ast::If_statement &to, ast::If_statement &from)
{
    place(to.condition, from.condition);
    place(to.then, from.then);
    if (from.else_) {
        to.else_.emplace();
        place(*to.else_, *from.else_);
    }
}

void place(ast::While_statement &to, ast::While_statement &from)
{
    place(to.condition, from.condition);
    place(to.body, from.body);
}

void place(ast::Statement_list &to, ast::Statement_list &from)
{
    to.swap(from);
}

void place(ast::Operand &to, double from)
{
    to = from;
}

void place(ast::Operand &to, bool from)
{
    to = from;
}

void place(ast::Operand &to, ast::Variable &from)
{
    to = std::move(from);
}

void place(ast::Variable &to, ast::Variable &from)
{
    to = std::move(from);
}

// A node into a fresh box of a variant.
template<typename Variant, typename Node>
void box(Variant &to, Node &from)
{
    to = Node();
    place(boost::get<Node>(to), from);
}

template<typename Node>
void place(ast::Operand &to, Node &from)
{
    box(to, from);
}

template<typename Node>
void place(ast::Statement &to, Node &from)
{
    box(to, from);
}

// Declarations and assignments sit in the statement variant unboxed; moving
// them would move their expression deep.
void place(ast::Statement &to, ast::Statement &from)
{
    if (auto *assignment = boost::get<ast::Assignment>(&from))
        box(to, *assignment);
    else if (auto *declaration = boost::get<ast::Variable_declaration>(&from))
        box(to, *declaration);
    else
        placeVariant(to, from);
}

// The statement variant moves only by copying (its boxes may throw while
// moving), so the vector's own growth would copy every statement with all
// it nests; it grows here by placing instead.
void append(ast::Statement_list &list, ast::Statement &statement)
{
    if (list.size() == list.capacity()) {
        ast::Statement_list grown;
        grown.reserve(std::max<std::size_t>(8, 2 * list.size()));
        for (ast::Statement &moved : list) {
            grown.emplace_back();
            place(grown.back(), moved);
        }
        list.swap(grown);
    }
    list.emplace_back();
    place(list.back(), statement);
}

// Semantic actions, as plain function objects that Spirit calls with the
// child's result, the rule's context and the match flag. (Phoenix actions
// nest many more calls, which in a build with AddressSanitizer took half as
// much stack again per nesting level of a body.)

// The node that the current rule builds.
template<typename Context>
auto &ruleNode(Context &context)
{
    return boost::fusion::at_c<0>(context.attributes);
}

// The child becomes the rule's node, or the given member of it.
struct Place
{
    template<typename Child, typename Context>
    void operator()(Child &child, Context &context, bool &) const
    {
        place(ruleNode(context), child);
    }
};

template<auto member>
struct Place_in
{
    template<typename Child, typename Context>
    void operator()(Child &child, Context &context, bool &) const
    {
        place(ruleNode(context).*member, child);
    }
};

struct Append
{
    template<typename Context>
    void operator()(ast::Statement &statement, Context &context, bool &) const
    {
        append(ruleNode(context), statement);
    }
};

// One binary precedence level: the first operand, then one operation per
// operator, its operand placed once parsed.
struct Set_first
{
    template<typename Child, typename Context>
    void operator()(Child &child, Context &context, bool &) const
    {
        place(ruleNode(context).first, child);
    }
};

struct Add_operation
{
    template<typename Context>
    void operator()(ast::Op_token operator_, Context &context, bool &) const
    {
        ast::Expression &node = ruleNode(context);
        node.rest.emplace_back();
        node.rest.back().operator_ = operator_;
    }
};

struct Set_operand
{
    template<typename Child, typename Context>
    void operator()(Child &child, Context &context, bool &) const
    {
        place(ruleNode(context).rest.back().operand, child);
    }
};

struct Make_unary
{
    template<typename Context>
    void operator()(ast::Op_token operator_, Context &context, bool &) const
    {
        ast::Unary unary;
        unary.operator_ = operator_;
        ruleNode(context) = std::move(unary);
    }
};

struct Set_unary_operand
{
    template<typename Context>
    void operator()(ast::Operand &operand, Context &context, bool &) const
    {
        place(boost::get<ast::Unary>(ruleNode(context)).operand, operand);
    }
};

struct Set_function
{
    template<typename Context>
    void operator()(ast::Func_token function, Context &context, bool &) const
    {
        ruleNode(context).function = function;
    }
};

struct Set_else
{
    template<typename Context>
    void operator()(ast::Statement &statement, Context &context, bool &) const
    {
        ast::If_statement &node = ruleNode(context);
        node.else_.emplace();
        place(*node.else_, statement);
    }
};

// The value of a number's text as the grammar matched it: the double
// nearest to the decimal value (strtod rounds correctly), read in the C
// locale whatever the process's locale is. A finite text beyond the largest
// double is refused, like any text that is not a number; one that falls
// below the smallest subnormal reads as zero of its sign.
bool readNumber(const boost::iterator_range<Iterator> &text, double &value)
{
    // A copy that ends where the match ends: strtod reads further forms
    // (hexadecimal, "nan(...)" with other contents) that the grammar does not.
    const std::string digits(text.begin(), text.end());
    const bool negative = digits.front() == '-';
    const char kind = digits[digits.front() == '-' || digits.front() == '+' ? 1 : 0];
    if (kind == 'n' || kind == 'N') {
        value = std::copysign(std::numeric_limits<double>::quiet_NaN(), negative ? -1.0 : 1.0);
        return true;
    }
    if (kind == 'i' || kind == 'I') {
        value = negative ? -std::numeric_limits<double>::infinity()
                         : std::numeric_limits<double>::infinity();
        return true;
    }
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    errno = 0;
    value = strtod_l(digits.c_str(), nullptr, cLocale);
    return !(errno == ERANGE && std::isinf(value));
}

// Expressions, lowest precedence first; every binary level is
// left-associative and builds one Expression node.
struct Expression_grammar : qi::grammar<Iterator, ast::Expression(unsigned), Skipper>
{
    Expression_grammar()
        : Expression_grammar::base_type(expr)
    {
        using ascii::alnum;
        using ascii::alpha;
        using ascii::digit;
        using ascii::no_case;
        using qi::_1;
        using qi::_pass;
        using qi::_r1;
        using qi::_val;
        using qi::bool_;
        using qi::eps;
        using qi::lexeme;
        using qi::lit;
        using qi::raw;

        logical_op.add("&&", ast::op_and)("||", ast::op_or);
        equality_op.add("==", ast::op_equal)("!=", ast::op_not_equal);
        relational_op.add("<", ast::op_less)("<=", ast::op_less_equal)(">", ast::op_greater)(
                ">=", ast::op_greater_equal);
        additive_op.add("+", ast::op_plus)("-", ast::op_minus);
        multiplicative_op.add("*", ast::op_times)("/", ast::op_divide);
        power_op.add("^", ast::op_power);
        unary_op.add("+", ast::op_positive)("-", ast::op_negative)("!", ast::op_not);
        functions.add("abs", ast::fn_abs)("exp", ast::fn_exp)("exp2", ast::fn_exp2)(
                "sin", ast::fn_sin)("cos", ast::fn_cos)("tan", ast::fn_tan)("asin", ast::fn_asin)(
                "acos", ast::fn_acos)("atan", ast::fn_atan)("sinh", ast::fn_sinh)(
                "cosh", ast::fn_cosh)("tanh", ast::fn_tanh)("asinh", ast::fn_asinh)(
                "acosh", ast::fn_acosh)("atanh", ast::fn_atanh)("sqrt", ast::fn_sqrt)(
                "cbrt", ast::fn_cbrt)("log", ast::fn_log)("log2", ast::fn_log2)("ceil",
                                                                                ast::fn_ceil)(
                "floor", ast::fn_floor)("trunc", ast::fn_trunc)("round", ast::fn_round);
        keywords.add("var")("true")("false")("if")("else")("while");

        expr = logical_expr(_r1)[Place()];
        logical_expr = equality_expr(_r1)[Set_first()]
                >> *(logical_op[Add_operation()] > equality_expr(_r1)[Set_operand()]);
        equality_expr = relational_expr(_r1)[Set_first()]
                >> *(equality_op[Add_operation()] > relational_expr(_r1)[Set_operand()]);
        relational_expr = additive_expr(_r1)[Set_first()]
                >> *(relational_op[Add_operation()] > additive_expr(_r1)[Set_operand()]);
        additive_expr = multiplicative_expr(_r1)[Set_first()]
                >> *(additive_op[Add_operation()] > multiplicative_expr(_r1)[Set_operand()]);
        multiplicative_expr = power_expr(_r1)[Set_first()]
                >> *(multiplicative_op[Add_operation()] > power_expr(_r1)[Set_operand()]);
        power_expr = unary_expr(_r1)[Set_first()]
                >> *(power_op[Add_operation()] > unary_expr(_r1)[Set_operand()]);
        unary_expr = primary_expr(_r1)[Place()]
                | (unary_op[Make_unary()] > primary_expr(_r1)[Set_unary_operand()]);
        primary_expr = number[Place()] | function_call(_r1)[Place()] | variable[Place()]
                | bool_[Place()]
                | (lit('(') > nesting(_r1 + 1) > expr(_r1 + 1)[Place()] > lit(')'));
        function_call = functions[Set_function()] > lit('(') > nesting(_r1 + 1)
                > -expr(_r1 + 1)[Place_in<&ast::Function::argument>()] > lit(')');

        // What reads as a number: a sign, then digits with an optional
        // fraction or a point and digits, and an exponent whose value fits
        // an int ("1e" and "1e99999999999" are the number 1 and the rest);
        // or NaN, optionally with a parenthesised text, or infinity.
        number = raw[lexeme[-(lit('+') | lit('-'))
                            >> ((no_case[lit("nan")]
                                 >> (('(' >> *~qi::standard::char_(')') >> ')') | !lit('(')))
                                | (no_case[lit("inf")] >> -no_case[lit("inity")])
                                | (((+digit >> -('.' >> *digit)) | ('.' >> +digit))
                                   >> -(no_case[lit('e')] >> qi::int_)))]]
                    [_pass = phx::bind(&readNumber, _1, _val)];

        identifier = !keywords >> raw[lexeme[(alpha | '_') >> *(alnum | '_')]];
        variable = raw[identifier][_val = phx::bind(&Expression_grammar::makeVariable, this, _1)];

        nesting = eps > nesting_limit(_r1);
        nesting_limit = eps(_r1 <= Statement_grammar::max_nesting);

        expr.name("expr");
        logical_expr.name("logical_expr");
        equality_expr.name("equality_expr");
        relational_expr.name("relational_expr");
        additive_expr.name("additive_expr");
        multiplicative_expr.name("multiplicative_expr");
        unary_expr.name("unary_expr");
        primary_expr.name("primary_expr");
        function_call.name("function_call");
        identifier.name("identifier");
        nesting_limit.name("nesting limit");
    }

    ast::Variable makeVariable(const boost::iterator_range<Iterator> &name) const
    {
        ast::Variable variable;
        variable.name.assign(name.begin(), name.end());
        variable.position = int(name.begin() - textStart);
        return variable;
    }

    qi::symbols<char, ast::Op_token> logical_op, equality_op, relational_op, additive_op,
            multiplicative_op, power_op, unary_op;
    qi::symbols<char, ast::Func_token> functions;
    qi::symbols<char> keywords;

    Rule<ast::Expression(unsigned)> expr, logical_expr, equality_expr, relational_expr,
            additive_expr, multiplicative_expr, power_expr;
    Rule<ast::Operand(unsigned)> unary_expr, primary_expr;
    Rule<ast::Function(unsigned)> function_call;
    Rule<double()> number;
    Rule<std::string()> identifier;
    Rule<ast::Variable()> variable;
    Rule<void(unsigned)> nesting, nesting_limit;

    // The beginning of the body being parsed; positions count from here.
    Iterator textStart;
};

} // namespace

struct Statement_grammar::Rules
{
    Rules()
    {
        using ascii::alnum;
        using qi::_r1;
        using qi::lexeme;
        using qi::lit;
        using Assignment = ast::Assignment;
        using Variable_declaration = ast::Variable_declaration;
        using If_statement = ast::If_statement;
        using While_statement = ast::While_statement;

        statement_list = +statement(_r1)[Append()];
        statement = variable_declaration(_r1)[Place()] | assignment(_r1)[Place()]
                | compound_statement(_r1)[Place()] | if_statement(_r1)[Place()]
                | while_statement(_r1)[Place()];
        compound_statement = lit('{') >> expression.nesting(_r1 + 1)
                >> -statement_list(_r1 + 1)[Place()] >> lit('}');
        variable_declaration = lexeme[lit("var") >> !(alnum | '_')] > &expression.identifier
                > assignment(_r1)[Place_in<&Variable_declaration::assign>()];
        assignment = expression.variable[Place_in<&Assignment::target>()] > lit('=')
                > expression(_r1)[Place_in<&Assignment::value>()] > lit(';');
        if_statement = lit("if") > lit('(') > expression(_r1)[Place_in<&If_statement::condition>()]
                > lit(')') > expression.nesting(_r1 + 1)
                > statement(_r1 + 1)[Place_in<&If_statement::then>()]
                > -(lexeme[lit("else") >> !(alnum | '_')] >> expression.nesting(_r1 + 1)
                    >> statement(_r1 + 1)[Set_else()]);
        while_statement = lit("while") > lit('(')
                > expression(_r1)[Place_in<&While_statement::condition>()] > lit(')')
                > expression.nesting(_r1 + 1)
                > statement(_r1 + 1)[Place_in<&While_statement::body>()];

        statement_list.name("statement_list");
        variable_declaration.name("variable_declaration");
        assignment.name("assignment");
    }

    Expression_grammar expression;
    Rule<ast::Statement_list(unsigned)> statement_list, compound_statement;
    Rule<ast::Statement(unsigned)> statement;
    Rule<ast::Variable_declaration(unsigned)> variable_declaration;
    Rule<ast::Assignment(unsigned)> assignment;
    Rule<ast::If_statement(unsigned)> if_statement;
    Rule<ast::While_statement(unsigned)> while_statement;
};

Statement_grammar::Statement_grammar()
    : rules(std::make_unique<Rules>())
{ }

Statement_grammar::~Statement_grammar() = default;

bool Statement_grammar::parse(iterator &first, iterator last, ast::Statement_list &list)
{
    rules->expression.textStart = first;
    return qi::phrase_parse(first, last, rules->statement_list(0u), ascii::space, list);
}

} // namespace formula::parser
