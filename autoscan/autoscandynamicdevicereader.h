#pragma once

#include "autoscan/autoscandynamicabstractreader.h"

// The autoscan reader of "Dynamic" interrogators, whose peak query
// ":ACQU:OSAT:CHAN:<i>?" answers ":ACK:" wavelengths ';' powers, each list
// separated by ','.
class AutoscanDynamicDeviceReader : public AutoscanDynamicAbstractReader
{
    Q_OBJECT

public:
    AutoscanDynamicDeviceReader(const QHostAddress &host, quint16 port,
                                const QVector<int> &channelIds, int gainStart, int gainStep,
                                int gainSteps, QObject *parent = nullptr);

    // One sensor per position of two equal, non-empty lists; none otherwise.
    static SensorDefVector parsePeaks(const QByteArray &payload, int channelId,
                                      const QDateTime &measureTime);

public slots:
    void restart() override;
    // Only reports stopped(true): a running sweep ends on its own.
    void stop() override;
};
