// libFuzzer target: a device's answer to a command, as the command run that
// the socket and serial transports share collects it, with the framing of an
// interrogator family: CR LF lines, the 4-byte big-endian length prefix, or
// the 5 Hz family's gain reply. The transport is in memory: the request is
// written at once and the answer arrives in the reads the input cuts.
//
// Input: the framing, the number of tries, then reads. A read is a length
// byte b < 0x80 and b + 1 bytes; b = 0xFF is a silent device (the time-out
// ends the attempt); any other b >= 0x80 takes a count byte c and 8 bytes
// repeated to (c + 1) kB, so that the bound of an answer is reachable.
//
// Beyond the sanitizers: a run ends once, in success or failure; no answer
// holds more than the command takes; the answer is what the framing says
// (the line before the first CR LF, exactly the announced byte count, the
// 101 bytes of the gain reply).
#include "device/commandframing.h"
#include "device/qcmasciitransportcommand.h"
#include "device/tarskcommands.h"
#include "tests/fuzzinput.h"

#include <QtEndian>

using fuzzing::require;

namespace {

Q_LOGGING_CATEGORY(logFuzzCommand, "FuzzCommand")

constexpr int fillUnitBytes = 1024;
// Fills of one input stop a little past the longest answer taken, so that
// an input costs milliseconds, not the time to copy tens of megabytes.
constexpr int maxFillBytes = QcmAsciiCommand::maxAnswerBytes + 256 * fillUnitBytes;
constexpr std::uint8_t silence = 0xFF;

// The command run over a transport that holds the device's bytes in memory.
class MemoryCommand : public QcmAsciiTransportCommand
{
public:
    using QcmAsciiTransportCommand::QcmAsciiTransportCommand;

    void connectDevice() override { sendCommand(); }

    // Bytes from the device, taken by the next read.
    void arrive(const QByteArray &bytes)
    {
        pending += bytes;
        readAnswer();
    }

    QByteArray written;
    int attempts = 0;

protected:
    bool hasTransport() const override { return true; }
    void dropTransport() override
    {
        pending.clear();
        ++attempts;
    }
    void closeTransport() override { pending.clear(); }
    void writePart(const QByteArray &part) override
    {
        written += part;
        // Reported from inside the write, as a datagram socket does.
        onBytesWritten(part.size());
    }
    QByteArray readReceived(int maxBytes) override
    {
        require(maxBytes > 0, "a read of nothing");
        const QByteArray taken = pending.left(maxBytes);
        pending.remove(0, taken.size());
        return taken;
    }
    const QLoggingCategory &logCategory() const override { return logFuzzCommand(); }

private:
    QByteArray pending;
};

enum class Framing { LineEnd, LengthPrefix, GainReply };

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzing::initApplication("fuzz_commandanswer");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzzing::Input input(data, size);
    const auto framing = Framing(input.byte() % 3);
    const int tries = 1 + input.byte() % 3;

    QcmAsciiCommand::RequestFunction request;
    QcmAsciiCommand::CompleteFunction complete;
    QcmAsciiCommand::AnswerFunction answer;
    QByteArray command(":ACQU:OSAT:CHAN:1?");
    if (framing == Framing::GainReply) {
        command = TarskCommands::gainRead();
        request = [](const QByteArray &bytes) { return bytes; };
        complete = TarskCommands::gainReplyComplete;
        answer = TarskCommands::gainReply;
    } else {
        const CommandFraming chosen = framing == Framing::LineEnd
                ? *CommandFraming::forDeviceType(DeviceDynamic)
                : *CommandFraming::forDeviceType(DeviceOlderStatic);
        request = chosen.request;
        complete = chosen.answerComplete;
        answer = chosen.answer;
    }
    MemoryCommand run(command, request, complete, answer, true, 2000, tries, "attach");

    int outcomes = 0;
    bool succeeded = false;
    QByteArray result;
    QObject::connect(&run, &QcmAsciiCommand::succeed,
                     [&](const QByteArray &bytes, const QByteArray &attach) {
                         ++outcomes;
                         succeeded = true;
                         result = bytes;
                         require(attach == "attach", "attachment");
                     });
    QObject::connect(&run, &QcmAsciiCommand::failed, [&](const QByteArray &attach) {
        ++outcomes;
        require(attach == "attach", "attachment");
    });

    run.executeAsync();
    require(run.written == request(command), "request written whole");
    QByteArray sent; // this attempt's bytes, as the device sent them
    fuzzing::PieceReader pieces(input, fillUnitBytes, maxFillBytes);
    QByteArray piece;
    while (!input.atEnd()) {
        const std::uint8_t head = input.byte();
        if (head == silence) {
            run.tryAgain();
            if (outcomes == 0)
                sent.clear();
            continue;
        }
        if (!pieces.next(head, piece))
            break;
        if (outcomes == 0)
            sent += piece;
        run.arrive(piece);
    }
    require(outcomes <= 1, "one outcome per run");
    require(run.attempts <= tries + 1, "attempts within the tries");
    if (!succeeded)
        return 0;

    require(result.size() <= QcmAsciiCommand::maxAnswerBytes, "answer within its bound");
    switch (framing) {
    case Framing::LineEnd:
        require(sent.contains("\r\n"), "a line answer without its end");
        require(result == sent.left(sent.indexOf("\r\n")), "the first line");
        break;
    case Framing::LengthPrefix: {
        require(sent.size() >= 4, "a length answer without its length");
        const qint64 announced = qFromBigEndian<quint32>(sent.constData());
        require(result.size() == announced && sent.mid(4).startsWith(result),
                "the announced bytes");
        break;
    }
    case Framing::GainReply:
        require(result.size() == 101 && result.startsWith(QByteArray::fromHex("3DFF02")),
                "the gain reply");
        break;
    }
    return 0;
}
