#pragma once

#include "acquisition/switches/comopticalswitch.h"

Q_DECLARE_LOGGING_CATEGORY(logNonameComOpticalSwitch)

// The "Classic" switch: 19200 baud, LF line ends; ":switch:chan n" is confirmed by an
// answer beginning with "1".
class NonameComOpticalSwitch : public ComOpticalSwitch
{
    Q_OBJECT

public:
    // `portText`: the configured port, opened when `port` is not a listed port.
    NonameComOpticalSwitch(int channelsCount, const QSerialPortInfo &port, const QString &portText,
                           QObject *parent = nullptr);

public slots:
    void switchToChannel(int _channel) override;
};
