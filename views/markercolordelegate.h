#pragma once

#include <QItemDelegate>

// Editor of a marker's colour, which the model keeps as the cell's
// background: a colour dialog.
class MarkerColorDelegate : public QItemDelegate
{
    Q_OBJECT

public:
    explicit MarkerColorDelegate(QObject *parent = nullptr);
    ~MarkerColorDelegate() override;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
};
