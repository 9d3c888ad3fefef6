#pragma once

#include <QVector>
#include <QWidget>

class IntChannelTreeModel;
class QTreeView;
class SwChannelTreeModel;

// A tree view over the loaded interrogator-channel picker model of one
// configuration version. GUI thread only.
class IntChannelTreeWidget : public QWidget
{
    Q_OBJECT

public:
    IntChannelTreeWidget(int version, QWidget *parent);

    QVector<int> getCheckedIds() const;

signals:
    void logMessage(const QString &message);
    void errorMessage(const QString &message);

private:
    QTreeView *treeView = nullptr; // child of this widget
    IntChannelTreeModel *model = nullptr; // child of this widget
};

// A tree view over the loaded switch-channel picker model of one
// configuration version. GUI thread only.
class SwChannelTreeWidget : public QWidget
{
    Q_OBJECT

public:
    SwChannelTreeWidget(int version, QWidget *parent);

    QVector<int> getCheckedIds() const;

signals:
    void logMessage(const QString &message);
    void errorMessage(const QString &message);

private:
    QTreeView *treeView = nullptr; // child of this widget
    SwChannelTreeModel *model = nullptr; // child of this widget
};
