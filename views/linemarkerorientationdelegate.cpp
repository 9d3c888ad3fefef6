/*
 * Edits a marker's orientation with a two-entry combo box whose position is the stored value:
 * entry 0 is Horizontal, entry 1 is Vertical.
 */
#include "views/linemarkerorientationdelegate.h"

#include <QComboBox>

LineMarkerOrientationDelegate::LineMarkerOrientationDelegate(QObject *parent)
    : QItemDelegate(parent)
{ }

LineMarkerOrientationDelegate::~LineMarkerOrientationDelegate() = default;

QWidget *LineMarkerOrientationDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                                     const QModelIndex &) const
{
    auto *editor = new QComboBox(parent);
    editor->addItems({tr("Horizontal"), tr("Vertical")});
    return editor;
}

void LineMarkerOrientationDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *combo = static_cast<QComboBox *>(editor);
    // The model's edit text is the translated name, matched against the same translated entries;
    // text that matches neither selects Horizontal.
    const int found = combo->findText(index.data(Qt::EditRole).toString(), Qt::MatchExactly);
    combo->setCurrentIndex(found < 0 ? 0 : found);
}

void LineMarkerOrientationDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                                 const QModelIndex &index) const
{
    // Writes an int rather than text, which the model stores straight into the marker's
    // orientation.
    const int vertical = static_cast<QComboBox *>(editor)->currentIndex() == 1 ? 1 : 0;
    model->setData(index, vertical, Qt::EditRole);
}
