#include "formula/formuladialog.h"

#include "app/userprompt.h"
#include "formula/formulacompiler.h"
#include "formula/formulaprogram.h"
#include "formula/formulparse.h"
#include "formula/statementgrammar.h"

#include "ui_formuladialog.h"

#include <QPushButton>
#include <QRegularExpression>

#include <algorithm>
#include <cctype>
#include <exception>
#include <map>
#include <tuple>

namespace {

QStringList toStringList(const std::vector<std::string> &names)
{
    QStringList list;
    list.reserve(int(names.size()));
    for (const std::string &name : names)
        list << QString::fromStdString(name);
    return list;
}

bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The trial compile binds every declared name, "wavelength" and "WL" to 1.0
// and "result" to 0.0, so assigning an input or redeclaring one is refused
// here as it would be by the calculator. The code is never run. Returns the
// problem to show, or an empty text.
QString trialCompile(const formula::ast::Statement_list &tree,
                     const std::vector<std::string> &coefficientNames,
                     const std::vector<std::string> &variableNames)
{
    std::map<std::string, double> bound;
    for (const std::string &name : coefficientNames)
        bound[name] = 1.0;
    for (const std::string &name : variableNames)
        bound[name] = 1.0;
    bound["wavelength"] = 1.0;
    bound["WL"] = 1.0;
    bound["result"] = 0.0;

    std::string message;
    formula::codegen::Formula_program program(bound);
    program.code.assign({formula::op_stack_adjust, 0});
    formula::codegen::Formula_compiler compiler(
            [&message](int, const std::string &text) { message = text; }, &program);
    if (compiler(tree))
        return QString();
    if (message.empty())
        return FormulaDialog::tr("Formula is not parsed!");
    return FormulaDialog::tr("Formula is not parsed: ") + QString::fromStdString(message);
}

} // namespace

FormulaDialog::FormulaDialog(QWidget *parent, UserPrompt *userPrompt)
    : QDialog(parent)
    , ui(std::make_unique<Ui::FormulaDialog>())
    , prompt(userPrompt)
{
    if (!prompt) {
        ownPrompt = std::make_unique<QtUserPrompt>();
        prompt = ownPrompt.get();
    }
    ui->setupUi(this);
    connect(ui->pushButtonCancel, &QPushButton::clicked, this, &FormulaDialog::reject);
    connect(ui->pushButtonOk, &QPushButton::clicked, this, &FormulaDialog::onAccept);
}

FormulaDialog::~FormulaDialog() = default;

void FormulaDialog::setName(const QString &name)
{
    ui->lineEditName->setText(name);
}

QString FormulaDialog::name() const
{
    return ui->lineEditName->text();
}

void FormulaDialog::setComment(const QString &comment)
{
    ui->lineEditComment->setText(comment);
}

QString FormulaDialog::comment() const
{
    return ui->lineEditComment->text();
}

void FormulaDialog::setOriginal(const QString &text)
{
    ui->textEditFormula->setPlainText(text);
}

QString FormulaDialog::coefficients() const
{
    return coefficientList().join(QStringLiteral(", "));
}

QString FormulaDialog::variables() const
{
    return variableList().join(QStringLiteral(", "));
}

QStringList FormulaDialog::coefficientList() const
{
    return toStringList(coefficientNames);
}

QStringList FormulaDialog::variableList() const
{
    return toStringList(variableNames);
}

QString FormulaDialog::body() const
{
    return QString::fromStdString(formulaBody);
}

QString FormulaDialog::original() const
{
    return QString::fromStdString(fullText);
}

void FormulaDialog::onAccept()
{
    const QString problem = firstProblem();
    if (problem.isEmpty()) {
        accept();
        return;
    }
    prompt->critical(this, tr("Error"), problem);
}

QString FormulaDialog::firstProblem()
{
    coefficientNames.clear();
    variableNames.clear();

    // A line break separates words: removing it would join «else» and the
    // statement after it into one word and drop that branch unnoticed.
    QString text = ui->textEditFormula->toPlainText();
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    fullText = text.toStdString();

    bool described = false;
    std::tie(described, formulaBody) = formula::formul_parse(fullText.cbegin(), fullText.cend(),
                                                             coefficientNames, variableNames);
    if (!described) {
        coefficientNames.clear();
        variableNames.clear();
        formulaBody.clear();
        return tr("Formula Description is not correct!");
    }

    // The whole body must read: text the reader stops at would be stored
    // with the formula and silently never run.
    const QString notParsed = tr("Formula is not parsed!");
    formula::ast::Statement_list tree;
    try {
        formula::parser::Statement_grammar grammar;
        auto first = formulaBody.cbegin();
        const auto last = formulaBody.cend();
        if (!grammar.parse(first, last, tree))
            return notParsed;
        if (!std::all_of(first, last, isAsciiSpace))
            return notParsed;
    } catch (const std::exception &) {
        return notParsed;
    }

    const QString compileProblem = trialCompile(tree, coefficientNames, variableNames);
    if (!compileProblem.isEmpty())
        return compileProblem;

    static const QRegularExpression resultAssigned(QStringLiteral("(result)(\\s*)(=)"));
    if (!resultAssigned.match(QString::fromStdString(formulaBody)).hasMatch())
        return tr("Formula is not parsed: ") + tr("Result is not assigned!");

    if (ui->lineEditName->text().isEmpty())
        return tr("Formula Name is not found!");
    return QString();
}
