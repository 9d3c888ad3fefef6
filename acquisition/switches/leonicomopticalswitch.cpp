/*
 * Drives a serial optical switch that takes 1-based channel numbers at 57600 baud with CRLF line
 * ends. Each request is a set command followed by a query, and the channel counts as switched only
 * when the query answers the requested number.
 */
#include "acquisition/switches/leonicomopticalswitch.h"

Q_LOGGING_CATEGORY(logLeoniComOpticalSwitch, "LeoniComOpticalSwitch", QtDebugMsg)

LeoniComOpticalSwitch::LeoniComOpticalSwitch(int channelsCount, const QSerialPortInfo &port,
                                             const QString &portText, QObject *parent)
    : ComOpticalSwitch(channelsCount, port, portText, QSerialPort::Baud57600,
                       QByteArrayLiteral("\r\n"), parent)
{ }

void LeoniComOpticalSwitch::switchToChannel(int _channel)
{
    // n is 0-based and the commands are 1-based: channel 2 sends "ch3" and expects the query to
    // answer 3.
    const int n = _channel;
    const auto notSent = [this, n](const char *what) {
        qCCritical(logLeoniComOpticalSwitch)
                << "Can not send command to the optical switch on " << portName() << what << n;
        emit channelSwitched(n, false);
    };
    const auto checked = [this, n](const QByteArray &answer) {
        // A reply that is not a number reads as 0, which is never n + 1.
        if (answer.toInt() == n + 1) {
            qCInfo(logLeoniComOpticalSwitch) << "Optical switch on " << portName()
                                             << " has been switched successfully to channel " << n;
            emit channelSwitched(n, true);
        } else {
            qCCritical(logLeoniComOpticalSwitch)
                    << "Optical switch on " << portName() << " has not switched to channel " << n;
            emit channelSwitched(n, false);
        }
    };
    // The set command is done once its bytes are out; its answer, if any, is
    // not examined.
    send(
            "ch" + QByteArray::number(n + 1), false, n,
            [this, n, checked, notSent](const QByteArray &) {
                // The query is sent from the set command's success callback, so it always follows
                // the set. A failed set emits failure and sends no query.
                send(QByteArrayLiteral("ch?"), true, n, checked,
                     [notSent] { notSent(" to check is current channel = "); });
            },
            [notSent] { notSent(" to switch channel "); });
}
