/*
 * Drives the "Classic" serial switch at 19200 baud with LF line ends. The channel goes out counted
 * from 0, as the caller gives it.
 */
#include "acquisition/switches/nonamecomopticalswitch.h"

Q_LOGGING_CATEGORY(logNonameComOpticalSwitch, "NonameComOpticalSwitch", QtDebugMsg)

NonameComOpticalSwitch::NonameComOpticalSwitch(int channelsCount, const QSerialPortInfo &port,
                                               const QString &portText, QObject *parent)
    : ComOpticalSwitch(channelsCount, port, portText, QSerialPort::Baud19200,
                       QByteArrayLiteral("\n"), parent)
{ }

void NonameComOpticalSwitch::switchToChannel(int _channel)
{
    // Channel 2 is sent as ":switch:chan 2". The shared base routine gets the command, the answer
    // prefix "1" and this class's log category.
    switchConfirmedByPrefix(_channel, ":switch:chan " + QByteArray::number(_channel),
                            QByteArrayLiteral("1"), logNonameComOpticalSwitch());
}
