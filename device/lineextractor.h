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
//
// The lines cut from one buffer leave it together, when no whole line is
// left: removing each line from the front would move the rest of the buffer
// once per line, and a read full of short lines would cost its size squared.
class LineExtractor
{
public:
    static constexpr int maxLineBytes = 1024 * 1024;

    bool operator()(QByteArray &buffer, QByteArray &chunk);

private:
    bool droppingLine = false; // within a line too long to keep
    int cutBytes = 0; // bytes at the front of the buffer already cut into lines
};
