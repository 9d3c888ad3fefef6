#pragma once

#include <string>
#include <utility>
#include <vector>

namespace formula {

// Reads a stored formula text «[coefficients](variables){body}», white space
// allowed around every part. Appends the coefficient names and the variable
// names to the two lists in text order, as they are read, and returns
// (true, body) when the whole text has that form; (false, "") otherwise, in
// which case names read before the mismatch stay in the lists.
// The body runs from the first character after "{" that is not white space
// to the first "}" or the first character outside 7-bit ASCII; it keeps its
// trailing white space.
std::pair<bool, std::string> formul_parse(std::string::const_iterator first,
                                          std::string::const_iterator last,
                                          std::vector<std::string> &coefficients,
                                          std::vector<std::string> &variables);

} // namespace formula
