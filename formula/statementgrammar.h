#pragma once

#include "formula/syntaxtree.h"

#include <memory>
#include <string>

namespace formula::parser {

// The reader of formula bodies. It holds the expression and statement rules
// of the language (built once, at construction) and turns a body into its
// syntax tree. One object per thread: the rules keep the start of the text
// being read, to give variables their positions.
class Statement_grammar
{
public:
    using iterator = std::string::const_iterator;

    // Deepest nesting of parentheses, call arguments, blocks and if/while
    // bodies; a body nested deeper is rejected before the reader recurses,
    // so outside texts cannot exhaust the thread's stack. At this depth the
    // reader needs under 0.5 MB of stack in an optimised build, under 4 MB
    // in an unoptimised one with AddressSanitizer and under 6 MB at -O1 with
    // AddressSanitizer (whose frames keep every inlined temporary apart).
    static constexpr unsigned max_nesting = 128;

    Statement_grammar();
    ~Statement_grammar();
    Statement_grammar(const Statement_grammar &) = delete;
    Statement_grammar &operator=(const Statement_grammar &) = delete;

    // Reads a statement list from `first`, white space skipped before,
    // between and after the statements, and appends it to `list`.
    // Returns true when at least one statement was read (`first` then stands
    // after the text consumed; the rest is not checked) and false when the
    // text does not begin with a statement. A construct that began but lacks
    // a required part throws boost::spirit::qi::expectation_failure<iterator>
    // (a std::runtime_error) carrying the position and what was expected.
    bool parse(iterator &first, iterator last, ast::Statement_list &list);

private:
    struct Rules;
    std::unique_ptr<Rules> rules;
};

} // namespace formula::parser
