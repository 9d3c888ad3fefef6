/*
 * Sends text commands to a serial optical switch through one-shot serial command objects and turns
 * their outcome into callbacks. Each command appends the line end to the request and strips as
 * many bytes from the answer, runs asynchronously, and is deleted after it succeeds or fails.
 * switchConfirmedByPrefix builds on send: one request answers with channelSwitched, carrying a
 * success flag taken from a prefix match on the answer.
 */
#include "acquisition/switches/comopticalswitch.h"

#include "device/commandframing.h"
#include "device/qcmasciiserialcommand.h"

ComOpticalSwitch::ComOpticalSwitch(int channelsCount, const QSerialPortInfo &portInfo,
                                   const QString &portText, QSerialPort::BaudRate baudRate,
                                   const QByteArray &lineEnd, QObject *parent)
    : OpticalSwitch(parent)
    , channelCount(channelsCount)
    , portInfo(portInfo)
    , baudRate(baudRate)
    , port(portInfo.isNull() ? portText : portInfo.portName())
    , lineEnd(lineEnd)
{ }

void ComOpticalSwitch::send(const QByteArray &command, bool waitReply, int channel,
                            std::function<void(const QByteArray &)> onSucceed,
                            std::function<void()> onFailed)
{
    // A copy of the line end, captured by value, so the framing functions do not reach back into
    // this driver.
    const QByteArray end = lineEnd;
    // The answer function cuts off as many bytes as the line end has and does not check what they
    // are. For example, with a 2-byte "\r\n" end, "OK\r\n" becomes "OK".
    auto *cmd = new QcmAsciiSerialCommand(
            command, [end](const QByteArray &request) { return request + end; },
            CommandFraming::containsMarker(end),
            [end](const QByteArray &answer) { return answer.left(answer.size() - end.size()); },
            waitReply, commandTimeoutMs, commandTryCount, QByteArray::number(channel), port,
            baudRate, this);
    // A child, so that a driver deleted mid-request takes its command along.
    connect(cmd, &QcmAsciiCommand::succeed, cmd, &QObject::deleteLater);
    connect(cmd, &QcmAsciiCommand::failed, cmd, &QObject::deleteLater);
    // These are connected after the deleteLater ones. Slots run in connection order, and
    // deleteLater only defers deletion, so the callbacks still see the live command.
    connect(cmd, &QcmAsciiCommand::succeed, this,
            [onSucceed](const QByteArray &answer, const QByteArray &) { onSucceed(answer); });
    connect(cmd, &QcmAsciiCommand::failed, this, [onFailed](const QByteArray &) { onFailed(); });
    cmd->executeAsync();
}

void ComOpticalSwitch::switchConfirmedByPrefix(int channel, const QByteArray &command,
                                               const QByteArray &confirmation,
                                               const QLoggingCategory &category)
{
    // The success lambda keeps a reference to `category`, so the category must outlive the pending
    // command.
    send(
            command, true, channel,
            [this, channel, confirmation, &category](const QByteArray &answer) {
                // A prefix match: with confirmation "OK", the answer "OK 3" confirms, and any
                // other start counts as a failed switch.
                if (answer.startsWith(confirmation)) {
                    qCInfo(category) << "Optical switch on " << port
                                     << " has been switched successfully to channel " << channel;
                    emit channelSwitched(channel, true);
                } else {
                    qCWarning(category)
                            << "Optical switch on " << port << " has failed switching to channel "
                            << channel << " answer = " << answer;
                    emit channelSwitched(channel, false);
                }
            },
            [this, channel, &category] {
                qCCritical(category) << "Can not send command to the optical switch on " << port
                                     << " to switch channel " << channel;
                // A failed send still reports the channel, as a failure, so whatever counts
                // reports per request gets one from this switch.
                emit channelSwitched(channel, false);
            });
}
