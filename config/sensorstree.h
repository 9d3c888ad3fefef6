#pragma once

#include <QString>
#include <QVector>
#include <QWidget>

class QTreeView;
class SensorsTreeModel;

// The sensor tree of one configuration version in a tree view: tells which
// sensor is current and which sensors are checked. GUI thread only.
class SensorsTree : public QWidget
{
    Q_OBJECT

public:
    SensorsTree(int version, QWidget *parent, bool checkable);
    ~SensorsTree() override;

    // The current item's sensor id; 0 when the current item is no sensor.
    int selectedSensor() const;
    // Rebuilds the whole tree with or without check boxes.
    void setCheckable(bool checkable);
    // Checked sensor ids in tree order; empty when the tree is not checkable.
    QVector<int> checkedSensors() const;

signals:
    void logMessage(const QString &message);
    void errorMessage(const QString &message);

private:
    QTreeView *treeView = nullptr; // child of this widget
    SensorsTreeModel *model = nullptr; // child of this widget
};
