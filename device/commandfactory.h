#pragma once

#include "config/devicetype.h"
#include "device/qcmasciiackcommand.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QVector>

class QcmAsciiCommand;
class QcmTcpStreamReader;

// Builds every command sent to an interrogator with the transport and the
// framing of its family, so that no caller handles line ends or length
// prefixes. Everything built here belongs to the calling thread, which must
// run an event loop, and deletes itself (deleteLater) after its outcome.
class CommandFactory
{
public:
    static constexpr qint64 commandTimeoutMs = 2000;
    static constexpr int commandTryCount = 1;

    // A new, not started command; null for a family without a command
    // transport. `auxPort` is the local port of the UDP families.
    static QcmAsciiCommand *createInterroCommand(const QByteArray &command,
                                                 const QHostAddress &host, quint16 port,
                                                 quint16 auxPort, DeviceType type,
                                                 const QByteArray &attach);

    // A new, not started acknowledged command; null as above. `delay` in ms.
    static QcmAsciiAckCommand *createInterroAckCommand(const QByteArray &command,
                                                       const QHostAddress &host, quint16 port,
                                                       quint16 auxPort, DeviceType type,
                                                       QcmAsciiAckCommand::Predicate predicate,
                                                       int attempts, int delay,
                                                       const QByteArray &attach);

    // One acknowledged command per command, chained: each starts when the one
    // before has succeeded, and the last one's signals report for the whole
    // chain. Start it with the first element's executeAsync. Element i of
    // every list belongs to command i; each list must be as long as
    // `commands`.
    static QVector<QcmAsciiAckCommand *> createInterroAckCommandSequence(
            const QList<QByteArray> &commands, const QHostAddress &host, quint16 port,
            quint16 auxPort, DeviceType type,
            const QList<QcmAsciiAckCommand::Predicate> &predicates, const QList<int> &attempts,
            const QList<int> &delays, const QList<QByteArray> &attaches);

    // A new, not started reader of an interrogator's data stream, without
    // parent and owned by the caller (see StreamReaderThread): spectrum
    // frames of `channels` channels for the static families, CR LF lines for
    // the dynamic ones; null for other families.
    static QcmTcpStreamReader *createInterroReader(const QHostAddress &host, quint16 port,
                                                   DeviceType type, int channels);
};
