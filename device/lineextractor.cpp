#include "device/lineextractor.h"

Q_LOGGING_CATEGORY(logLineExtractor, "LineExtractor", QtDebugMsg)

namespace {
const QByteArray extractorLineEnd("\r\n");
}

bool LineExtractor::operator()(QByteArray &buffer, QByteArray &chunk)
{
    chunk.clear();
    // A buffer shorter than what was cut from it is not the one cut.
    if (cutBytes > buffer.size())
        cutBytes = 0;
    for (;;) {
        const int end = buffer.indexOf(extractorLineEnd, cutBytes);
        // Without a line end a trailing CR may be the first half of one.
        const int lineBytes = qMax(
                0, (end >= 0 ? end : buffer.size() - (buffer.endsWith('\r') ? 1 : 0)) - cutBytes);
        if (!droppingLine && lineBytes > maxLineBytes) {
            qCCritical(logLineExtractor)
                    << "A line longer than" << maxLineBytes << "bytes is dropped";
            droppingLine = true;
        }
        if (end < 0) {
            // The lines cut leave the buffer together, with what is dropped.
            buffer.remove(0, cutBytes + (droppingLine ? lineBytes : 0));
            cutBytes = 0;
            return false;
        }
        const int next = end + extractorLineEnd.size();
        if (droppingLine) {
            cutBytes = next;
            droppingLine = false;
            continue;
        }
        chunk = buffer.mid(cutBytes, end - cutBytes);
        cutBytes = next;
        return true;
    }
}
