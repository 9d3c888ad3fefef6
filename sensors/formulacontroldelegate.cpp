/*
 * Relational delegate that asks for confirmation before it writes a change from the watched
 * formula combo, then emits formulChanged. It creates its own QtUserPrompt when none is given.
 */
#include "formulacontroldelegate.h"

#include "app/userprompt.h"

#include <QComboBox>

FormulaControlDelegate::FormulaControlDelegate(QComboBox *formulaCombo, UserPrompt *prompt,
                                               QObject *parent)
    : QSqlRelationalDelegate(parent)
    , formulaCombo(formulaCombo)
    , prompt(prompt)
{
    // ownPrompt keeps the fallback alive as long as the delegate, so `prompt` is never null
    // afterwards.
    if (!this->prompt) {
        ownPrompt = std::make_unique<QtUserPrompt>();
        this->prompt = ownPrompt.get();
    }
}

FormulaControlDelegate::~FormulaControlDelegate() = default;

void FormulaControlDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                          const QModelIndex &index) const
{
    // Once the combo is destroyed, the QPointer reads null and every editor goes to the base
    // delegate.
    if (!formulaCombo || editor != formulaCombo) {
        QSqlRelationalDelegate::setModelData(editor, model, index);
        return;
    }
    // Any answer but Yes leaves the model unchanged and emits nothing.
    if (prompt->question(nullptr, tr("Question"), tr("You really want to change a formula?"),
                         QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    const int row = formulaCombo->currentIndex();
    if (row < 0)
        return;
    // The id is read from column 0 of the combo's model, not from its shown text.
    const int formulaId = formulaCombo->model()->index(row, 0).data().toInt();
    model->setData(index, formulaId, Qt::EditRole);
    // The const override emits: the signal is the delegate's own notice.
    emit const_cast<FormulaControlDelegate *>(this)->formulChanged(formulaId);
}
