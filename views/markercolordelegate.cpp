/*
 * Edits a marker's colour with a QColorDialog used as the cell editor, reading and writing the
 * colour through the background role, where the marker model keeps it.
 */
#include "views/markercolordelegate.h"

#include <QColorDialog>

MarkerColorDelegate::MarkerColorDelegate(QObject *parent)
    : QItemDelegate(parent)
{ }

MarkerColorDelegate::~MarkerColorDelegate() = default;

QWidget *MarkerColorDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                           const QModelIndex &) const
{
    return new QColorDialog(parent);
}

void MarkerColorDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // Starts the dialog on the colour the model returns for the cell's background.
    static_cast<QColorDialog *>(editor)->setCurrentColor(
            index.data(Qt::BackgroundRole).value<QColor>());
}

void MarkerColorDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                       const QModelIndex &index) const
{
    // Written under BackgroundRole, since the model takes no colour under EditRole.
    model->setData(index, static_cast<QColorDialog *>(editor)->currentColor(), Qt::BackgroundRole);
}
