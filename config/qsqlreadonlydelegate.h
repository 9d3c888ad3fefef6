#pragma once

#include <QModelIndex>
// Qt declares its relational delegate only where QT_WIDGETS_LIB is defined,
// as the Qt Widgets CMake target does. This delegate is a widget class and
// needs Qt Widgets wherever it is used, so a unit built without that
// definition gets it here rather than an undeclared base class.
#ifndef QT_WIDGETS_LIB
#define QT_WIDGETS_LIB
#endif
#include <QSqlRelationalDelegate>
#include <QStyleOptionViewItem>

class QObject;
class QWidget;

// A relational delegate that opens no editor: the view column it is set on
// can be read but not edited in place, while a widget mapper that uses it
// still moves data between its widgets (relational combo boxes included)
// and the model.
class QSqlReadonlyDelegate : public QSqlRelationalDelegate
{
    Q_OBJECT

public:
    explicit QSqlReadonlyDelegate(QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
};
