#pragma once

#include "acquisition/datareader.h"
#include "config/intchanneldef.h"
#include "config/switchconfig.h"

#include <QLoggingCategory>
#include <QMap>
#include <QPair>
#include <QVector>

class OpticalSwitch;
class QTimer;

Q_DECLARE_LOGGING_CATEGORY(logContinuousDataAgregator)

// The reader of an interrogator whose channels carry optical switches. It
// wraps the interrogator's own reader, steps every switch in lock-step
// through its positions, keeps the last result that arrives while all
// switches rest on a position and, once per switch cycle, emits one result
// in which every switch position is a channel of its own. A position without
// data (or whose switch failed) gets a flat fill-in spectrum and a warning.
//
// Owns the wrapped reader and the switch drivers (children). GUI thread only.
class ContinuousDataAgregator : public DataReader
{
    Q_OBJECT

public:
    // The fill-in spectrum: 20001 points, 1500..1600 nm, at this power.
    static constexpr double fillInPower = -65.535;

    // `channels`: the device scheme, not empty; `switchConfigs`: one per
    // channel with a switch, in that order. `dwellMs`: settling time after
    // every switch has reported (a negative value counts as 0).
    ContinuousDataAgregator(DataReader *reader, const QVector<IntChannelDef> &channels,
                            const QVector<SwitchConfig> &switchConfigs, int dwellMs,
                            QObject *parent = nullptr);
    ~ContinuousDataAgregator() override;

    DataReader *wrappedReader() const { return reader; }
    int positions() const { return positionCount; }
    int settlingMs() const { return dwellMs; }

public slots:
    // Emits what an interrupted cycle stored, restarts the wrapped reader and
    // commands position 0.
    void restart() override;
    // Stops the wrapped reader only; its stopped() is passed on.
    void stop() override;
    void querySwitchToNext();
    void onChannelSwitched(int currChannel, bool ok);
    void onGetSensors(SensorDefVector sensors);
    void onGetRawSensors(ChannelsVector channels);

private:
    template<typename Vector>
    using Store = QMap<int, QPair<Vector, QVector<bool>>>;

    OpticalSwitch *createDriver(const SwitchConfig &config, int channelCount);
    void emitStored();
    ChannelsVector assembleSpectra() const;
    SensorDefVector assembleSensors() const;

    DataReader *reader; // child
    QVector<IntChannelDef> channels;
    int dwellMs;
    QVector<OpticalSwitch *> switches; // per channel: its driver (child) or null
    QVector<bool> switched; // per channel: a switch is configured, with or without a driver
    int switchCount = 0; // drivers that report
    int positionCount = 1;
    int requestedPosition = -1;
    QVector<bool> reported; // per slot: reported since the last request
    int reportCount = 0;
    int currentPosition = -1; // -1 while the switches move
    QVector<bool> switchStates;
    Store<SensorDefVector> sensorsByPosition;
    Store<ChannelsVector> spectraByPosition;
    QTimer *dwellTimer; // child
    QString configurationError; // said once, at the first restart
};
