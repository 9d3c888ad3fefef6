/*
 * Wraps a SensorsTree for one configuration version in a modal dialog. The tree sits first in the
 * layout, OK and Cancel close the dialog, and the tree's messages are forwarded as the dialog's
 * own. Both getters just read the tree's current and checked sensors.
 */
#include "config/thermoselectdialog.h"

#include "config/sensorstree.h"
#include "ui_thermoselectdialog.h"

ThermoSelectDialog::ThermoSelectDialog(int version, bool checkable, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::ThermoSelectDialog>())
{
    ui->setupUi(this);
    // The tree loads once here without check boxes and again in
    // setCheckable() with the wanted ones.
    sensorsTree = new SensorsTree(version, this, false);
    // Index 0 places the tree before everything the form's vertical layout already holds.
    ui->verticalLayout->insertWidget(0, sensorsTree);
    sensorsTree->setCheckable(checkable);
    connect(ui->okPushButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->cancelPushButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(sensorsTree, &SensorsTree::errorMessage, this, &ThermoSelectDialog::errorMessage);
    connect(sensorsTree, &SensorsTree::logMessage, this, &ThermoSelectDialog::logMessage);
}

ThermoSelectDialog::~ThermoSelectDialog() = default;

int ThermoSelectDialog::getSelected() const
{
    return sensorsTree->selectedSensor();
}

QVector<int> ThermoSelectDialog::getCheckedIds() const
{
    return sensorsTree->checkedSensors();
}
