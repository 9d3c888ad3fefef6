#pragma once

#include "config/devicetype.h"
#include "device/qcmasciicommand.h"

#include <QAbstractSocket>
#include <QLoggingCategory>

#include <optional>

Q_DECLARE_LOGGING_CATEGORY(logCommandFraming)

// How one interrogator family frames its commands on the wire, chosen once
// per command from the device type: the socket it uses, whether it answers,
// and the three processing functions the command runs.
class CommandFraming
{
public:
    // TCP; request and answer end with CR LF. The answer is what precedes
    // the first CR LF.
    static CommandFraming lineEnd();
    // TCP; request and answer start with their byte count as a 4-byte
    // big-endian number.
    static CommandFraming lengthPrefixed();
    // UDP; the command goes out as one datagram and no answer is awaited.
    static CommandFraming datagram();

    // The framing of a family; none for families without a command transport.
    static std::optional<CommandFraming> forDeviceType(DeviceType type);

    // An answer-complete function that is true once `marker` occurs in the
    // answer. It remembers how far it has searched and looks only at the
    // bytes that have arrived since, with the marker's size less one before
    // them for a marker split between two arrivals; so a long answer is
    // searched once in all, not once per arrival. Each answer needs a fresh
    // copy (the command makes one per attempt).
    static QcmAsciiCommand::CompleteFunction containsMarker(const QByteArray &marker);

    QAbstractSocket::SocketType socketType = QAbstractSocket::TcpSocket;
    bool waitsForAnswer = true;
    // The socket is bound to the interrogator's auxiliary port first.
    bool bindsAuxPort = false;
    QcmAsciiCommand::RequestFunction request;
    QcmAsciiCommand::CompleteFunction answerComplete;
    QcmAsciiCommand::AnswerFunction answer;
};
