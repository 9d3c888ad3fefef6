/*
 * Drives the "Sercalo" serial switch at 9600 baud with CR LF line ends. The driver's 0-based
 * channel becomes the switch's 1-based one on the wire.
 */
#include "acquisition/switches/sercalocomopticalswitch.h"

Q_LOGGING_CATEGORY(logSercaloComOpticalSwitch, "SercaloComOpticalSwitch", QtDebugMsg)

SercaloComOpticalSwitch::SercaloComOpticalSwitch(int channelsCount, const QSerialPortInfo &port,
                                                 const QString &portText, QObject *parent)
    : ComOpticalSwitch(channelsCount, port, portText, QSerialPort::Baud9600,
                       QByteArrayLiteral("\r\n"), parent)
{ }

void SercaloComOpticalSwitch::switchToChannel(int _channel)
{
    // Channel 0 is sent as "SET 1" and channel 2 as "SET 3". The answer must begin with "SET",
    // checked by the shared base routine.
    switchConfirmedByPrefix(_channel, "SET " + QByteArray::number(_channel + 1),
                            QByteArrayLiteral("SET"), logSercaloComOpticalSwitch());
}
