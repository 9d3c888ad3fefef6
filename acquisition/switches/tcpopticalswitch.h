#pragma once

#include "acquisition/switches/opticalswitch.h"

#include <QHostAddress>
#include <QString>

// The switch reached over TCP at "IP:PORT": ":CHAN:nn" (two digits at least,
// CR LF framing, 2000 ms, one try) is confirmed by an answer beginning with
// "CHAN = ". A malformed address sends to 127.0.0.1 on the fallback port, so
// a typing error never sends switch commands to another host.
class TcpOpticalSwitch : public OpticalSwitch
{
    Q_OBJECT

public:
    static constexpr quint16 defaultFallbackPort = 2001;

    // `fallbackPort` is where a malformed address sends (tests pick their own).
    TcpOpticalSwitch(int channelsCount, const QString &address, QObject *parent = nullptr,
                     quint16 fallbackPort = defaultFallbackPort);

    int channelsCount() const override { return channelCount; }

    // Host and port of `address`, or 127.0.0.1 and `fallbackPort` when it is
    // not "IP:PORT" with a numeric address (host names are not looked up).
    static void parseAddress(const QString &address, quint16 fallbackPort, QHostAddress *host,
                             quint16 *port);

public slots:
    void switchToChannel(int _channel) override;

private:
    int channelCount;
    QString address;
    quint16 fallbackPort;
};
