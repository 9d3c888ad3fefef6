#pragma once

#include <QByteArray>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(logLineExtractor)

// Cuts text lines ended by CR LF out of a stream; the chunk is the line
// without its end, possibly empty.
//
// A line still open after maxLineBytes is dropped, and so is the rest of it
// up to its CR LF, so a device that never ends a line cannot fill memory and
// the tail of a dropped line never passes for a line of its own.
class LineExtractor
{
public:
    static constexpr int maxLineBytes = 1024 * 1024;

    bool operator()(QByteArray &buffer, QByteArray &chunk);

private:
    bool droppingLine = false; // within a line too long to keep
};
