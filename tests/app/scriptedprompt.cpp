/*
 * Each prompt method below first appends a Request to `asked`, then takes the next queued answer
 * through next(), so one queue serves every kind of prompt and answers must be queued in the order
 * the code under test asks. When the queue is empty, each method falls back to the answer a
 * cancelling operator would give. checkPickerSensors is a separate helper that ticks items in a
 * picker dialog's tree.
 */
#include "scriptedprompt.h"

#include <QDialog>
#include <QStandardItemModel>
#include <QTreeView>
#include <QWidget>

// Each answer is consumed once; an empty queue gives an invalid QVariant, which the callers treat
// as "no answer".
QVariant ScriptedPrompt::next()
{
    return script.isEmpty() ? QVariant() : script.dequeue();
}

// Shared by the four message boxes; only the kind string differs between them.
QMessageBox::StandardButton ScriptedPrompt::box(const QString &kind, const QString &title,
                                                const QString &text,
                                                QMessageBox::StandardButtons buttons)
{
    asked.append({kind, title, text, QString()});
    const QVariant value = next();
    // A scripted answer is returned as given, even if it is not among `buttons`.
    if (value.isValid())
        return QMessageBox::StandardButton(value.toInt());
    // Without an answer, the first refusal present in `buttons` wins, in this order: Yes|No gives
    // No, Ok|Cancel gives Cancel, Ok alone gives Ok, and Yes alone gives NoButton.
    for (const QMessageBox::StandardButton refusal :
         {QMessageBox::No, QMessageBox::Cancel, QMessageBox::Abort, QMessageBox::Close}) {
        if (buttons.testFlag(refusal))
            return refusal;
    }
    return buttons.testFlag(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::NoButton;
}

QMessageBox::StandardButton ScriptedPrompt::question(QWidget *, const QString &title,
                                                     const QString &text,
                                                     QMessageBox::StandardButtons buttons,
                                                     QMessageBox::StandardButton)
{
    return box(QStringLiteral("question"), title, text, buttons);
}

QMessageBox::StandardButton ScriptedPrompt::warning(QWidget *, const QString &title,
                                                    const QString &text,
                                                    QMessageBox::StandardButtons buttons,
                                                    QMessageBox::StandardButton)
{
    return box(QStringLiteral("warning"), title, text, buttons);
}

QMessageBox::StandardButton ScriptedPrompt::information(QWidget *, const QString &title,
                                                        const QString &text,
                                                        QMessageBox::StandardButtons buttons,
                                                        QMessageBox::StandardButton)
{
    return box(QStringLiteral("information"), title, text, buttons);
}

QMessageBox::StandardButton ScriptedPrompt::critical(QWidget *, const QString &title,
                                                     const QString &text,
                                                     QMessageBox::StandardButtons buttons,
                                                     QMessageBox::StandardButton)
{
    return box(QStringLiteral("critical"), title, text, buttons);
}

void ScriptedPrompt::about(QWidget *, const QString &title, const QString &text)
{
    asked.append({QStringLiteral("about"), title, text, QString()});
}

int ScriptedPrompt::exec(QDialog *dialog)
{
    // Runs before the answer is taken, so a test can fill in the dialog's fields while the dialog
    // still exists and the code under test then reads them.
    if (beforeExec)
        beforeExec(dialog);
    asked.append({QStringLiteral("exec"), dialog->windowTitle(), QString(), QString()});
    const QVariant value = next();
    // Without an answer, the dialog counts as rejected.
    return value.isValid() ? value.toInt() : int(QDialog::Rejected);
}

int ScriptedPrompt::getInt(QWidget *, const QString &title, const QString &label, int value, int,
                           int, int, bool *ok)
{
    asked.append({QStringLiteral("getInt"), title, label, QString()});
    const QVariant answer = next();
    // `ok` reports only whether an answer was queued; without one, the caller's starting value
    // comes back unchanged.
    if (ok)
        *ok = answer.isValid();
    return answer.isValid() ? answer.toInt() : value;
}

QString ScriptedPrompt::getOpenFileName(QWidget *, const QString &caption, const QString &dir,
                                        const QString &filter)
{
    // The filter goes into `text` and the start folder into `folder`; an absent answer converts to
    // an empty string, which means no file was chosen.
    asked.append({QStringLiteral("open"), caption, filter, dir});
    return next().toString();
}

QString ScriptedPrompt::getSaveFileName(QWidget *, const QString &caption, const QString &dir,
                                        const QString &filter)
{
    asked.append({QStringLiteral("save"), caption, filter, dir});
    return next().toString();
}

QString ScriptedPrompt::getExistingDirectory(QWidget *, const QString &caption, const QString &dir)
{
    asked.append({QStringLiteral("folder"), caption, QString(), dir});
    return next().toString();
}

// Expects a QTreeView inside the picker whose model is a QStandardItemModel.
void checkPickerSensors(QDialog *picker, const std::function<bool(const QString &)> &wanted)
{
    auto *tree = qobject_cast<QStandardItemModel *>(picker->findChild<QTreeView *>()->model());
    // Recurses depth-first from the invisible root, so sensors nested under group rows are
    // reached. It only ever checks items and never unchecks one that `wanted` rejects.
    const std::function<void(QStandardItem *)> visit = [&](QStandardItem *item) {
        if (item->isCheckable() && wanted(item->text()))
            item->setCheckState(Qt::Checked);
        for (int row = 0; row < item->rowCount(); ++row)
            visit(item->child(row));
    };
    visit(tree->invisibleRootItem());
}
