#include "formula/formulacheck.h"

#include "formula/formulacompiler.h"
#include "formula/formulaprogram.h"
#include "formula/formulparse.h"
#include "formula/statementgrammar.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <algorithm>
#include <exception>
#include <map>
#include <tuple>

namespace formula {

namespace {

// The texts keep the dialog's translation context.
QString tr(const char *text)
{
    return QCoreApplication::translate("FormulaDialog", text);
}

bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The trial compile binds every declared name, "wavelength" and "WL" to 1.0
// and "result" to 0.0, so assigning an input or redeclaring one is refused
// here as it would be by the calculator. The code is never run. Returns the
// compiler's message, or an empty text when the tree compiled.
std::string trialCompile(const ast::Statement_list &tree, const FormulaCheck &check, bool *compiled)
{
    std::map<std::string, double> bound;
    for (const std::string &name : check.coefficients)
        bound[name] = 1.0;
    for (const std::string &name : check.variables)
        bound[name] = 1.0;
    bound["wavelength"] = 1.0;
    bound["WL"] = 1.0;
    bound["result"] = 0.0;

    std::string message;
    codegen::Formula_program program(bound);
    program.code.assign({op_stack_adjust, 0});
    codegen::Formula_compiler compiler([&message](int, const std::string &text) { message = text; },
                                       &program);
    *compiled = compiler(tree);
    return message;
}

FormulaCheck failed(FormulaCheck check, FormulaCheck::Stage stage, const QString &problem)
{
    check.stage = stage;
    check.problem = problem;
    return check;
}

} // namespace

FormulaCheck checkFormulaText(const QString &original)
{
    FormulaCheck check;
    QString text = original;
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    check.text = text.toStdString();

    bool described = false;
    std::tie(described, check.body) = formul_parse(check.text.cbegin(), check.text.cend(),
                                                   check.coefficients, check.variables);
    if (!described) {
        check.coefficients.clear();
        check.variables.clear();
        check.body.clear();
        return failed(std::move(check), FormulaCheck::Header,
                      tr("Formula Description is not correct!"));
    }

    // The whole body must read: text the reader stops at would be stored
    // with the formula and silently never run.
    const QString notParsed = tr("Formula is not parsed!");
    ast::Statement_list tree;
    try {
        parser::Statement_grammar grammar;
        auto first = check.body.cbegin();
        const auto last = check.body.cend();
        if (!grammar.parse(first, last, tree) || !std::all_of(first, last, isAsciiSpace))
            return failed(std::move(check), FormulaCheck::Syntax, notParsed);
    } catch (const std::exception &) {
        return failed(std::move(check), FormulaCheck::Syntax, notParsed);
    }

    bool compiled = false;
    const std::string message = trialCompile(tree, check, &compiled);
    if (!compiled) {
        const QString problem = message.empty()
                ? notParsed
                : tr("Formula is not parsed: ") + QString::fromStdString(message);
        return failed(std::move(check), FormulaCheck::Compile, problem);
    }

    static const QRegularExpression resultAssigned(QStringLiteral("(result)(\\s*)(=)"));
    if (!resultAssigned.match(QString::fromStdString(check.body)).hasMatch())
        return failed(std::move(check), FormulaCheck::Result,
                      tr("Formula is not parsed: ") + tr("Result is not assigned!"));
    return check;
}

} // namespace formula
