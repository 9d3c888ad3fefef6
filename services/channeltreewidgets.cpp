/*
 * Puts each picker model into a QTreeView inside a plain widget; the constructors create the view
 * and the model as children of the widget. buildTree relays the model's messages, lays out the
 * view, runs the model's load, and only then attaches the model to the view. getCheckedIds reads
 * straight from the model.
 */
#include "services/channeltreewidgets.h"

#include "services/channeltreemodels.h"

#include <QHBoxLayout>
#include <QTreeView>

namespace {

// Relays the model's messages, lays the view out and shows the model once
// `load` has filled it.
template<typename Widget, typename Model, typename Load>
void buildTree(Widget *widget, QTreeView *view, Model *model, Load load)
{
    QObject::connect(model, &Model::errorMessage, widget, &Widget::errorMessage);
    QObject::connect(model, &Model::logMessage, widget, &Widget::logMessage);
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *layout = new QHBoxLayout(widget);
    // The relays are connected before the load, so query failures during it already reach the
    // widget's signals. The view gets the model only after it is full.
    layout->addWidget(view);
    (model->*load)();
    view->setModel(model);
    view->setAllColumnsShowFocus(true);
}

} // namespace

IntChannelTreeWidget::IntChannelTreeWidget(int version, QWidget *parent)
    : QWidget(parent)
    , treeView(new QTreeView(this))
    , model(new IntChannelTreeModel(version, this))
{
    buildTree(this, treeView, model, &IntChannelTreeModel::loadIntChannels);
}

QVector<int> IntChannelTreeWidget::getCheckedIds() const
{
    return model->getCheckedIds();
}

SwChannelTreeWidget::SwChannelTreeWidget(int version, QWidget *parent)
    : QWidget(parent)
    , treeView(new QTreeView(this))
    , model(new SwChannelTreeModel(version, this))
{
    buildTree(this, treeView, model, &SwChannelTreeModel::loadSwChannels);
}

QVector<int> SwChannelTreeWidget::getCheckedIds() const
{
    return model->getCheckedIds();
}
