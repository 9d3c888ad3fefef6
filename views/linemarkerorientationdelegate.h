#pragma once

#include <QItemDelegate>

// Editor of a marker's orientation: a combo box of "Horizontal" and
// "Vertical" that writes 0 or 1.
class LineMarkerOrientationDelegate : public QItemDelegate
{
    Q_OBJECT

public:
    explicit LineMarkerOrientationDelegate(QObject *parent = nullptr);
    ~LineMarkerOrientationDelegate() override;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
};
