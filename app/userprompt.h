#pragma once

#include <QMessageBox>
#include <QString>

class QDialog;
class QWidget;

// The one way a widget asks the operator something: message boxes, modal
// dialogs and small input boxes. The program uses QtUserPrompt; tests hand
// in a scripted prompt that records each request and answers it, so no
// modal loop ever blocks a headless run.
class UserPrompt
{
public:
    virtual ~UserPrompt() = default;

    virtual QMessageBox::StandardButton question(QWidget *parent, const QString &title,
                                                 const QString &text,
                                                 QMessageBox::StandardButtons buttons
                                                 = QMessageBox::Yes | QMessageBox::No,
                                                 QMessageBox::StandardButton defaultButton
                                                 = QMessageBox::NoButton)
            = 0;
    virtual QMessageBox::StandardButton warning(QWidget *parent, const QString &title,
                                                const QString &text,
                                                QMessageBox::StandardButtons buttons
                                                = QMessageBox::Ok,
                                                QMessageBox::StandardButton defaultButton
                                                = QMessageBox::NoButton)
            = 0;
    virtual QMessageBox::StandardButton information(QWidget *parent, const QString &title,
                                                    const QString &text,
                                                    QMessageBox::StandardButtons buttons
                                                    = QMessageBox::Ok,
                                                    QMessageBox::StandardButton defaultButton
                                                    = QMessageBox::NoButton)
            = 0;
    virtual QMessageBox::StandardButton critical(QWidget *parent, const QString &title,
                                                 const QString &text,
                                                 QMessageBox::StandardButtons buttons
                                                 = QMessageBox::Ok,
                                                 QMessageBox::StandardButton defaultButton
                                                 = QMessageBox::NoButton)
            = 0;
    // The program's About box: rich text with the program's own icon.
    virtual void about(QWidget *parent, const QString &title, const QString &text) = 0;
    // Runs a modal dialog; returns its result code (QDialog::Accepted or
    // QDialog::Rejected, or what the dialog's done() gave).
    virtual int exec(QDialog *dialog) = 0;
    // An integer from min to max; *ok tells whether the operator accepted.
    virtual int getInt(QWidget *parent, const QString &title, const QString &label, int value,
                       int min, int max, int step, bool *ok)
            = 0;
    // File names (the program's own dialogs, not the platform's); empty
    // when the operator cancels.
    virtual QString getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                                    const QString &filter)
            = 0;
    virtual QString getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                    const QString &filter)
            = 0;
    // A folder (the program's own dialog, not the platform's); empty when
    // the operator cancels.
    virtual QString getExistingDirectory(QWidget *parent, const QString &caption,
                                         const QString &dir)
            = 0;
};

// The operator's real boxes and dialogs.
class QtUserPrompt : public UserPrompt
{
public:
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
};
