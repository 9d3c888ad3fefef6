/*
 * Builds the fixed byte strings of the binary commands, recognizes the gain-read reply in received
 * bytes, and builds the UDP command that sends the gain read and waits for that reply.
 */
#include "device/tarskcommands.h"

#include "device/commandfactory.h"
#include "device/qcmasciiethernetcommand.h"

namespace {

const QByteArray gainReplyPrefix = QByteArray::fromHex("3DFF02");
constexpr int gainReplySize = 101; // bytes from the prefix on

} // namespace

namespace TarskCommands {

QByteArray stopAcquisition()
{
    return QByteArray::fromHex("FF82010000000000000000000000");
}

QByteArray gainSet()
{
    return QByteArray::fromHex("FF3E0100000000000000000058");
}

QByteArray gainRead()
{
    return QByteArray::fromHex("FF3D010000000000000000002C");
}

QByteArray startAcquisition(const QVector<int> &activeChannels)
{
    // Each channel entry is appended as one byte after the fixed start bytes; e.g. {1, 2, 300}
    // appends 01 02 2C.
    QByteArray command = QByteArray::fromHex("FF3B010000000000000000700000");
    for (int entry : activeChannels)
        command.append(static_cast<char>(static_cast<unsigned char>(entry & 0xFF)));
    return command;
}

bool gainReplyComplete(const QByteArray &received)
{
    const int at = received.indexOf(gainReplyPrefix);
    // More than 100 bytes from the prefix means at least gainReplySize, so gainReply then never
    // returns a short reply.
    return at >= 0 && received.size() - at > 100;
}

QByteArray gainReply(const QByteArray &received)
{
    const int at = received.indexOf(gainReplyPrefix);
    return at < 0 ? QByteArray() : received.mid(at, gainReplySize);
}

QcmAsciiEthernetCommand *createGainRead(const QHostAddress &host, quint16 port, quint16 auxPort)
{
    // The lambda hands the command bytes back unchanged.
    return new QcmAsciiEthernetCommand(
            gainRead(), [](const QByteArray &command) { return command; }, gainReplyComplete,
            gainReply, true, CommandFactory::commandTimeoutMs, CommandFactory::commandTryCount,
            QByteArray(), host, port, QAbstractSocket::UdpSocket, true, auxPort,
            QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint);
}

} // namespace TarskCommands
