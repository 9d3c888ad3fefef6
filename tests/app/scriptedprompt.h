#pragma once

#include "app/userprompt.h"

#include <QList>
#include <QQueue>
#include <QString>
#include <QVariant>

#include <functional>

// A prompt for tests: records every request and answers from a script.
// Each answer is taken in turn: a QMessageBox::StandardButton (as int) for
// the boxes, a dialog result code for exec(), an int for getInt() and a
// string for the file and folder names. An empty script answers as an operator who
// cancels: No or the box's Cancel-like button, Rejected, not ok, no file.
class ScriptedPrompt : public UserPrompt
{
public:
    struct Request
    {
        // "question", "warning", "information", "critical", "about", "exec", "getInt",
        // "open", "save", "folder"
        QString kind;
        QString title;
        QString text; // the file filter for "open" and "save"
        QString folder; // the start folder of "open", "save" and "folder"
    };

    void answer(const QVariant &value) { script.enqueue(value); }
    // Called with each dialog that exec() runs, before its answer is taken:
    // a test fills the dialog there as the operator would.
    std::function<void(QDialog *)> beforeExec;
    const QList<Request> &requests() const { return asked; }
    void clear()
    {
        asked.clear();
        script.clear();
    }

    QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton) override;
    QMessageBox::StandardButton warning(QWidget *parent, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override;
    QMessageBox::StandardButton information(QWidget *parent, const QString &title,
                                            const QString &text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton) override;
    QMessageBox::StandardButton critical(QWidget *parent, const QString &title, const QString &text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton) override;
    // Recorded only: the box has nothing to answer.
    void about(QWidget *parent, const QString &title, const QString &text) override;
    int exec(QDialog *dialog) override;
    int getInt(QWidget *parent, const QString &title, const QString &label, int value, int min,
               int max, int step, bool *ok) override;
    QString getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                            const QString &filter) override;
    QString getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                            const QString &filter) override;
    QString getExistingDirectory(QWidget *parent, const QString &caption,
                                 const QString &dir) override;

private:
    QMessageBox::StandardButton box(const QString &kind, const QString &title, const QString &text,
                                    QMessageBox::StandardButtons buttons);
    QVariant next();

    QList<Request> asked;
    QQueue<QVariant> script;
};

// Checks, in a sensor picker (ThermoSelectDialog), every sensor whose name
// `wanted` accepts.
void checkPickerSensors(QDialog *picker, const std::function<bool(const QString &)> &wanted);
