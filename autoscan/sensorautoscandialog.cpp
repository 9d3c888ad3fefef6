/*
 * Builds the autoscan result dialog in its constructor. The model is filled from the given sensors
 * before the view is attached, so the view can expand and size its columns to rows that already
 * exist. The width box and the apply box are read only when Done is pressed. onDone() then
 * collects the checked sensors, rewrites each window around its centre and passes them on together
 * with the unchanged search parameters.
 */
#include "autoscan/sensorautoscandialog.h"

#include "autoscan/scannedsensorstreemodel.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

QSpacerItem *horizontalSpacer()
{
    // Expands horizontally. In the width row it keeps the box to the left, and in the button row
    // it pushes the buttons to the right.
    return new QSpacerItem(20, 40, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

} // namespace

SensorAutoscanDialog::SensorAutoscanDialog(QVector<SensorDef> sensors, QVector<SearchParams> params,
                                           QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
    , model(new ScannedSensorsTreeModel(this))
    , width(new QDoubleSpinBox(this))
    , apply(new QCheckBox(this))
    , params(std::move(params))
{
    // Connected before setSensors, so messages the model emits while filling already reach the
    // dialog's own signals.
    connect(model, &SensorsTreeModel::logMessage, this, &SensorAutoscanDialog::logMessage);
    connect(model, &SensorsTreeModel::errorMessage, this, &SensorAutoscanDialog::errorMessage);
    model->setSensors(std::move(sensors));

    auto *label = new QLabel(tr("Sensors that have been found by the scanner, but not "
                                "assotiated with configuration's ones:"),
                             this);
    label->setWordWrap(true);
    auto *view = new QTreeView(this);
    label->setBuddy(view);
    view->setModel(model);
    view->expandAll();
    // Each column is sized once, to the rows present now.
    for (int column = 0; column < model->columnCount(); ++column)
        view->resizeColumnToContents(column);

    auto *widthLabel = new QLabel(tr("Default peaks width = "), this);
    width->setMinimum(0.1);
    width->setMaximum(20.0);
    width->setValue(6.0);
    width->setSingleStep(1.0);
    width->setSuffix(tr(" nm"));
    auto *widthRow = new QHBoxLayout;
    widthRow->addWidget(widthLabel);
    widthRow->addWidget(width);
    widthRow->addItem(horizontalSpacer());

    apply->setText(tr("Apply recommended search params for interro channels"));
    apply->setChecked(true);

    auto *done = new QPushButton(tr("Done"), this);
    done->setDefault(true);
    auto *selectAll = new QPushButton(tr("Select all"), this);
    auto *unselectAll = new QPushButton(tr("Unselect all"), this);
    connect(done, &QPushButton::clicked, this, &SensorAutoscanDialog::onDone);
    connect(selectAll, &QPushButton::clicked, model, &ScannedSensorsTreeModel::selectAll);
    connect(unselectAll, &QPushButton::clicked, model, &ScannedSensorsTreeModel::unselectAll);
    auto *buttons = new QHBoxLayout;
    buttons->addItem(horizontalSpacer());
    buttons->addWidget(done);
    buttons->addWidget(selectAll);
    buttons->addWidget(unselectAll);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(view);
    layout->addLayout(widthRow);
    layout->addWidget(apply);
    layout->addLayout(buttons);
    setWindowTitle(tr("Sensors Autoscan"));
}

SensorAutoscanDialog::~SensorAutoscanDialog() = default;

void SensorAutoscanDialog::onDone()
{
    SensorDefVector sensors;
    // The same walk selectedSensors() uses, filling the local vector directly.
    model->findSelected(model->invisibleRootItem(), sensors);
    const double widthNm = width->value();
    for (SensorDef &sensor : sensors) {
        // Around the middle of the window the scan found, not the peak.
        const double centre = (sensor.bottom + sensor.top) * 0.5;
        sensor.bottom = centre - widthNm * 0.5;
        sensor.top = centre + widthNm * 0.5;
    }
    emit acceptedData(sensors, params, apply->isChecked());
    accept();
}
