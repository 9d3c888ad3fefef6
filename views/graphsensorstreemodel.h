#pragma once

#include "config/sensorstreemodel.h"
#include "views/graphtreeitems.h"

#include <QColor>
#include <QMap>
#include <QPair>
#include <QSet>

struct ChannelSensors;
struct SensorData;

// Each of these walks `item` and all its descendants, pre-order, children
// in row order, column 0 only.
// The display text of the sensor curve item with this sensor id; a parent
// gives the first non-empty text found among its children.
QString getSensorItemName(QStandardItem *item, int id);
// Sets the check state of every curve item.
void checkAllGraphItem(QStandardItem *item, bool checked);
// Ids of the checked spectrum items: interrogator channels, switch channels.
void findCheckedChannels(QStandardItem *item, QSet<int> &intChannels, QSet<int> &switchChannels);
// Sensor ids of the checked sensor curve items, parents first.
void findCheckedSensor(QStandardItem *item, QVector<int> &ids);

// The rows of the graph tree: curves under their interrogator channel,
// switch and switch channel. Holds only what the add operations put in;
// channel and switch names come from the default database connection. The
// records are the caller's: the model keeps their addresses until clear().
// GUI thread only.
class GraphSensorsTreeModel : public SensorsTreeModel
{
    Q_OBJECT

public:
    explicit GraphSensorsTreeModel(QObject *parent);
    ~GraphSensorsTreeModel() override;

    void clear() override;
    QStandardItem *findGraphItem(QCPGraph *graph, QStandardItem *start) const;
    QString getGraphSensorName(int sensorId) const;
    void getCheckedChannels(QSet<int> &intChannels, QSet<int> &switchChannels);
    QVector<int> getCheckedSensors() const;

    // Completes `record` from the sensors table (sensor ids from 1 up) and
    // lists the curve; logs and adds nothing when the sensor or its channel
    // is not found.
    void addSensor(QCPGraph *graph, SensorData *record, bool checked);
    // (item made, curve listed). A curve listed before only takes the new
    // spectrum.
    QPair<bool, bool> addTrace(QCPGraph *graph, ChannelSensors *spectrum, bool checked);
    void addAnonymousTrace(QCPGraph *graph, ChannelSensors *spectrum, int number,
                           const QString &name, bool checked);
    // As addTrace with the caller's names; reads no database.
    void addIndependentTrace(QCPGraph *graph, ChannelSensors *spectrum,
                             const QString &intChannelName, const QString &switchName,
                             const QString &switchChannelName, bool checked);

    GraphIdItem *addGraphIdItem(QStandardItem *parent, const QString &text, int id, QCPGraph *graph,
                                bool interrogatorChannel);
    GraphSensorItem *addGraphSensorItem(QStandardItem *parent, const QString &text, int sensorId,
                                        int switchId, int channelId, QCPGraph *graph);
    GraphInterroSensorItem *addGraphSensorToInterrogator(QStandardItem *parent, const QString &text,
                                                         int sensorId, int intChannelId,
                                                         QCPGraph *graph);

public slots:
    void graphChecked(QCPGraph *_graph, bool _checked);
    void allGraphChecked(bool _checked);
    void setGraphColor(QCPGraph *_graph, QColor _color);

private:
    // The child of `parent` with this id, else a new IdItem.
    QStandardItem *childOrNew(QStandardItem *parent, int id, const QString &text);
    // Check state and pen colour of a new curve item.
    void placeCurveItem(QStandardItem *item, QCPGraph *graph, bool checked);
    // Only the spectrum of a curve listed before is replaced.
    bool refreshTrace(QCPGraph *graph, ChannelSensors *spectrum);

    QMap<QCPGraph *, SensorData *> sensorTable;
    QMap<QCPGraph *, ChannelSensors *> traceTable;
};
