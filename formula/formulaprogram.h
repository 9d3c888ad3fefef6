#pragma once

#include "formula/virtualmachine.h"

#include <map>
#include <string>
#include <vector>

namespace formula::codegen {

// A compiled formula: the machine code and the variable store it runs over.
// The caller binds its names first (indices 0 .. bound_count - 1, in name
// order); compiling adds declared variables and one temporary per numeric
// literal after them. reset() drops all but the bound variables, so a
// program can be compiled again and again without growing.
struct Formula_program
{
    Formula_program() = default;
    explicit Formula_program(const std::map<std::string, double> &bound);

    // Enters `name` (an existing entry stays as it is) with the next free
    // index of the value store, appends `value` and returns the index.
    unsigned add_var(const std::string &name, double value);

    // Empties the code, drops every variable but the bound ones, and starts
    // the temporaries' numbering again.
    void reset();

    std::vector<Code_word> code;
    std::map<std::string, unsigned> variables;
    std::vector<double> values;
    unsigned bound_count = 0;
    // Numbers the temporaries of one compilation. Their names ("#100",
    // "#101", ...) are not identifiers, so no formula can declare them.
    int temp_counter = 100;
    // The deepest stack the code needs, in values; set by the compiler.
    unsigned stack_depth = 0;
};

} // namespace formula::codegen
