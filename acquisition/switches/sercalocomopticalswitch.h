#pragma once

#include "acquisition/switches/comopticalswitch.h"

Q_DECLARE_LOGGING_CATEGORY(logSercaloComOpticalSwitch)

// The "Sercalo" switch: 9600 baud, CR LF line ends, channels from 1 on the wire;
// "SET n+1" is confirmed by an answer beginning with "SET".
class SercaloComOpticalSwitch : public ComOpticalSwitch
{
    Q_OBJECT

public:
    // `portText`: the configured port, opened when `port` is not a listed port.
    SercaloComOpticalSwitch(int channelsCount, const QSerialPortInfo &port, const QString &portText,
                            QObject *parent = nullptr);

public slots:
    void switchToChannel(int _channel) override;
};
