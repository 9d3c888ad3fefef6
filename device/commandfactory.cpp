/*
 * Builds interrogator commands from the framing of the device family and ties each object's
 * lifetime to its outcome through Qt signals. createInterroCommand makes a device command that
 * deletes itself. createInterroAckCommand wraps one in an acknowledged command, which then takes
 * charge of deleting it. createInterroAckCommandSequence chains several of these so that each
 * success starts the next step and the last step reports every ending. createInterroReader picks a
 * stream extractor by family.
 */
#include "device/commandfactory.h"

#include "device/commandframing.h"
#include "device/lineextractor.h"
#include "device/qcmasciiethernetcommand.h"
#include "device/qcmtcpstreamreader.h"
#include "device/spectrumframeextractor.h"

#include <utility>

QcmAsciiCommand *CommandFactory::createInterroCommand(const QByteArray &command,
                                                      const QHostAddress &host, quint16 port,
                                                      quint16 auxPort, DeviceType type,
                                                      const QByteArray &attach)
{
    const std::optional<CommandFraming> framing = CommandFraming::forDeviceType(type);
    if (!framing)
        return nullptr;

    const bool bindFirst = framing->bindsAuxPort;
    // Only a framing that binds the auxiliary port gets share and reuse flags and the real port;
    // every other framing gets the default bind mode and port 0.
    const QAbstractSocket::BindMode bindMode = bindFirst
            ? QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint
            : QAbstractSocket::BindMode();
    auto *result = new QcmAsciiEthernetCommand(
            command, framing->request, framing->answerComplete, framing->answer,
            framing->waitsForAnswer, commandTimeoutMs, commandTryCount, attach, host, port,
            framing->socketType, bindFirst, bindFirst ? auxPort : quint16(0), bindMode);
    // Either outcome deletes the command at the next turn of the event loop, so the caller must
    // drop its pointer once it has seen succeed or failed.
    QObject::connect(result, &QcmAsciiCommand::succeed, result, &QObject::deleteLater);
    QObject::connect(result, &QcmAsciiCommand::failed, result, &QObject::deleteLater);
    return result;
}

QcmAsciiAckCommand *CommandFactory::createInterroAckCommand(const QByteArray &command,
                                                            const QHostAddress &host, quint16 port,
                                                            quint16 auxPort, DeviceType type,
                                                            QcmAsciiAckCommand::Predicate predicate,
                                                            int attempts, int delay,
                                                            const QByteArray &attach)
{
    QcmAsciiCommand *device = createInterroCommand(command, host, port, auxPort, type, attach);
    if (!device)
        return nullptr;
    // The acknowledged command may run the device command several times, so
    // it must not delete itself after its first outcome.
    QObject::disconnect(device, &QcmAsciiCommand::succeed, device, &QObject::deleteLater);
    QObject::disconnect(device, &QcmAsciiCommand::failed, device, &QObject::deleteLater);

    auto *ack = new QcmAsciiAckCommand(std::move(predicate), device, attempts, delay);
    // Success and denial both end the acknowledged command, so each one schedules deletion of both
    // the wrapper and the device command it runs.
    for (auto outcome : {&QcmAsciiAckCommand::succeed, &QcmAsciiAckCommand::denied}) {
        QObject::connect(ack, outcome, ack, &QObject::deleteLater);
        QObject::connect(ack, outcome, device, &QObject::deleteLater);
    }
    // Failure ends the pair the same way.
    QObject::connect(ack, &QcmAsciiAckCommand::failed, ack, &QObject::deleteLater);
    QObject::connect(ack, &QcmAsciiAckCommand::failed, device, &QObject::deleteLater);
    // Whoever deletes the acknowledged command, its device command goes too.
    QObject::connect(ack, &QObject::destroyed, device, &QObject::deleteLater);
    return ack;
}

QVector<QcmAsciiAckCommand *> CommandFactory::createInterroAckCommandSequence(
        const QList<QByteArray> &commands, const QHostAddress &host, quint16 port, quint16 auxPort,
        DeviceType type, const QList<QcmAsciiAckCommand::Predicate> &predicates,
        const QList<int> &attempts, const QList<int> &delays, const QList<QByteArray> &attaches)
{
    QVector<QcmAsciiAckCommand *> sequence;
    const int count = commands.size();
    // If any list is shorter than commands, the result is empty rather than a partial chain;
    // elements past count in a longer list are ignored.
    if (predicates.size() < count || attempts.size() < count || delays.size() < count
        || attaches.size() < count)
        return sequence;

    sequence.reserve(count);
    for (int i = 0; i < count; ++i)
        sequence.append(createInterroAckCommand(commands[i], host, port, auxPort, type,
                                                predicates[i], attempts[i], delays[i],
                                                attaches[i]));
    // The device type is the same for every element, so a null first element means every element
    // is null; such a vector, like an empty one, is returned unchained.
    if (count == 0 || !sequence.first())
        return sequence;

    QcmAsciiAckCommand *last = sequence.last();
    // Example with three steps: success of step 0 starts step 1, and success of step 1 starts step
    // 2. A failure or denial of step 0 or 1 is re-emitted by step 2, so listeners on the last
    // element hear about the whole chain.
    for (int i = 0; i + 1 < count; ++i) {
        QcmAsciiAckCommand *step = sequence[i];
        QObject::connect(step, &QcmAsciiAckCommand::succeed, sequence[i + 1],
                         &QcmAsciiAckCommand::executeAsync);
        // This connects a signal to a signal, so the last step emits failed itself; its own
        // deleteLater connections then remove it and its device command.
        QObject::connect(step, &QcmAsciiAckCommand::failed, last, &QcmAsciiAckCommand::failed);
        QObject::connect(step, &QcmAsciiAckCommand::denied, last, &QcmAsciiAckCommand::denied);
        // The steps between this one and the last never start once this one
        // ends the chain; they go with it (the last goes with its signals).
        for (int later = i + 1; later + 1 < count; ++later) {
            // Example with four steps: a failure of step 0 deletes steps 1 and 2, while step 3
            // goes through its re-emitted signal.
            QObject::connect(step, &QcmAsciiAckCommand::failed, sequence[later],
                             &QObject::deleteLater);
            QObject::connect(step, &QcmAsciiAckCommand::denied, sequence[later],
                             &QObject::deleteLater);
        }
    }
    return sequence;
}

QcmTcpStreamReader *CommandFactory::createInterroReader(const QHostAddress &host, quint16 port,
                                                        DeviceType type, int channels)
{
    // Host and port pass through unchanged; the family only decides which extractor cuts the
    // stream, and only the spectrum extractor needs the channel count.
    switch (type) {
    case DeviceStatic:
    case DeviceOlderStatic:
        return new QcmTcpStreamReader(host, port, SpectrumFrameExtractor(channels));
    case DeviceDynamic:
    case DeviceWaveDynamic:
        return new QcmTcpStreamReader(host, port, LineExtractor());
    default:
        return nullptr;
    }
}
