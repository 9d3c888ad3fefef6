/*
 * Speaks the Sercalo command set over the writer and reader it was given: Transaction sends one
 * line, DoRead gathers the reply, and the reply's echoed command word is checked before its
 * argument text is returned. Every failure inside is thrown as the file's Exception, and each
 * public method catches it, stores its text in lastError and answers false or -1, so none of these
 * exceptions leaves the device. Callers count channels from 0 and the wire from 1, so ReadState
 * subtracts one and Switch adds one. ReadChanNum takes the count from the identity's model text.
 */
#include "plugins/portselector/sercaloswitchdevice.h"

#include <stdexcept>
#include <string>

namespace {

// Longest reply, line end included.
constexpr int maxReplyLength = 64;

// Shared text for any reply that is malformed, echoes another command or carries an unusable
// number.
const char unexpectedReply[] = "unexpected reply from switch device";

// A type of its own, so that the public methods catch only failures raised in this file and no
// other std::runtime_error.
class Exception : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void doThrow(const std::string &message)
{
    throw Exception(message);
}

// Drops leading bytes found in chars; an input made only of them gives an empty array.
QByteArray trimLeft(const QByteArray &text, const QByteArray &chars)
{
    int i = 0;
    while (i < text.size() && chars.contains(text.at(i)))
        ++i;
    return text.mid(i);
}

QByteArray trimRight(QByteArray text)
{
    while (!text.isEmpty() && QByteArray(" \r\n").contains(text.back()))
        text.chop(1);
    return text;
}

// std::stoi's reading: leading blanks and a sign allowed, stops at a non-digit.
int toPositiveChannel(const QByteArray &text)
{
    int value = 0;
    try {
        // std::stoi throws invalid_argument when there are no digits and out_of_range when the
        // value is too large, both logic_error subclasses; "3" gives 3, "abc" throws.
        value = std::stoi(text.toStdString());
    } catch (const std::logic_error &) {
        doThrow(unexpectedReply);
    }
    // Zero or a negative value is never a wire channel, since the wire counts from 1.
    if (value <= 0)
        doThrow(unexpectedReply);
    return value;
}

} // namespace

SercaloSwitchDevice::SercaloSwitchDevice(Writer writer, Reader reader)
    : writer(std::move(writer))
    , reader(std::move(reader))
{ }

const char *SercaloSwitchDevice::Type()
{
    return "sercalo";
}

QByteArray SercaloSwitchDevice::DoRead()
{
    // Two bytes first: a reply shorter than that is returned as it is, and Transaction rejects it.
    QByteArray reply = reader(2);
    if (reply.size() != 2)
        return reply;
    // Single bytes, so that nothing of a following reply is taken.
    while (reply.size() < maxReplyLength) {
        const QByteArray byte = reader(1);
        if (byte.isEmpty())
            return reply;
        reply += byte;
        // Stops at CR LF; 64 bytes without it end the loop, and Transaction rejects the line.
        if (reply.endsWith("\r\n"))
            return reply;
    }
    return reply;
}

QByteArray SercaloSwitchDevice::Transaction(const QByteArray &cmd, const QByteArray &args)
{
    lastError.clear();
    // SET with "3" becomes "SET 3\n", while POS with no arguments becomes "POS\n".
    const QByteArray request = args.isEmpty() ? cmd + '\n' : cmd + ' ' + args + '\n';
    if (writer(request) != request.size())
        doThrow("write error");
    QByteArray reply = DoRead();
    if (reply.isEmpty())
        doThrow("no reply from switch device");
    if (reply.size() < 2 || !reply.endsWith("\r\n"))
        doThrow(unexpectedReply);
    // "  POS 3\r\n" trims to "POS 3", which splits into head "POS" and tail "3".
    reply = trimRight(trimLeft(reply, " "));
    const int space = reply.indexOf(' ');
    const QByteArray head = space < 0 ? reply : reply.left(space);
    const QByteArray tail = space < 0 ? reply : trimLeft(reply.mid(space + 1), " ");
    // An ERR reply passes the device's own text after the word on in the message.
    if (head == "ERR")
        doThrow("device: " + tail.toStdString());
    if (head != cmd)
        doThrow(unexpectedReply);
    return tail;
}

bool SercaloSwitchDevice::Identify(QByteArray &idn)
{
    try {
        idn = Transaction("ID", QByteArray());
        return true;
    } catch (const Exception &e) {
        lastError = QString::fromUtf8(e.what());
        return false;
    }
}

int SercaloSwitchDevice::ReadState()
{
    try {
        return toPositiveChannel(Transaction("POS", QByteArray())) - 1;
    } catch (const Exception &e) {
        lastError = QString::fromUtf8(e.what());
        return -1;
    }
}

bool SercaloSwitchDevice::Switch(int ch)
{
    const QByteArray arg = QByteArray::number(ch + 1);
    try {
        // The switch must echo the requested wire channel; SET 4 answered with "SET 3" counts as a
        // failure.
        if (Transaction("SET", arg) != arg)
            doThrow(unexpectedReply);
        return true;
    } catch (const Exception &e) {
        lastError = QString::fromUtf8(e.what());
        return false;
    }
}

int SercaloSwitchDevice::ReadChanNum()
{
    QByteArray identity;
    try {
        identity = Transaction("ID", QByteArray());
    } catch (const Exception &e) {
        // A failure must not leave the device: its caller runs in a timer slot.
        lastError = QString::fromUtf8(e.what());
        return -1;
    }
    // Only the text before the first '|' is searched for the count.
    const int bar = identity.indexOf('|');
    const QByteArray model = bar < 0 ? identity : identity.left(bar);
    // The first "x<digits>" with a positive value that fits an int, as in "SW1x8".
    int from = 0;
    for (;;) {
        // In "SW1x8" the first 'x' is at index 3 and "8" gives 8; in "SW1x0x16" the 0 is rejected
        // and the search resumes after it, giving 16; with no qualifying 'x' left the answer is
        // -1.
        const int x = model.indexOf('x', from);
        if (x < 0)
            return -1;
        int end = x + 1;
        while (end < model.size() && model.at(end) >= '0' && model.at(end) <= '9')
            ++end;
        bool ok = false;
        const int value = model.mid(x + 1, end - x - 1).toInt(&ok);
        if (ok && value > 0)
            return value;
        from = end;
    }
}

QString SercaloSwitchDevice::ReadLastError()
{
    return lastError;
}
