/*
 * Overrides only createEditor, returning no widget, so a view never opens an editor in place.
 */
#include "config/qsqlreadonlydelegate.h"

QSqlReadonlyDelegate::QSqlReadonlyDelegate(QObject *parent)
    : QSqlRelationalDelegate(parent)
{ }

QWidget *QSqlReadonlyDelegate::createEditor(QWidget *, const QStyleOptionViewItem &,
                                            const QModelIndex &) const
{
    return nullptr;
}
