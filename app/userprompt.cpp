/*
 * Gives the operator Qt's own modal boxes and dialogs. Each method passes its arguments straight
 * to the matching static call of QMessageBox, QInputDialog or QFileDialog, or to the dialog's
 * exec(), and returns that call's result unchanged. Every call blocks in a nested event loop until
 * the operator closes the box. The file and folder pickers also pass DontUseNativeDialog, so Qt's
 * widget dialog is shown instead of the platform's.
 */
#include "app/userprompt.h"

#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>

QMessageBox::StandardButton QtUserPrompt::question(QWidget *parent, const QString &title,
                                                   const QString &text,
                                                   QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton defaultButton)
{
    return QMessageBox::question(parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton QtUserPrompt::warning(QWidget *parent, const QString &title,
                                                  const QString &text,
                                                  QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton defaultButton)
{
    return QMessageBox::warning(parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton QtUserPrompt::information(QWidget *parent, const QString &title,
                                                      const QString &text,
                                                      QMessageBox::StandardButtons buttons,
                                                      QMessageBox::StandardButton defaultButton)
{
    return QMessageBox::information(parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton QtUserPrompt::critical(QWidget *parent, const QString &title,
                                                   const QString &text,
                                                   QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton defaultButton)
{
    return QMessageBox::critical(parent, title, text, buttons, defaultButton);
}

void QtUserPrompt::about(QWidget *parent, const QString &title, const QString &text)
{
    // QMessageBox::about takes no buttons and returns nothing, so the caller learns nothing beyond
    // the box having been closed.
    QMessageBox::about(parent, title, text);
}

int QtUserPrompt::exec(QDialog *dialog)
{
    // Runs the dialog's own event loop until it closes; a rejected or closed dialog gives
    // QDialog::Rejected.
    return dialog->exec();
}

int QtUserPrompt::getInt(QWidget *parent, const QString &title, const QString &label, int value,
                         int min, int max, int step, bool *ok)
{
    // When the operator cancels, *ok becomes false and Qt returns the initial value rather than an
    // entered one, so callers must test ok.
    return QInputDialog::getInt(parent, title, label, value, min, max, step, ok);
}

QString QtUserPrompt::getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                                      const QString &filter)
{
    // The nullptr means the filter the operator picked is not reported back; only the path is
    // returned.
    return QFileDialog::getOpenFileName(parent, caption, dir, filter, nullptr,
                                        QFileDialog::DontUseNativeDialog);
}

QString QtUserPrompt::getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                      const QString &filter)
{
    return QFileDialog::getSaveFileName(parent, caption, dir, filter, nullptr,
                                        QFileDialog::DontUseNativeDialog);
}

QString QtUserPrompt::getExistingDirectory(QWidget *parent, const QString &caption,
                                           const QString &dir)
{
    // ShowDirsOnly keeps files out of the listing, so only folders can be picked.
    return QFileDialog::getExistingDirectory(
            parent, caption, dir, QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
}
