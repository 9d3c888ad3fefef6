#pragma once

#include "formula/formulaprogram.h"
#include "formula/syntaxtree.h"

#include <boost/function.hpp>

#include <string>

namespace formula::codegen {

// Turns a syntax tree into machine code in a Formula_program, resolving
// names against the program's variables. The caller puts the words
// op_stack_adjust, 0 into the code first. Compile errors go to the error
// handler as (position of the name in the body, or -1; message), at most
// once per compilation, and are never thrown. A compiler is used by one
// thread; it can be pointed at another program between compilations.
class Formula_compiler
{
public:
    using Error_handler = boost::function<void(int position, const std::string &message)>;

    Formula_compiler(Error_handler error_handler, Formula_program *program);

    void set_program(Formula_program *program) { this->program = program; }
    Formula_program *current_program() const { return program; }

    // Appends the code of `list`; true on success, false at the first error
    // (the program then holds partial code: reset it or drop it).
    bool operator()(const ast::Statement_list &list);

private:
    struct Generator;
    friend struct Generator;

    void report(int position, const std::string &message);

    Error_handler error_handler;
    Formula_program *program = nullptr;
    bool reported = false; // the current compilation has reported its error
};

} // namespace formula::codegen
