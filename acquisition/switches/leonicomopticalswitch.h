#pragma once

#include "acquisition/switches/comopticalswitch.h"

Q_DECLARE_LOGGING_CATEGORY(logLeoniComOpticalSwitch)

// The "Leoni" switch: 57600 baud, CR LF line ends, channels from 1 on the wire.
// "ch n+1" has no answer; the query "ch?" that follows confirms the channel.
class LeoniComOpticalSwitch : public ComOpticalSwitch
{
    Q_OBJECT

public:
    // `portText`: the configured port, opened when `port` is not a listed port.
    LeoniComOpticalSwitch(int channelsCount, const QSerialPortInfo &port, const QString &portText,
                          QObject *parent = nullptr);

public slots:
    void switchToChannel(int _channel) override;
};
