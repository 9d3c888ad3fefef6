#pragma once

#include <QModelIndex>
#include <QPair>
#include <QSet>
#include <QWidget>

class PlottableSensorsTreeModel;
class QCPBars;
class QTreeView;
struct ChannelSensors;

// The check tree of the bar view: one checkable item per channel, under its
// interrogator channel and switch, linked to the bar set that draws it. The
// checked channel ids are kept in two sets that outlive clear(), so a
// channel added again comes back with its former check state. Every add
// announces the channel's state through barChecked. GUI thread only.
class PlottableSensorsTree : public QWidget
{
    Q_OBJECT

public:
    explicit PlottableSensorsTree(QWidget *parent = nullptr);
    ~PlottableSensorsTree() override;

    PlottableSensorsTreeModel *treeModel() const { return model; }
    QTreeView *treeView() const { return view; }

    // `channel` is read during the call only.
    bool addChannel(QCPBars *bar, const ChannelSensors *channel);
    bool addAnonymousChannel(QCPBars *bar, const ChannelSensors *channel, int number);
    bool addIndependentChannel(QCPBars *bar, const ChannelSensors *channel,
                               const QString &intChannelName, const QString &switchName,
                               const QString &channelName);
    // Takes the bar set's item out; the check sets stay.
    void removeBar(QCPBars *bar);
    bool isChecked(const ChannelSensors *channel) const;

public slots:
    void setAllBarChecked(bool _state);
    void setBarChecked(QCPBars *_bar, bool _state);
    void expandAll(bool _expand);
    void clear();
    void onTreeClicked(QModelIndex _index);
    QString getInterrogatorChannelNumber(int _id_channel);
    QPair<QString, QString> getSwitchAndChannelNames(int _id_switch, int _id_channel);

signals:
    void barChecked(QCPBars *bar, bool checked);
    void allBarChecked(bool checked);
    void logMessage(QString message);
    void errorMessage(QString message);

private:
    QTreeView *view;
    PlottableSensorsTreeModel *model;
    QSet<int> checkedSwitchChannels; // switch channel ids
    QSet<int> checkedIntChannels; // interrogator channel ids, or anonymous numbers
};
