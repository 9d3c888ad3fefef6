#pragma once

#include "textitemdelegate.h"

// A yes/no column stored as an integer (1 yes, anything else no). Picking an
// item in the editor writes it at once, without leaving the cell.
class StringBoolDelegate : public TextItemDelegate
{
    Q_OBJECT

public:
    explicit StringBoolDelegate(QObject *parent = nullptr);

    QString cellText(const QVariant &value) const override;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;

public slots:
    void emitCommitData();

private:
    QString trueText;
    QString falseText;
};
