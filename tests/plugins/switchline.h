#pragma once

#include "plugins/portselector/portseldevice.h"
#include "plugins/serialbridge/deadlineread.h"
#include "plugins/serialbridge/serialbridgeimplposix.h"

// A port opened through the port layer and the two byte functions a switch
// device is built from, as the switch module joins them over its byte channel.
class SwitchLine
{
public:
    SwitchLine(const QString &path, int readTimeoutMs)
        : dev(port.open(path, 3))
        , readTimeoutMs(readTimeoutMs)
    {
        QHash<QString, QVariant> options{{QStringLiteral("baudrate"), 115200}};
        port.setCOMOptions(dev, &options);
    }
    ~SwitchLine() { port.close(dev); }

    SwitchLine(const SwitchLine &) = delete;
    SwitchLine &operator=(const SwitchLine &) = delete;

    bool isOpen() const { return dev != 0; }

    PortSelDevice::Writer writer()
    {
        return [this](const QByteArray &bytes) -> qint64 {
            QByteArray copy = bytes;
            return port.write(dev, copy.data(), copy.size());
        };
    }
    PortSelDevice::Reader reader()
    {
        return [this](qint64 count) { return deadlineRead(port, dev, count, readTimeoutMs); };
    }
    // Everything still on its way within `ms`.
    QByteArray drain(int ms) { return deadlineRead(port, dev, -1, ms); }

private:
    SerialBridgeImplPosix port;
    DevDes_t dev;
    int readTimeoutMs;
};
