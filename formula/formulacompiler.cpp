/*
 * Compiles a parsed formula tree into stack-machine code appended to a Formula_program.
 * Formula_compiler::operator() runs a Generator, a visitor that walks statements and expressions
 * depth first and emits opcodes with their operand words. It counts the values on the machine's
 * stack and raises the program's stack_depth to the deepest point reached. Names resolve against
 * the program's variables: literals and declarations add new ones. Jumps are emitted with a
 * placeholder operand that is patched once the target is known. Every failure returns false up the
 * walk, and at most one message per compile reaches the error handler.
 */
#include "formula/formulacompiler.h"

#include <boost/variant/apply_visitor.hpp>
#include <boost/variant/static_visitor.hpp>

#include <algorithm>

namespace formula::codegen {

namespace {

// Operation of a binary operator token; op_neg marks the unary tokens and
// the impossible ones, which fail the compilation without a message.
Code_word binaryOpcode(ast::Op_token token)
{
    switch (token) {
    case ast::op_plus:
        return op_add;
    case ast::op_minus:
        return op_sub;
    case ast::op_times:
        return op_mul;
    case ast::op_divide:
        return op_div;
    case ast::op_power:
        return op_pow;
    case ast::op_equal:
        return op_eq;
    case ast::op_not_equal:
        return op_neq;
    case ast::op_less:
        return op_lt;
    case ast::op_less_equal:
        return op_lte;
    case ast::op_greater:
        return op_gt;
    case ast::op_greater_equal:
        return op_gte;
    case ast::op_and:
        return op_and;
    case ast::op_or:
        return op_or;
    default:
        return op_neg;
    }
}

// Function opcodes follow op_abs in the order of the function tokens, so only indices 0 ..
// fn_round have one; any other index fails without a message.
constexpr int lastFunction = ast::fn_round;

} // namespace

// Walks the tree and emits code, tracking the stack depth the code reaches.
struct Formula_compiler::Generator : boost::static_visitor<bool>
{
    Generator(Formula_compiler &compiler, Formula_program &program)
        : compiler(compiler)
        , program(program)
        , code(program.code)
    { }

    void emit(Code_word word) { code.push_back(word); }

    bool push()
    {
        ++depth;
        // The maximum is recorded before the check, so a compile that failed as too deep still
        // shows the depth it would have needed.
        program.stack_depth = std::max(program.stack_depth, depth);
        if (depth > Virtual_machine::stack_size) {
            // A literal carries no position, so the error points at the last name compiled.
            compiler.report(lastPosition, "Expression is too deep");
            return false;
        }
        return true;
    }

    void pop() { --depth; }

    // Writes a jump offset counted from the operand word at `operand`.
    void patch(std::size_t operand, std::size_t target)
    {
        // Example: an operand word at index 10 jumping to index 15 holds 5; a jump back to index 4
        // holds -6.
        code[operand] = Code_word(std::int32_t(std::ptrdiff_t(target) - std::ptrdiff_t(operand)));
    }

    const unsigned *find(const std::string &name) const
    {
        const auto it = program.variables.find(name);
        return it == program.variables.end() ? nullptr : &it->second;
    }

    bool operator()(const ast::Nil &) { return false; }

    bool operator()(bool value)
    {
        emit(value ? op_true : op_false);
        return push();
    }

    bool operator()(double value)
    {
        // Each literal becomes a hidden variable of its own, named '#' and a running count such as
        // #0, #1, and is loaded like any other variable.
        const std::string name = '#' + std::to_string(program.temp_counter++);
        emit(op_load);
        emit(program.add_var(name, value));
        return push();
    }

    bool operator()(const ast::Variable &variable)
    {
        lastPosition = variable.position;
        const unsigned *index = find(variable.name);
        if (!index) {
            compiler.report(variable.position, "Undeclared variable: " + variable.name);
            return false;
        }
        emit(op_load);
        emit(*index);
        return push();
    }

    bool operator()(const ast::Unary &unary)
    {
        if (!boost::apply_visitor(*this, unary.operand))
            return false;
        switch (unary.operator_) {
        case ast::op_positive:
            // Unary plus emits nothing; negation and not replace the top value, so the depth is
            // unchanged.
            return true;
        case ast::op_negative:
            emit(op_neg);
            return true;
        case ast::op_not:
            emit(op_not);
            return true;
        default:
            return false;
        }
    }

    bool operator()(const ast::Function &function)
    {
        if (!(*this)(function.argument))
            return false;
        if (function.function < 0 || function.function > lastFunction)
            return false;
        // A function takes its argument off the stack and leaves one result, so the depth is
        // unchanged.
        emit(op_abs + Code_word(function.function));
        return true;
    }

    bool operator()(const ast::Expression &expression)
    {
        if (!boost::apply_visitor(*this, expression.first))
            return false;
        for (const ast::Operation &operation : expression.rest) {
            const Code_word opcode = binaryOpcode(operation.operator_);
            // The operator is checked before its operand is compiled, so an unknown token emits
            // nothing for the operand.
            if (opcode == op_neg || !boost::apply_visitor(*this, operation.operand))
                return false;
            emit(opcode);
            // A binary operation takes two values and leaves one, hence the single pop.
            pop();
        }
        return true;
    }

    bool operator()(const ast::Variable_declaration &declaration)
    {
        const ast::Variable &target = declaration.assign.target;
        lastPosition = target.position;
        // Any bound name counts here, inputs and earlier declarations alike, and it is checked
        // before the value's code is emitted.
        if (find(target.name)) {
            compiler.report(target.position, "Duplicate variable: " + target.name);
            return false;
        }
        if (!(*this)(declaration.assign.value))
            return false;
        emit(op_store);
        // Declared variables start bound to 0.0, which lets later assignments to them pass the
        // input check.
        emit(program.add_var(target.name, 0.0));
        pop();
        return true;
    }

    bool operator()(const ast::Assignment &assignment)
    {
        const ast::Variable &target = assignment.target;
        lastPosition = target.position;
        // A variable bound with a value other than 0.0 (NaN included) is
        // an input of the formula and must not be overwritten.
        if (const unsigned *index = find(target.name); index && !(program.values[*index] == 0.0)) {
            compiler.report(target.position, "Assignment to extrenal variable: " + target.name);
            return false;
        }
        if (!(*this)(assignment.value))
            return false;
        // An undeclared target is reported only after its value compiled without error.
        const unsigned *index = find(target.name);
        if (!index) {
            compiler.report(target.position, "Undeclared variable: " + target.name);
            return false;
        }
        emit(op_store);
        emit(*index);
        pop();
        return true;
    }

    bool operator()(const ast::If_statement &statement)
    {
        if (!(*this)(statement.condition))
            return false;
        emit(op_jump_if_zero);
        const std::size_t skipThen = code.size();
        emit(0);
        // The conditional jump consumes the condition, hence the pop; its operand stays a
        // placeholder until the end of the then branch is known.
        pop();
        if (!boost::apply_visitor(*this, statement.then))
            return false;
        if (!statement.else_) {
            patch(skipThen, code.size());
            return true;
        }
        emit(op_jump);
        const std::size_t skipElse = code.size();
        emit(0);
        // The then branch ends with a jump over the else branch, so a false condition lands just
        // after that jump's operand.
        patch(skipThen, code.size());
        if (!boost::apply_visitor(*this, *statement.else_))
            return false;
        patch(skipElse, code.size());
        return true;
    }

    bool operator()(const ast::While_statement &statement)
    {
        const std::size_t loop = code.size();
        if (!(*this)(statement.condition))
            return false;
        emit(op_jump_if_zero);
        const std::size_t exit = code.size();
        emit(0);
        pop();
        if (!boost::apply_visitor(*this, statement.body))
            return false;
        emit(op_jump);
        emit(0);
        // The back jump's offset is negative (loop start minus the operand's index); the exit then
        // lands just after this operand.
        patch(code.size() - 1, loop);
        patch(exit, code.size());
        return true;
    }

    bool operator()(const ast::Statement_list &list)
    {
        for (const ast::Statement &statement : list) {
            if (!boost::apply_visitor(*this, statement))
                return false;
        }
        return true;
    }

    Formula_compiler &compiler;
    Formula_program &program;
    std::vector<Code_word> &code;
    unsigned depth = 0; // values on the machine's stack at this point of the code
    int lastPosition = -1; // of the last name compiled, for errors without one
};

Formula_compiler::Formula_compiler(Error_handler error_handler, Formula_program *program)
    : error_handler(std::move(error_handler))
    , program(program)
{ }

bool Formula_compiler::operator()(const ast::Statement_list &list)
{
    // Cleared on each call so every compile can report its own first message; a null program fails
    // without any message.
    reported = false;
    if (!program)
        return false;
    Generator generator(*this, *program);
    return generator(list);
}

void Formula_compiler::report(int position, const std::string &message)
{
    if (reported)
        return;
    reported = true;
    if (error_handler)
        error_handler(position, message);
}

} // namespace formula::codegen
