#pragma once

#include "autoscan/autoscandynamicabstractreader.h"

// The autoscan reader of "WaveDynamic" interrogators, whose peak query
// ":ACQU:WAVE:CHAN:<i>?" answers ":ACK:" and the wavelengths separated by
// ','; they report no power.
class AutoscanDynWaveDeviceReader : public AutoscanDynamicAbstractReader
{
    Q_OBJECT

public:
    static constexpr double reportedPower = 4100.0; // stands for the power not reported

    AutoscanDynWaveDeviceReader(const QHostAddress &host, quint16 port,
                                const QVector<int> &channelIds, int gainStart, int gainStep,
                                int gainSteps, QObject *parent = nullptr);

    // One sensor per non-empty element, in order.
    static SensorDefVector parsePeaks(const QByteArray &payload, int channelId,
                                      const QDateTime &measureTime);

public slots:
    void restart() override;
    // Only reports stopped(true): a running sweep ends on its own.
    void stop() override;
};
