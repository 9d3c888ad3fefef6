/*
 * Shows an integer column as the texts "Yes" or "No" and edits it in a combo box holding these two
 * texts, "Yes" at index 0. The cell text decides which item the editor opens on, and the chosen
 * item's text decides whether 1 or 0 is written back. Picking an item fires emitCommitData(),
 * which commits the editor straight away.
 */
#include "stringbooldelegate.h"

#include <QComboBox>

StringBoolDelegate::StringBoolDelegate(QObject *parent)
    : TextItemDelegate(parent)
    , trueText(tr("Yes"))
    , falseText(tr("No"))
{ }

QString StringBoolDelegate::cellText(const QVariant &value) const
{
    // An invalid value, 0, 2 or a text that does not convert to 1 all show as "No".
    return value.isValid() && value.toInt() == 1 ? trueText : falseText;
}

QWidget *StringBoolDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                          const QModelIndex &) const
{
    auto *editor = new QComboBox(parent);
    editor->addItems({trueText, falseText});
    // activated fires only on a user pick, so the setCurrentIndex call in setEditorData does not
    // commit.
    connect(editor, QOverload<int>::of(&QComboBox::activated), this,
            &StringBoolDelegate::emitCommitData);
    return editor;
}

void StringBoolDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *combo = static_cast<QComboBox *>(editor);
    const QString text = cellText(index.data(Qt::DisplayRole));
    // findText returning -1 would select index 0, which is "Yes".
    combo->setCurrentIndex(
            qMax(0, combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive)));
}

void StringBoolDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                      const QModelIndex &index) const
{
    // Compares texts, not indexes; any text other than "Yes" stores 0.
    const bool yes = static_cast<QComboBox *>(editor)->currentText() == trueText;
    model->setData(index, yes ? 1 : 0, Qt::EditRole);
}

void StringBoolDelegate::emitCommitData()
{
    // The editor is found through sender(), so this works only when it is run as the slot
    // connected to the combo box's signal.
    emit commitData(qobject_cast<QWidget *>(sender()));
}
