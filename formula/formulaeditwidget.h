#pragma once

#include <QModelIndex>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class FormulaDialog;
class QDockWidget;
class QSqlTableModel;
class UserPrompt;

namespace Ui {
class FormulaEditWidget;
}

// The formula catalogue panel of the sensor configurator: lists the shared
// formulas (table `formuls`) in a combo box, shows the chosen one's comment
// and body, and clears, adds, copies, edits and deletes formulas. Each write
// of a formula is one transaction with its coefficient and variable names;
// the written formula is then attached to the current sensor. The host docks
// the panel inside a splitter, so the dock is the panel's grandparent.
// GUI thread only; every query runs on the default database connection.
// Every box and the formula dialog go through the UserPrompt.
class FormulaEditWidget : public QWidget
{
    Q_OBJECT

public:
    // `model` (the formula table, not owned) is also the combo's model.
    // `prompt` stays the caller's; without one the operator is asked through
    // real boxes.
    explicit FormulaEditWidget(QSqlTableModel *model, QWidget *parent = nullptr,
                               UserPrompt *prompt = nullptr);
    ~FormulaEditWidget() override;

    // The formula combo; row i of its model is row i of `formuls`, with
    // `idformula` in column 0.
    QWidget *formulComboBox() const;

signals:
    void logMessage(const QString &msg);
    void errorMessage(const QString &msg);
    // The current sensor's formula changed: the new id, 0 when it was
    // removed, -1 when changeFormula found none.
    void formulChanged(int formulaId);
    // The text or the names of formula `formulaId` changed.
    void formulEdited(int formulaId);
    // The host's sensor table should be read again.
    void reselect();

public slots:
    void setSensorId(int id, const QString &name);
    // Shows or hides the dock holding the panel; nothing without one.
    void setVisibleDock(bool visible);
    // Chooses the first formula whose name begins with `formula` in any
    // letter case and announces it as the current sensor's formula.
    void changeFormula(const QString &formula);
    // Reads the formula table again.
    void doSelect();
    void onNewFormula();
    void onCopyFormula();
    void onEditFormula();
    void onDeleteFormula();
    void onClearFormula();
    void onFormulaChanged(const QModelIndex &current, const QModelIndex &previous);
    void onClearFocus();

private:
    struct FormulaRecord
    {
        int id = 0;
        QString name;
        QString body;
        QString original;
        QString comment;
    };

    // The current sensor's formula, read from the database (id 0: none).
    FormulaRecord sensorFormula();
    // The formula chosen in the combo (id 0: none).
    FormulaRecord chosenFormula() const;
    // Runs the dialog; the accepted dialog, or null.
    std::unique_ptr<FormulaDialog> runDialog(const FormulaRecord &prefill);
    void writeNew(const FormulaDialog &dialog);
    // Runs `write` in one transaction on `db`: committed when it returns
    // true, rolled back otherwise. True when committed.
    bool inTransaction(const std::function<bool()> &write);
    // The new row's id, or 0 (logged).
    int insertFormula(const FormulaDialog &dialog);
    bool updateFormula(int formulaId, const FormulaDialog &dialog);
    struct NameTable;
    // Makes the name rows of the formula match the dialog's header. Rows of
    // names that stay keep their ids, so the values and dependencies that
    // hang on them by the schema's cascades survive an edit.
    bool writeNames(int formulaId, const FormulaDialog &dialog);
    bool syncNames(const NameTable &table, int formulaId, const QStringList &names);
    // Asks `question` (untranslated; %n: the sensors of all versions on the
    // formula). False on No or when the sensors cannot be counted.
    bool confirmForUsers(int formulaId, const QString &title, const char *question);
    void setFormulaForSensor(int formulaId, int sensorId);
    // Re-reads the table, chooses the written formula in the combo and
    // attaches it to the current sensor.
    void afterWrite(int formulaId, bool edited);
    // Chooses formula `formulaId` in the combo and shows it; none when the
    // table has no such row.
    void chooseFormula(int formulaId);
    void showFormula(const QString &comment, const QString &body);
    QDockWidget *hostDock() const;
    void reportFailure(const QString &errorText);

    std::unique_ptr<Ui::FormulaEditWidget> ui;
    std::unique_ptr<UserPrompt> ownPrompt;
    UserPrompt *prompt = nullptr;
    QSqlDatabase db;
    QSqlTableModel *model = nullptr;
    QString sensorName;
    int sensorId = -1;
};
