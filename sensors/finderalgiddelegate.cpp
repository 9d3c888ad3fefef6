/*
 * Delegate that shows a stored peak-search algorithm id as the name at that position in `names`,
 * and edits it with a combo of those names. The chosen position is written back as the id only
 * when something is chosen.
 */
#include "finderalgiddelegate.h"

#include <QComboBox>

FinderAlgIdDelegate::FinderAlgIdDelegate(QObject *parent)
    : TextItemDelegate(parent)
    , names{tr("None"), tr("VarnexFBG"), tr("FBG"), tr("FBG_LOG"), tr("MMFBG2.7"), tr("DDVO")}
{ }

QString FinderAlgIdDelegate::cellText(const QVariant &value) const
{
    const int id = value.toInt();
    // Example: id 7 and an invalid value both show as "None".
    return value.isValid() && id >= 0 && id < names.size() ? names.at(id) : names.first();
}

QWidget *FinderAlgIdDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                           const QModelIndex &) const
{
    auto *editor = new QComboBox(parent);
    editor->addItems(names);
    return editor;
}

void FinderAlgIdDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // An id above the names selects nothing.
    const int id = index.data(Qt::DisplayRole).toInt();
    auto *combo = static_cast<QComboBox *>(editor);
    // A negative id selects "None". An id of 6 or more selects nothing, so setModelData leaves it
    // stored.
    combo->setCurrentIndex(id < 0 ? 0 : (id < combo->count() ? id : -1));
}

void FinderAlgIdDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                       const QModelIndex &index) const
{
    const int chosen = static_cast<QComboBox *>(editor)->currentIndex();
    // No current item means no choice, and the cell keeps its value.
    if (chosen < 0)
        return;
    model->setData(index, chosen, Qt::EditRole);
}
