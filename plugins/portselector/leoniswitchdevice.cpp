/*
 * Speaks the Leoni command set through the writer and reader the device was given. Each query
 * writes one CR LF command and then takes one reply line, first two bytes and then one byte at a
 * time until CR LF, within 16 bytes. Channel numbers are shifted by one on the way out and on the
 * way back. The identity and the channel count are both taken from the same type line.
 */
#include "plugins/portselector/leoniswitchdevice.h"

#include <QRegularExpression>

#include <algorithm>

namespace {
// Longest reply line, line end included.
constexpr int maxLineLength = 16;
constexpr int maxChannels = 16;
} // namespace

LeoniSwitchDevice::LeoniSwitchDevice(Writer writer, Reader reader)
    : writer(std::move(writer))
    , reader(std::move(reader))
{ }

const char *LeoniSwitchDevice::Type()
{
    return "leoni";
}

QByteArray LeoniSwitchDevice::DoRead(int maxLen)
{
    // No line is shorter than its CR LF, so the first two bytes are read together; fewer than two
    // means no reply came.
    QByteArray line = reader(2);
    if (line.size() < 2)
        return QByteArray();
    // Single bytes, so that nothing of a following reply is taken.
    for (int i = std::max(maxLen - 2, 0); i > 0; --i) {
        const QByteArray byte = reader(1);
        if (byte.isEmpty())
            return QByteArray();
        line += byte;
        // For example, the reply "3\r\n" arrives as "3\r" and then "\n", so the loop ends after
        // one byte and returns "3".
        if (line.endsWith("\r\n"))
            return line.simplified();
    }
    // Running out of the byte budget before CR LF gives an empty result, as a failed read does.
    return QByteArray();
}

QByteArray LeoniSwitchDevice::Query(const QByteArray &command)
{
    if (writer(command) <= 0)
        return QByteArray();
    return DoRead(maxLineLength);
}

int LeoniSwitchDevice::ReadState()
{
    const QByteArray line = Query(QByteArrayLiteral("ch?\r\n"));
    if (line.isEmpty())
        return -1;
    bool ok = false;
    const int ch = line.toInt(&ok);
    // The wire counts from 1: a reply of 3 becomes channel 2 here.
    return ok ? ch - 1 : -1;
}

bool LeoniSwitchDevice::Switch(int ch)
{
    // Channel 2 goes out as "ch3". Success is judged only by reading the position back and
    // comparing it with `ch`.
    if (writer(QStringLiteral("ch%1\r\n").arg(ch + 1).toLatin1()) <= 0)
        return false;
    return ReadState() == ch;
}

bool LeoniSwitchDevice::Identify(QByteArray &idn)
{
    const QByteArray line = Query(QByteArrayLiteral("type?\r\n"));
    if (line.isEmpty())
        return false;
    idn = line;
    return true;
}

int LeoniSwitchDevice::ReadChanNum()
{
    const QByteArray line = Query(QByteArrayLiteral("type?\r\n"));
    if (line.isEmpty())
        return -1;
    const int n = ExtractChanNum(line.constData());
    return n > 0 ? n : -1;
}

int LeoniSwitchDevice::ExtractChanNum(const char *text)
{
    // The whole text must match; compiled once, thread-safe by static initialisation.
    static const QRegularExpression typeLine(
            QRegularExpression::anchoredPattern(QStringLiteral("eol.+x([0-9]+)")));
    const QRegularExpressionMatch match = typeLine.match(QLatin1String(text));
    if (!match.hasMatch())
        return -1;
    bool ok = false;
    // For "eol 1x8" the capture is 8. Counts of 0 or above maxChannels, and digits too long for an
    // int, give -1.
    const int n = match.capturedRef(1).toInt(&ok);
    return (ok && n >= 1 && n <= maxChannels) ? n : -1;
}

QString LeoniSwitchDevice::ReadLastError()
{
    // Nothing is written or read for this call.
    return QString();
}
