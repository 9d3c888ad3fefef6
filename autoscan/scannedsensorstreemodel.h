#pragma once

#include "app/configsensor.h"
#include "app/sensordef.h"
#include "config/sensorstreemodel.h"

#include <QStandardItem>

// A value cell (wavelength or power) of a scanned sensor's row; the plain
// item type.
class ScannedSensorItem : public QStandardItem
{
public:
    using QStandardItem::QStandardItem;
};

// The sensors an autoscan found outside every configured window, as a
// checkable tree by interrogator channel, switch and switch channel, each
// with its wavelength and power. The rows come from setSensors(); the
// configuration database (default connection) gives only channel numbers
// and switch names. A sensor's key is its running number in the given list,
// counted from 1. GUI thread only.
class ScannedSensorsTreeModel : public SensorsTreeModel
{
    Q_OBJECT

public:
    explicit ScannedSensorsTreeModel(QObject *parent = nullptr);

    // Adds one row per sensor; the tree is not emptied first.
    void setSensors(QVector<SensorDef> sensors);
    // The checked sensors in tree order, as given, with sensorId -1.
    SensorDefVector selectedSensors() const;
    void findSelected(QStandardItem *item, QVector<SensorDef> &out) const;

    // By placement record: the first one of the channel, or of the switch
    // channel (`switchId` is not consulted); null strings when none.
    QString getInterrogatorChannelNumber(int intChannelId) const override;
    QPair<QString, QString> getSwitchAndChannelNames(int switchId,
                                                     int switchChannelId) const override;
    QString getSensorName(int sensorId) const;

    // The row of `parent` holding this sensor's item, or -1.
    int findChildItem(QStandardItem *parent, const QString &name, SensorDef &sensor);
    // Updates the values of the sensor's row under `parent`, or appends it.
    void addDataItem(QStandardItem *parent, const QString &name, SensorDef &sensor);

public slots:
    void selectAll();
    void unselectAll();
    void setCheckStateAll(QStandardItem *_root, Qt::CheckState _state);

private:
    // The placement record of a sensor, numbers and names from the database.
    ConfigSensor place(const SensorDef &sensor) const;
    // The first child of `parent` with this id, else a new node.
    QStandardItem *node(QStandardItem *parent, const QString &text, int id);

    QVector<ConfigSensor> placements; // one per sensor, in list order
    SensorDefVector sensorList; // as given, sensorId = running number
};
