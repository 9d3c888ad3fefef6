#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

class UserPrompt;

namespace Ui {
class FormulaDialog;
}

// The modal dialog in which the operator writes one catalogue formula: a
// name, a comment and the text «[coefficients](variables){body}». OK checks
// the text completely (header, syntax of the whole body, a trial compile
// with the declared names, an assignment of `result`, a name) and shows the
// first problem, leaving the text open for correction; only a text that
// passes every check accepts the dialog. The dialog writes nothing: the
// catalogue editor reads the results after an accepted run. GUI thread only.
class FormulaDialog : public QDialog
{
    Q_OBJECT

public:
    // `prompt` stays the caller's; without one the problems are shown in
    // real message boxes.
    explicit FormulaDialog(QWidget *parent = nullptr, UserPrompt *prompt = nullptr);
    ~FormulaDialog() override;

    void setName(const QString &name);
    QString name() const;
    void setComment(const QString &comment);
    QString comment() const;
    // A stored formula text, shown as it is.
    void setOriginal(const QString &text);

    // The results of the last OK press. The name lists and the body stay
    // empty after a header that did not read.
    QString coefficients() const; // names joined with ", "
    QString variables() const;
    QStringList coefficientList() const;
    QStringList variableList() const;
    QString body() const;
    // The whole text as checked, line breaks turned into spaces.
    QString original() const;

public slots:
    // Runs the checks; accepts the dialog only when all of them pass.
    void onAccept();

private:
    // The first problem of the current text, or an empty text.
    QString firstProblem();

    std::unique_ptr<Ui::FormulaDialog> ui;
    std::unique_ptr<UserPrompt> ownPrompt;
    UserPrompt *prompt = nullptr;
    std::vector<std::string> coefficientNames; // UTF-8, header order
    std::vector<std::string> variableNames;
    std::string formulaBody;
    std::string fullText;
};
