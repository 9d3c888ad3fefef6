// The only translation unit that instantiates the body grammar: Spirit's
// templates are compiled here and nowhere else.
#include "formula/statementgrammar.h"

#include <boost/fusion/include/adapt_struct.hpp>
#include <boost/phoenix/bind/bind_member_function.hpp>
#include <boost/phoenix/operator.hpp>
#include <boost/spirit/include/qi.hpp>

BOOST_FUSION_ADAPT_STRUCT(formula::ast::Unary, operator_, operand)
BOOST_FUSION_ADAPT_STRUCT(formula::ast::Operation, operator_, operand)
BOOST_FUSION_ADAPT_STRUCT(formula::ast::Function, function, argument)
BOOST_FUSION_ADAPT_STRUCT(formula::ast::Expression, first, rest)
BOOST_FUSION_ADAPT_STRUCT(formula::ast::Assignment, target, value)
BOOST_FUSION_ADAPT_STRUCT(formula::ast::Variable_declaration, assign)
BOOST_FUSION_ADAPT_STRUCT(formula::ast::If_statement, condition, then, else_)
BOOST_FUSION_ADAPT_STRUCT(formula::ast::While_statement, condition, body)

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

// Expressions, lowest precedence first; every binary level is
// left-associative and builds one Expression node.
struct Expression_grammar : qi::grammar<Iterator, ast::Expression(unsigned), Skipper>
{
    Expression_grammar()
        : Expression_grammar::base_type(expr)
    {
        using ascii::alnum;
        using ascii::alpha;
        using qi::_1;
        using qi::_r1;
        using qi::_val;
        using qi::bool_;
        using qi::double_;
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

        expr = logical_expr(_r1);
        logical_expr = equality_expr(_r1) >> *(logical_op > equality_expr(_r1));
        equality_expr = relational_expr(_r1) >> *(equality_op > relational_expr(_r1));
        relational_expr = additive_expr(_r1) >> *(relational_op > additive_expr(_r1));
        additive_expr = multiplicative_expr(_r1) >> *(additive_op > multiplicative_expr(_r1));
        multiplicative_expr = power_expr(_r1) >> *(multiplicative_op > power_expr(_r1));
        power_expr = unary_expr(_r1) >> *(power_op > unary_expr(_r1));
        unary_expr = primary_expr(_r1) | (unary_op > primary_expr(_r1));
        primary_expr = double_ | function_call(_r1) | variable | bool_
                | (lit('(') > nesting(_r1 + 1) > expr(_r1 + 1) > lit(')'));
        function_call = functions > lit('(') > nesting(_r1 + 1) > argument(_r1 + 1) > lit(')');
        argument = expr(_r1) | qi::attr(ast::Expression());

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
            additive_expr, multiplicative_expr, power_expr, argument;
    Rule<ast::Operand(unsigned)> unary_expr, primary_expr;
    Rule<ast::Function(unsigned)> function_call;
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

        statement_list = +statement(_r1);
        statement = variable_declaration(_r1) | assignment(_r1) | compound_statement(_r1)
                | if_statement(_r1) | while_statement(_r1);
        compound_statement
                = lit('{') >> expression.nesting(_r1 + 1) >> -statement_list(_r1 + 1) >> lit('}');
        variable_declaration
                = lexeme[lit("var") >> !(alnum | '_')] > &expression.identifier > assignment(_r1);
        assignment = expression.variable > lit('=') > expression(_r1) > lit(';');
        if_statement = lit("if") > lit('(') > expression(_r1) > lit(')')
                > expression.nesting(_r1 + 1) > statement(_r1 + 1)
                > -(lexeme[lit("else") >> !(alnum | '_')] >> expression.nesting(_r1 + 1)
                    >> statement(_r1 + 1));
        while_statement = lit("while") > lit('(') > expression(_r1) > lit(')')
                > expression.nesting(_r1 + 1) > statement(_r1 + 1);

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
