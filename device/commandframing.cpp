/*
 * Builds the three wire framings and picks one of them for each device family. Each framing
 * bundles a request builder, a test for a complete answer and an answer extractor, which the
 * command uses in that order. The TCP extractors log and drop any bytes that follow the answer.
 */
#include "device/commandframing.h"

#include <QtEndian>

Q_LOGGING_CATEGORY(logCommandFraming, "CommandFraming")

namespace {

const QByteArray lineEndBytes("\r\n");
constexpr int lengthPrefixSize = 4; // bytes, big-endian unsigned

void logDropped(const QByteArray &answer, const QByteArray &dropped)
{
    if (!dropped.isEmpty())
        qCDebug(logCommandFraming)
                << "Bytes after the answer dropped:" << QcmAsciiCommand::shortForm(dropped)
                << "answer =" << QcmAsciiCommand::shortForm(answer);
}

qint64 announcedLength(const QByteArray &bytes)
{
    // This reads the first four bytes unchecked, so every caller first makes sure the whole prefix
    // has arrived.
    return qFromBigEndian<quint32>(bytes.constData());
}

} // namespace

CommandFraming CommandFraming::lineEnd()
{
    CommandFraming framing;
    framing.request = [](const QByteArray &command) { return command + lineEndBytes; };
    framing.answerComplete = containsMarker(lineEndBytes);
    framing.answer = [](const QByteArray &received) {
        const int end = received.indexOf(lineEndBytes);
        // If no line end has arrived yet, the whole reception counts as the answer.
        if (end < 0)
            return received;
        const QByteArray answer = received.left(end);
        logDropped(answer, received.mid(end + lineEndBytes.size()));
        return answer;
    };
    return framing;
}

CommandFraming CommandFraming::lengthPrefixed()
{
    CommandFraming framing;
    framing.request = [](const QByteArray &command) {
        QByteArray request(lengthPrefixSize, '\0');
        qToBigEndian<quint32>(static_cast<quint32>(command.size()), request.data());
        return request + command;
    };
    framing.answerComplete = [](const QByteArray &received) {
        // Example: with the prefix 00 00 00 05, seven bytes received are incomplete and nine or
        // more are complete. The size test comes first because announcedLength reads four bytes.
        return received.size() >= lengthPrefixSize
                && received.size() >= lengthPrefixSize + announcedLength(received);
    };
    framing.answer = [](const QByteArray &received) {
        if (received.size() < lengthPrefixSize)
            return QByteArray();
        const QByteArray answer
                = received.mid(lengthPrefixSize, static_cast<int>(announcedLength(received)));
        logDropped(answer, received.mid(lengthPrefixSize + answer.size()));
        return answer;
    };
    return framing;
}

CommandFraming CommandFraming::datagram()
{
    CommandFraming framing;
    framing.socketType = QAbstractSocket::UdpSocket;
    framing.waitsForAnswer = false;
    framing.bindsAuxPort = true;
    framing.request = [](const QByteArray &command) { return command; };
    // No answer is awaited, so any reception counts as complete and is passed on unchanged.
    framing.answerComplete = [](const QByteArray &) { return true; };
    framing.answer = [](const QByteArray &received) { return received; };
    return framing;
}

QcmAsciiCommand::CompleteFunction CommandFraming::containsMarker(const QByteArray &marker)
{
    return [marker, searchedBytes = 0](const QByteArray &received) mutable {
        // A shorter array than the one searched before is another answer.
        if (received.size() < searchedBytes)
            searchedBytes = 0;
        // Example with a two-byte CR LF marker after 10 bytes were searched: the search resumes at
        // index 9, so a CR at index 9 followed by an LF at index 10 is still found.
        const int from = qMax(0, searchedBytes - (marker.size() - 1));
        if (received.indexOf(marker, from) >= 0)
            return true;
        // The position is recorded only on a miss; once the test returns true, the answer is
        // complete.
        searchedBytes = received.size();
        return false;
    };
}

std::optional<CommandFraming> CommandFraming::forDeviceType(DeviceType type)
{
    switch (type) {
    case DeviceStatic:
    case DeviceDynamic:
    case DeviceWaveDynamic:
        return lineEnd();
    case DeviceOlderStatic:
        return lengthPrefixed();
    case DeviceEmu5Hz:
    case DeviceEmu5HzLog:
        return datagram();
    case DeviceNotValid:
    case DeviceModbus1Hz:
    case DeviceModbus100Hz:
    case DeviceWebSocket:
        break;
    }
    // The families listed without a framing end here, and so does any value outside the enum.
    return std::nullopt;
}
