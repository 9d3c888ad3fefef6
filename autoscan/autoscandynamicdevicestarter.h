#pragma once

#include "acquisition/devicestarter.h"
#include "config/devicetype.h"

#include <QHostAddress>

#include <memory>
#include <vector>

class AutoscanCommandSequence;

// Prepares a "Dynamic" or "WaveDynamic" interrogator for the autoscan sweep:
// switches a running acquisition off (":ACQU:STOP", accepted as ":ACK" or a
// reply beginning ":NACK", up to 20 sendings 200 ms apart) and checks the
// status (":STAT?" must answer ":ACK:1"). The message comes before
// deviceStarted or deviceAborted. Lives in the GUI thread; destroying it ends
// its sequence, so no further command goes out.
class AutoscanDynamicDeviceStarter : public DeviceStarter
{
    Q_OBJECT

public:
    AutoscanDynamicDeviceStarter(const QHostAddress &host, quint16 port, DeviceType deviceType,
                                 QObject *parent = nullptr);
    ~AutoscanDynamicDeviceStarter() override;

public slots:
    void start() override;

private:
    void reportFailure(const char *text);

    const QHostAddress host;
    const quint16 port;
    const DeviceType deviceType; // whose command framing is used
    // One per start(); no guard against a second one.
    std::vector<std::unique_ptr<AutoscanCommandSequence>> sequences;
};
