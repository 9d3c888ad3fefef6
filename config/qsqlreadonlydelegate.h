#pragma once

#include <QModelIndex>
// Qt declares its relational delegate only in a build that links Qt Widgets,
// whose CMake target defines QT_WIDGETS_LIB; so does every target that
// includes this header.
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
