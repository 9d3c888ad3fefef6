#pragma once

#include "app/sensordef.h"
#include "finders/searchparams.h"

#include <QDialog>

class QCheckBox;
class QDoubleSpinBox;
class ScannedSensorsTreeModel;

// Ends an autoscan: shows the found sensors that lie in no configured
// window, lets the operator check the ones to add, choose one window width
// for all of them and whether the recommended search parameters apply.
// "Done" emits acceptedData (while the dialog is still open) and accepts.
// GUI thread.
class SensorAutoscanDialog : public QDialog
{
    Q_OBJECT

public:
    SensorAutoscanDialog(QVector<SensorDef> sensors, QVector<SearchParams> params,
                         QWidget *parent = nullptr, Qt::WindowFlags flags = {});
    ~SensorAutoscanDialog() override;

    ScannedSensorsTreeModel *treeModel() const { return model; }
    QDoubleSpinBox *widthBox() const { return width; }
    QCheckBox *applyBox() const { return apply; }

public slots:
    void onDone();

signals:
    void logMessage(QString message);
    void errorMessage(QString message);
    // The checked sensors, each window re-centred to the chosen width (nm);
    // the search parameters as given; the apply box's state.
    void acceptedData(SensorDefVector _sdv, SearchParamsVector _spv, bool _applyParams);

private:
    ScannedSensorsTreeModel *model = nullptr;
    QDoubleSpinBox *width = nullptr;
    QCheckBox *apply = nullptr;
    SearchParamsVector params;
};
