#pragma once

#include <QModelIndex>
#include <QPair>
#include <QSet>
#include <QVector>
#include <QWidget>

class GraphSensorsTreeModel;
class QCPGraph;
class QTreeView;
struct ChannelSensors;
struct SensorData;

// The check tree beside a plot: one checkable item per curve under its
// interrogator channel, switch and switch channel. A click on a curve item
// emits graphChecked(curve, state); programmatic checks emit nothing. It
// also remembers the spectrum channels the operator checked, so that a
// spectrum view asks isChecked() before drawing. GUI thread only.
class GraphSensorsTree : public QWidget
{
    Q_OBJECT

public:
    explicit GraphSensorsTree(QWidget *parent = nullptr);
    ~GraphSensorsTree() override;

    GraphSensorsTreeModel *treeModel() const { return model; }
    QTreeView *treeView() const { return view; }

    // Whether the operator checked the channel of this spectrum.
    bool isChecked(const ChannelSensors *channel) const;
    QVector<int> getCheckedSensors() const;
    // `record` is completed from the database and must keep its address
    // until clear().
    void addSensor(QCPGraph *graph, SensorData *record, bool checked);
    // True when the curve has an item (new or earlier); emits graphChecked
    // only for a new item.
    bool addTrace(QCPGraph *graph, ChannelSensors *spectrum);
    void addAnonymousTrace(QCPGraph *graph, ChannelSensors *spectrum, int number, QString name);
    void addIndependentTrace(QCPGraph *graph, ChannelSensors *spectrum,
                             const QString &intChannelName, const QString &switchName,
                             const QString &switchChannelName);

public slots:
    // The checked channel sets survive, for the spectra added afterwards.
    void clear();
    void setGraphChecked(QCPGraph *_graph, bool _checked);
    void setAllGraphChecked(bool _checked);
    QString getInterrogatorChannelNumber(int _id_channel);
    QPair<QString, QString> getSwitchAndChannelNames(int _id_switch, int _id_channel);
    void onTreeClicked(QModelIndex _index);

signals:
    void graphChecked(QCPGraph *graph, bool checked);
    void logMessage(QString message);
    void errorMessage(QString message);

private:
    QTreeView *view;
    GraphSensorsTreeModel *model;
    QSet<int> checkedSwitchChannels;
    QSet<int> checkedIntChannels; // ids, or numbers of anonymous spectra
};
