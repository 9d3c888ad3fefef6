#pragma once

#include "config/sensorstreemodel.h"
#include "views/bartreeitems.h"

#include <QSet>
#include <QString>

struct ChannelSensors;

// Sets the check state of every bar item under `item` (itself included,
// depth first, column 0) and puts each one's id into or out of the set of
// its kind: sensors, interrogator channels, switch channels.
void checkAllBarItem(QStandardItem *item, bool state, QSet<int> &sensorIds,
                     QSet<int> &intChannelIds, QSet<int> &switchChannelIds);

// The rows of the bar channel tree: channel items added one by one from the
// spectra as they arrive, named from the default database connection. It
// remembers which bar sets have an item, never the records handed in, which
// are valid only during the call. A name look-up that fails is tried again
// at each add but logged once per id. GUI thread only.
class PlottableSensorsTreeModel : public SensorsTreeModel
{
    Q_OBJECT

public:
    explicit PlottableSensorsTreeModel(QObject *parent);
    ~PlottableSensorsTreeModel() override;

    // True when the bar set has its item (new or earlier); `state` is the
    // check state of a new item.
    bool addChannel(QCPBars *bar, const ChannelSensors *channel, bool state);
    bool addAnonymousChannel(QCPBars *bar, const ChannelSensors *channel, int number, bool state);
    bool addIndependentChannel(QCPBars *bar, const ChannelSensors *channel,
                               const QString &intChannelName, const QString &switchName,
                               const QString &channelName, bool state);
    // Takes the bar set's item out, with the switch and channel levels it
    // leaves empty.
    void removeBar(QCPBars *bar);
    bool hasBar(QCPBars *bar) const { return knownBars.contains(bar); }

    BarIdItem *addBarIdItem(QStandardItem *parent, const QString &text, int id, QCPBars *bar,
                            bool interrogatorChannel);
    BarSensorItem *addBarSensorItem(QStandardItem *parent, const QString &text, int sensorId,
                                    int switchId, int channel, QCPBars *bar);
    BarInterroSensorItem *addBarSensorToInterrogator(QStandardItem *parent, const QString &text,
                                                     int sensorId, int channel, QCPBars *bar);
    // The bar item of `bar` at or under `item`, depth first; null when none.
    QStandardItem *findBarItem(QCPBars *bar, QStandardItem *item) const;

    void clear() override;

    // checkAllBarItem from the root.
    void allBarChecked(bool _state, QSet<int> &sensorIds, QSet<int> &intChannelIds,
                       QSet<int> &switchChannelIds);

public slots:
    // The check mark of the bar set's item, if it has one.
    void barChecked(QCPBars *_bar, bool _state);

private:
    // The channel item under `parent`, its check state and its bars' colour.
    void placeChannelItem(QStandardItem *parent, const QString &text, int id, QCPBars *bar,
                          bool interrogatorChannel, bool state);
    QString lookUpIntChannel(int intChannelId);
    SwitchData lookUpSwitch(int switchId, int switchChannelId);

    QSet<QCPBars *> knownBars; // bar sets that have their item
    QSet<QString> failedLookUps; // keys of look-ups logged once already
};
