#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QVector>

class QcmAsciiEthernetCommand;

// The binary commands of the binary 5 Hz interrogators. They go as single
// UDP datagrams from the local auxiliary port to the device's main port;
// only the gain read is answered.
namespace TarskCommands {

QByteArray stopAcquisition(); // 14 bytes
QByteArray gainSet(); // 13 bytes
QByteArray gainRead(); // 13 bytes
// The start command followed by one byte per entry of `activeChannels`,
// each entry cut to its low byte (256 gives 00, -1 gives FF).
QByteArray startAcquisition(const QVector<int> &activeChannels);

// The gain-read reply is whole once 3D FF 02 occurs and more than 100 bytes
// stand from its first occurrence on; the reply is the 101 bytes from there.
bool gainReplyComplete(const QByteArray &received);
QByteArray gainReply(const QByteArray &received);

// A new, not started gain-read command that waits up to 2000 ms (one try)
// for the reply from host:port, its socket bound to `auxPort` shared with
// the data stream. Without parent; the caller deletes it.
QcmAsciiEthernetCommand *createGainRead(const QHostAddress &host, quint16 port, quint16 auxPort);

} // namespace TarskCommands
