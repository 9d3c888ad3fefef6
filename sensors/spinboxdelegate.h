#pragma once

#include "textitemdelegate.h"

// A number cell of the sensor editor: shows the value in general notation
// with `decimals` significant digits and edits it in a spin box with as many
// decimals over the whole range of a double.
class SpinBoxDelegate : public TextItemDelegate
{
    Q_OBJECT

public:
    explicit SpinBoxDelegate(int decimals, QObject *parent = nullptr);

    // What the cell shows for a display value: empty for a null or invalid
    // one.
    QString cellText(const QVariant &value) const override;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

private:
    int decimals;
};
