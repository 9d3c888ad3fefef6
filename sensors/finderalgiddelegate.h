#pragma once

#include "textitemdelegate.h"
#include <QStringList>

// The peak-search algorithm of a sensor (`finderAlgId`), shown and chosen by
// name: ids 0 to 5. Ids 6 and 7 have no name here; they show as "None" and
// stay stored when the operator leaves the editor without a choice.
class FinderAlgIdDelegate : public TextItemDelegate
{
    Q_OBJECT

public:
    explicit FinderAlgIdDelegate(QObject *parent = nullptr);

    // The name the cell shows for a display value; "None" for an invalid
    // value or an id without a name.
    QString cellText(const QVariant &value) const override;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;

private:
    QStringList names; // index = algorithm id
};
