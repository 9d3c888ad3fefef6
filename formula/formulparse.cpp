/*
 * Parses a stored formula text with a Boost.Spirit Qi grammar whose semantic actions push each
 * name into the caller's lists while it matches. formul_parse runs the grammar with white-space
 * skipping and accepts the text only when the whole range is consumed.
 */
#include "formula/formulparse.h"

#include <boost/phoenix/operator.hpp>
#include <boost/phoenix/stl/container.hpp>
#include <boost/spirit/include/qi.hpp>

namespace formula {

namespace detail {

namespace qi = boost::spirit::qi;
namespace ascii = boost::spirit::ascii;
namespace phx = boost::phoenix;

using Iterator = std::string::const_iterator;

// The header and the braces around the body. No expectation points: any
// mismatch fails the whole text quietly.
struct Description_grammar : qi::grammar<Iterator, std::string(), ascii::space_type>
{
    Description_grammar(std::vector<std::string> &coefficients, std::vector<std::string> &variables)
        : Description_grammar::base_type(text)
    {
        using ascii::alnum;
        using ascii::alpha;
        using qi::_1;
        using qi::_val;
        using qi::lexeme;
        using qi::lit;

        name = lexeme[alpha >> *(alnum | ascii::char_('_'))];
        // Both lists are optional, so "[]" and "()" are accepted.
        text = lit('[') >> -(name[phx::push_back(phx::ref(coefficients), _1)] % ',') >> lit(']')
                >> lit('(') >> -(name[phx::push_back(phx::ref(variables), _1)] % ',') >> lit(')')
                >> lit('{') >> body[_val = _1] >> lit('}');
        // The body needs at least one character, so an empty "{}" or "{ }" fails the whole parse.
        body = lexeme[+(ascii::char_ - '}')];
    }

    qi::rule<Iterator, std::string(), ascii::space_type> text, name, body;
};

} // namespace detail

std::pair<bool, std::string> formul_parse(std::string::const_iterator first,
                                          std::string::const_iterator last,
                                          std::vector<std::string> &coefficients,
                                          std::vector<std::string> &variables)
{
    detail::Description_grammar grammar(coefficients, variables);
    std::string body;
    const bool ok = detail::qi::phrase_parse(first, last, grammar, detail::ascii::space, body);
    // phrase_parse skips trailing white space, so only other leftover text makes this false, as
    // with "[a](x){x} y", where " y" remains after the closing brace.
    if (!ok || first != last)
        return {false, std::string()};
    return {true, body};
}

} // namespace formula
