#include "formula/formulaprogram.h"

namespace formula::codegen {

namespace {

constexpr int firstTemporary = 100;

} // namespace

Formula_program::Formula_program(const std::map<std::string, double> &bound)
{
    values.reserve(bound.size());
    for (const auto &[name, value] : bound)
        add_var(name, value);
    bound_count = unsigned(values.size());
}

unsigned Formula_program::add_var(const std::string &name, double value)
{
    // The index comes from the value store, not from the table, so a name
    // entered twice can never shift later indices away from their values.
    const auto index = unsigned(values.size());
    variables.emplace(name, index);
    values.push_back(value);
    return index;
}

void Formula_program::reset()
{
    code.clear();
    for (auto it = variables.begin(); it != variables.end();) {
        if (it->second >= bound_count)
            it = variables.erase(it);
        else
            ++it;
    }
    if (values.size() > bound_count)
        values.resize(bound_count);
    temp_counter = firstTemporary;
    stack_depth = 0;
}

} // namespace formula::codegen
