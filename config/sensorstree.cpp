/*
 * Wraps a SensorsTreeModel in a tree view that fills the widget and forwards the model's messages
 * as its own. selectedSensor and checkedSensors turn the view's current index and the model's
 * check marks into sensor ids.
 */
#include "config/sensorstree.h"

#include "config/sensorstreemodel.h"

#include <QHBoxLayout>
#include <QTreeView>

SensorsTree::SensorsTree(int version, QWidget *parent, bool checkable)
    : QWidget(parent)
    , treeView(new QTreeView(this))
    , model(new SensorsTreeModel(version, this, checkable))
{
    // Connected before load() so that a query failure during the first load already reaches the
    // widget's listeners.
    connect(model, &SensorsTreeModel::errorMessage, this, &SensorsTree::errorMessage);
    connect(model, &SensorsTreeModel::logMessage, this, &SensorsTree::logMessage);
    treeView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(treeView);
    model->load();
    treeView->setModel(model);
    treeView->setAllColumnsShowFocus(true);
}

SensorsTree::~SensorsTree() = default;

int SensorsTree::selectedSensor() const
{
    const QModelIndex current = treeView->currentIndex();
    if (!current.isValid())
        return 0;
    const QStandardItem *item = model->itemFromIndex(current);
    if (!item || !isSensorItemType(item->type()))
        return 0;
    // InterroSensorItem derives from SensorItem, so this cast holds for both sensor types.
    return static_cast<const SensorItem *>(item)->id;
}

void SensorsTree::setCheckable(bool checkable)
{
    model->setCheckable(checkable);
    // The model's flag only affects items built later, so the tree is emptied and rebuilt.
    model->clear();
    model->load();
}

QVector<int> SensorsTree::checkedSensors() const
{
    return model->isCheckable() ? model->getCheckabledIds() : QVector<int>();
}
