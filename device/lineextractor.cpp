#include "device/lineextractor.h"

Q_LOGGING_CATEGORY(logLineExtractor, "LineExtractor", QtDebugMsg)

namespace {
const QByteArray extractorLineEnd("\r\n");
}

bool LineExtractor::operator()(QByteArray &buffer, QByteArray &chunk)
{
    chunk.clear();
    for (;;) {
        const int end = buffer.indexOf(extractorLineEnd);
        // Without a line end a trailing CR may be the first half of one.
        const int lineBytes = end >= 0 ? end : buffer.size() - (buffer.endsWith('\r') ? 1 : 0);
        if (!droppingLine && lineBytes > maxLineBytes) {
            qCCritical(logLineExtractor)
                    << "A line longer than" << maxLineBytes << "bytes is dropped";
            droppingLine = true;
        }
        if (end < 0) {
            if (droppingLine)
                buffer.remove(0, lineBytes);
            return false;
        }
        if (droppingLine) {
            buffer.remove(0, end + extractorLineEnd.size());
            droppingLine = false;
            continue;
        }
        chunk = buffer.left(end);
        buffer.remove(0, end + extractorLineEnd.size());
        return true;
    }
}
