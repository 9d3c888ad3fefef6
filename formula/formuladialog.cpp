/*
 * Holds the formula dialog's checks and results. OK runs the text through checkFormulaText and
 * keeps its name lists, body and text in members. The dialog is accepted only when no problem is
 * found. The getters turn those stored UTF-8 values into Qt strings. A problem is shown through
 * the UserPrompt, and the dialog stays open with the text kept for correction.
 */
#include "formula/formuladialog.h"

#include "app/userprompt.h"
#include "formula/formulacheck.h"

#include "ui_formuladialog.h"

#include <QPushButton>

#include <utility>

namespace {

// Converts each UTF-8 name to a QString in header order; an empty vector gives an empty list.
QStringList formulaNameList(const std::vector<std::string> &names)
{
    QStringList list;
    list.reserve(int(names.size()));
    for (const std::string &name : names)
        list << QString::fromStdString(name);
    return list;
}

} // namespace

FormulaDialog::FormulaDialog(QWidget *parent, UserPrompt *userPrompt)
    : QDialog(parent)
    , ui(std::make_unique<Ui::FormulaDialog>())
    , prompt(userPrompt)
{
    // Without a caller's prompt, the dialog makes its own QtUserPrompt and owns it, so `prompt` is
    // never null for the dialog's life.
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
    return formulaNameList(coefficientNames);
}

QStringList FormulaDialog::variableList() const
{
    return formulaNameList(variableNames);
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
    // The check's results are stored before its outcome is tested, so the getters reflect the last
    // OK press even when that press failed. A problem in the text is reported before a missing
    // name.
    formula::FormulaCheck check = formula::checkFormulaText(ui->textEditFormula->toPlainText());
    coefficientNames = std::move(check.coefficients);
    variableNames = std::move(check.variables);
    formulaBody = std::move(check.body);
    fullText = std::move(check.text);
    if (!check.passed())
        return check.problem;
    if (ui->lineEditName->text().isEmpty())
        return tr("Formula Name is not found!");
    return QString();
}
