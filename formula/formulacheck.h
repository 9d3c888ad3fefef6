#pragma once

#include <QString>

#include <string>
#include <vector>

namespace formula {

// The checks a formula text «[coefficients](variables){body}» passes before
// it enters the catalogue, shared by the formula dialog and the JSON import:
// the header, the syntax of the whole body, a trial compile with the
// declared names, an assignment of `result`. Plain QtCore, any thread.
struct FormulaCheck
{
    enum Stage { Passed, Header, Syntax, Compile, Result };

    Stage stage = Passed;
    // The problem as the operator reads it; empty when the text passed.
    QString problem;
    // The whole text as checked: every line break turned into a space, so
    // «else» and the statement after it stay two words.
    std::string text;
    // Header order, UTF-8; empty after a header that did not read.
    std::vector<std::string> coefficients;
    std::vector<std::string> variables;
    std::string body;

    bool passed() const { return stage == Passed; }
};

FormulaCheck checkFormulaText(const QString &text);

} // namespace formula
