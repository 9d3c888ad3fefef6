/*
 * Runs the formula catalogue panel. The combo box shows rows of the shared QSqlTableModel, and the
 * panel's own queries run on `db`. A write goes runDialog, then writeNew or the edit path, then
 * inTransaction, then afterWrite. afterWrite re-reads the model, chooses the written row, attaches
 * it to `sensorId` and emits the signals. `sensorId`, set by setSensorId, is the sensor that
 * sensorFormula, onClearFormula and afterWrite act on. Database failures are never thrown: each is
 * sent out as logMessage with the " [Formula Edit]" tag, and the step that failed reports false or
 * 0 so the caller stops.
 */
#include "formula/formulaeditwidget.h"

#include "app/userprompt.h"
#include "formula/formuladialog.h"

#include "ui_formulaeditwidget.h"

#include <QAbstractItemView>
#include <QDockWidget>
#include <QItemSelectionModel>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QToolButton>
#include <QVector>

#include <functional>

namespace {

// Appended to database error texts so the log shows which panel failed.
const QString formulaEditTag = QStringLiteral(" [Formula Edit]");

} // namespace

// A table of the names of a formula's header and the texts of its failures.
struct FormulaEditWidget::NameTable
{
    QString table;
    // The name of the table's id column. syncNames pastes it into its SELECT, ORDER BY and DELETE
    // texts.
    QString key;
    QString notDeleted;
    QString notCreated;
};

FormulaEditWidget::FormulaEditWidget(QSqlTableModel *formulaModel, QWidget *parent,
                                     UserPrompt *userPrompt)
    : QWidget(parent)
    , ui(std::make_unique<Ui::FormulaEditWidget>())
    , prompt(userPrompt)
    , db(QSqlDatabase::database())
    , model(formulaModel)
{
    if (!prompt) {
        ownPrompt = std::make_unique<QtUserPrompt>();
        prompt = ownPrompt.get();
    }
    ui->setupUi(this);

    QComboBox *combo = ui->comboBoxSensorFormula;
    combo->setModel(model);
    combo->setModelColumn(model->fieldIndex(QStringLiteral("name")));
    connect(combo->view()->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &FormulaEditWidget::onFormulaChanged);
    connect(ui->toolButtonClear, &QToolButton::clicked, this, &FormulaEditWidget::onClearFormula);
    connect(ui->toolButtonAdd, &QToolButton::clicked, this, &FormulaEditWidget::onNewFormula);
    connect(ui->toolButtonCopy, &QToolButton::clicked, this, &FormulaEditWidget::onCopyFormula);
    connect(ui->toolButtonEdit, &QToolButton::clicked, this, &FormulaEditWidget::onEditFormula);
    connect(ui->toolButtonDel, &QToolButton::clicked, this, &FormulaEditWidget::onDeleteFormula);
    connect(combo, QOverload<int>::of(&QComboBox::activated), this,
            &FormulaEditWidget::onClearFocus);
    // Starts with no formula chosen until a sensor or a formula is set.
    combo->setCurrentIndex(-1);
}

FormulaEditWidget::~FormulaEditWidget() = default;

QWidget *FormulaEditWidget::formulComboBox() const
{
    return ui->comboBoxSensorFormula;
}

void FormulaEditWidget::setSensorId(int id, const QString &name)
{
    sensorId = id;
    sensorName = name;
    if (QDockWidget *dock = hostDock())
        dock->setWindowTitle(tr("Formula of [Sensor: %1]").arg(name));
    // An id below 1 means no sensor: the combo and the fields are cleared. For a real sensor, the
    // comment and body come from a database join, not from the combo.
    if (id >= 1) {
        const FormulaRecord formula = sensorFormula();
        showFormula(formula.comment, formula.body);
    } else {
        ui->comboBoxSensorFormula->setCurrentIndex(-1);
        showFormula(QString(), QString());
    }
}

void FormulaEditWidget::setVisibleDock(bool visible)
{
    if (QDockWidget *dock = hostDock())
        dock->setVisible(visible);
}

void FormulaEditWidget::changeFormula(const QString &formula)
{
    QModelIndexList found;
    if (!formula.isEmpty()) {
        // Column 1 holds the name; the match ignores letter case.
        found = model->match(model->index(0, 1), Qt::DisplayRole, formula, 1,
                             Qt::MatchStartsWith | Qt::MatchWrap);
    }
    if (found.isEmpty()) {
        ui->comboBoxSensorFormula->setCurrentIndex(-1);
        showFormula(QString(), QString());
        // -1 tells listeners that no formula matched, which is distinct from 0, the value for a
        // removed formula.
        emit formulChanged(-1);
        return;
    }
    const int row = found.first().row();
    ui->comboBoxSensorFormula->setCurrentIndex(row);
    const QSqlRecord record = model->record(row);
    showFormula(record.value(QStringLiteral("comments")).toString(),
                record.value(QStringLiteral("formula")).toString());
    emit formulChanged(record.value(QStringLiteral("idformula")).toInt());
}

void FormulaEditWidget::doSelect()
{
    // fetchMore is repeated until the model holds every row, because chooseFormula and
    // changeFormula search only the rows already fetched.
    model->select();
    while (model->canFetchMore())
        model->fetchMore();
}

void FormulaEditWidget::onNewFormula()
{
    if (const std::unique_ptr<FormulaDialog> dialog = runDialog(FormulaRecord()))
        writeNew(*dialog);
}

void FormulaEditWidget::onCopyFormula()
{
    FormulaRecord copy;
    // Only the text of the current sensor's formula is copied. The name and comment start empty,
    // so the dialog's name check makes the operator give the copy a name.
    copy.original = sensorFormula().original;
    if (const std::unique_ptr<FormulaDialog> dialog = runDialog(copy))
        writeNew(*dialog);
}

void FormulaEditWidget::onEditFormula()
{
    const FormulaRecord chosen = chosenFormula();
    if (chosen.id < 1) {
        prompt->information(this, tr("Formula"), tr("Choose the formula to edit."));
        return;
    }
    // The dialog runs before the confirmation. Cancelling either one writes nothing.
    const std::unique_ptr<FormulaDialog> dialog = runDialog(chosen);
    if (!dialog
        || !confirmForUsers(chosen.id, tr("Question"),
                            QT_TR_N_NOOP("%n sensor(s) of all configuration versions use this "
                                         "formula. These changes can affect other sensors. Do "
                                         "You really want to change formula?"))) {
        return;
    }
    // The row update and the name sync commit together. If the name sync fails, the text update is
    // rolled back as well.
    const bool written = inTransaction([this, &chosen, &dialog] {
        return updateFormula(chosen.id, *dialog) && writeNames(chosen.id, *dialog);
    });
    if (written)
        afterWrite(chosen.id, true);
}

void FormulaEditWidget::onDeleteFormula()
{
    const FormulaRecord chosen = chosenFormula();
    if (chosen.id < 1) {
        prompt->information(this, tr("Formula"), tr("Choose the formula to delete."));
        return;
    }
    if (!confirmForUsers(chosen.id, tr("Deleting"),
                         QT_TR_N_NOOP("%n sensor(s) of all configuration versions use this "
                                      "formula; they lose it with its coefficient values and "
                                      "dependencies. Do You want to remove this formula?"))) {
        return;
    }

    // The schema's cascades remove the names with every user's coefficient
    // and dependency rows and leave every user without a formula; a current
    // sensor on another formula keeps it.
    const int kept = sensorFormula().id;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("DELETE FROM formuls WHERE idformula = :id"));
    query.bindValue(QStringLiteral(":id"), chosen.id);
    if (!query.exec()) {
        reportFailure(query.lastError().text());
        return;
    }
    doSelect();
    if (kept == chosen.id) {
        // The current sensor lost its formula with the row, so the panel shows none and announces
        // 0.
        chooseFormula(0);
        emit formulChanged(0);
    } else {
        chooseFormula(kept);
    }
    emit reselect();
}

void FormulaEditWidget::onClearFormula()
{
    const QMessageBox::StandardButton answer = prompt->question(
            this, tr("Cleaning"), tr("Do You want to clear a formula for this sensor?"));
    // Any answer other than No clears the formula.
    if (answer == QMessageBox::No)
        return;
    setFormulaForSensor(0, sensorId);
    emit formulChanged(0);
    emit reselect();
}

void FormulaEditWidget::onFormulaChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // Repeated or invalid indexes are skipped. Browsing only changes what is shown; nothing is
    // attached to the sensor here.
    if (!current.isValid() || current == previous)
        return;
    const QSqlRecord record = model->record(current.row());
    if (record.value(QStringLiteral("idformula")).toInt() < 1) {
        showFormula(QString(), QString());
        return;
    }
    showFormula(record.value(QStringLiteral("comments")).toString(),
                record.value(QStringLiteral("formula")).toString());
}

void FormulaEditWidget::onClearFocus()
{
    ui->comboBoxSensorFormula->clearFocus();
}

FormulaEditWidget::FormulaRecord FormulaEditWidget::sensorFormula()
{
    FormulaRecord formula;
    QSqlQuery query(db);
    query.prepare(QStringLiteral(
            "SELECT a.idformula, a.name, a.formula, a.original, a.comments FROM formuls a, "
            "sensors b WHERE a.idformula = b.fk_formula AND b.idsensor = :id"));
    query.bindValue(QStringLiteral(":id"), sensorId);
    if (!query.exec()) {
        reportFailure(query.lastError().text());
        return formula;
    }
    // No row means the sensor has no formula, and the record keeps id 0. A failed query gives the
    // same empty record after logging.
    if (query.next()) {
        formula.id = query.value(0).toInt();
        formula.name = query.value(1).toString();
        formula.body = query.value(2).toString();
        formula.original = query.value(3).toString();
        formula.comment = query.value(4).toString();
    }
    return formula;
}

FormulaEditWidget::FormulaRecord FormulaEditWidget::chosenFormula() const
{
    FormulaRecord formula;
    // The combo's index is used directly as the model row, since the model is the combo's model.
    const int row = ui->comboBoxSensorFormula->currentIndex();
    if (row < 0)
        return formula;
    const QSqlRecord record = model->record(row);
    formula.id = record.value(QStringLiteral("idformula")).toInt();
    formula.name = record.value(QStringLiteral("name")).toString();
    formula.body = record.value(QStringLiteral("formula")).toString();
    formula.original = record.value(QStringLiteral("original")).toString();
    formula.comment = record.value(QStringLiteral("comments")).toString();
    return formula;
}

std::unique_ptr<FormulaDialog> FormulaEditWidget::runDialog(const FormulaRecord &prefill)
{
    // The dialog has no parent and runs through prompt->exec, so a replacement prompt decides how
    // it is shown. It is returned after closing so the caller can read its results; the unique_ptr
    // then deletes it.
    auto dialog = std::make_unique<FormulaDialog>(nullptr, prompt);
    dialog->setName(prefill.name);
    dialog->setComment(prefill.comment);
    dialog->setOriginal(prefill.original);
    if (prompt->exec(dialog.get()) != QDialog::Accepted)
        return nullptr;
    return dialog;
}

void FormulaEditWidget::writeNew(const FormulaDialog &dialog)
{
    int formulaId = 0;
    // A failed insert leaves formulaId at 0, so the names are not written and the transaction is
    // rolled back.
    const bool written = inTransaction([this, &dialog, &formulaId] {
        formulaId = insertFormula(dialog);
        return formulaId > 0 && writeNames(formulaId, dialog);
    });
    if (written)
        afterWrite(formulaId, false);
}

bool FormulaEditWidget::inTransaction(const std::function<bool()> &write)
{
    if (!db.transaction()) {
        reportFailure(db.lastError().text());
        return false;
    }
    if (!write()) {
        db.rollback();
        return false;
    }
    // A failed commit is logged and rolled back, so the caller sees false and runs no afterWrite.
    if (!db.commit()) {
        reportFailure(db.lastError().text());
        db.rollback();
        return false;
    }
    return true;
}

int FormulaEditWidget::insertFormula(const FormulaDialog &dialog)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT INTO formuls (name, formula, coefficients, variables, "
                                 "original, comments) VALUES (?, ?, ?, ?, ?, ?)"));
    // The values are bound in the order of the column list above.
    for (const QString &value : {dialog.name(), dialog.body(), dialog.coefficients(),
                                 dialog.variables(), dialog.original(), dialog.comment()})
        query.addBindValue(value);
    if (!query.exec()) {
        reportFailure(query.lastError().text());
        return 0;
    }
    // last_insert_rowid runs on the same connection inside the open transaction, so it gives the
    // id of the row just inserted.
    if (!query.exec(QStringLiteral("SELECT last_insert_rowid()"))) {
        emit logMessage(query.lastError().text() + formulaEditTag + QLatin1Char('.'));
        return 0;
    }
    // A query with no result row and a null value are treated alike: no id, logged, 0.
    const QVariant id = query.next() ? query.value(0) : QVariant();
    if (id.isNull()) {
        emit logMessage(tr("Formula was not created [Formula Edit]"));
        return 0;
    }
    return id.toInt();
}

bool FormulaEditWidget::updateFormula(int formulaId, const FormulaDialog &dialog)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral(
            "UPDATE formuls SET name = :nam, formula = :form, coefficients = :coef, "
            "variables = :var, original = :org, comments = :com WHERE idformula = :id"));
    query.bindValue(QStringLiteral(":nam"), dialog.name());
    query.bindValue(QStringLiteral(":form"), dialog.body());
    query.bindValue(QStringLiteral(":coef"), dialog.coefficients());
    query.bindValue(QStringLiteral(":var"), dialog.variables());
    query.bindValue(QStringLiteral(":org"), dialog.original());
    query.bindValue(QStringLiteral(":com"), dialog.comment());
    query.bindValue(QStringLiteral(":id"), formulaId);
    if (!query.exec()) {
        reportFailure(query.lastError().text());
        return false;
    }
    return true;
}

bool FormulaEditWidget::writeNames(int formulaId, const FormulaDialog &dialog)
{
    const NameTable coefficients{QStringLiteral("coeffnames"), QStringLiteral("idcoeffname"),
                                 tr("Formula Coefficients were not deleted [Formula Edit]"),
                                 tr("Formula Coefficients were not created [Formula Edit]")};
    const NameTable variables{QStringLiteral("varnames"), QStringLiteral("idvarname"),
                              tr("Formula Variables were not deleted [Formula Edit]"),
                              tr("Formula Variables were not created [Formula Edit]")};
    // Coefficients are synced before variables. The first failure stops the sync, and the caller's
    // transaction is rolled back.
    return syncNames(coefficients, formulaId, dialog.coefficientList())
            && syncNames(variables, formulaId, dialog.variableList());
}

bool FormulaEditWidget::syncNames(const NameTable &names, int formulaId, const QStringList &header)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT %1, name FROM %2 WHERE fk_formula = :id ORDER BY %1")
                          .arg(names.key, names.table));
    query.bindValue(QStringLiteral(":id"), formulaId);
    if (!query.exec()) {
        reportFailure(query.lastError().text());
        emit logMessage(names.notDeleted);
        return false;
    }
    // A name given twice in the header has two rows: match row by row.
    QStringList added = header;
    QVector<int> removed;
    while (query.next()) {
        if (!added.removeOne(query.value(1).toString()))
            removed << query.value(0).toInt();
    }
    // Releases the result set before the same query object is prepared again.
    query.finish();

    query.prepare(QStringLiteral("DELETE FROM %1 WHERE %2 = :id").arg(names.table, names.key));
    // Deletes run before inserts. Each reuses one prepared statement with the id bound again.
    for (const int row : qAsConst(removed)) {
        query.bindValue(QStringLiteral(":id"), row);
        if (!query.exec()) {
            reportFailure(query.lastError().text());
            emit logMessage(names.notDeleted);
            return false;
        }
    }
    query.prepare(
            QStringLiteral("INSERT INTO %1 (name, fk_formula) VALUES (?, ?)").arg(names.table));
    // addBindValue fills the positional placeholders again on each pass, with name first and then
    // formula id.
    for (const QString &name : qAsConst(added)) {
        query.addBindValue(name);
        query.addBindValue(formulaId);
        if (!query.exec()) {
            reportFailure(query.lastError().text());
            emit logMessage(names.notCreated);
            return false;
        }
    }
    return true;
}

bool FormulaEditWidget::confirmForUsers(int formulaId, const QString &title, const char *question)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT count(*) FROM sensors WHERE fk_formula = :id"));
    query.bindValue(QStringLiteral(":id"), formulaId);
    // A failed count is logged and taken as No, so nothing is changed.
    if (!query.exec() || !query.next()) {
        reportFailure(query.lastError().text());
        return false;
    }
    const int users = query.value(0).toInt();
    // Passing `users` as the count lets tr pick the plural form and fill %n. Any answer other than
    // No counts as yes.
    return prompt->question(this, title, tr(question, nullptr, users)) != QMessageBox::No;
}

void FormulaEditWidget::setFormulaForSensor(int formulaId, int sensor)
{
    QSqlQuery query(db);
    // Id 0 is written as NULL, which detaches the formula, instead of a link to a row 0.
    if (formulaId == 0) {
        query.prepare(QStringLiteral("UPDATE sensors SET fk_formula = NULL WHERE idsensor = :id"));
    } else {
        query.prepare(QStringLiteral("UPDATE sensors SET fk_formula = :frm WHERE idsensor = :id"));
        query.bindValue(QStringLiteral(":frm"), formulaId);
    }
    query.bindValue(QStringLiteral(":id"), sensor);
    // A failure is only logged; callers go on to emit their signals anyway.
    if (!query.exec())
        reportFailure(query.lastError().text());
}

void FormulaEditWidget::afterWrite(int formulaId, bool edited)
{
    // The table is re-read first, so that a newly inserted row is in the model before
    // chooseFormula searches for it.
    doSelect();
    chooseFormula(formulaId);
    setFormulaForSensor(formulaId, sensorId);
    emit formulChanged(formulaId);
    if (edited)
        emit formulEdited(formulaId);
    emit reselect();
}

void FormulaEditWidget::chooseFormula(int formulaId)
{
    // An id below 1 skips the search, and the combo and fields are cleared.
    for (int row = 0; formulaId >= 1 && row < model->rowCount(); ++row) {
        const QSqlRecord record = model->record(row);
        if (record.value(QStringLiteral("idformula")).toInt() == formulaId) {
            ui->comboBoxSensorFormula->setCurrentIndex(row);
            showFormula(record.value(QStringLiteral("comments")).toString(),
                        record.value(QStringLiteral("formula")).toString());
            return;
        }
    }
    ui->comboBoxSensorFormula->setCurrentIndex(-1);
    showFormula(QString(), QString());
}

void FormulaEditWidget::showFormula(const QString &comment, const QString &body)
{
    ui->lineEditComment->setText(comment);
    ui->textEditFormula->setPlainText(body);
}

QDockWidget *FormulaEditWidget::hostDock() const
{
    QWidget *holder = parentWidget();
    // The panel sits in a splitter inside the dock, so the dock is the grandparent. A grandparent
    // that is not a QDockWidget gives null.
    return holder ? qobject_cast<QDockWidget *>(holder->parentWidget()) : nullptr;
}

void FormulaEditWidget::reportFailure(const QString &errorText)
{
    emit logMessage(errorText + formulaEditTag);
}
