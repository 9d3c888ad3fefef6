/*
 * A read-only text pane that stamps lines with the local time and caps both line length and block
 * count for display. It can mirror full lines to a FileLogger it owns and fix its height to a
 * count of text lines.
 */
#include "app/plainlogger.h"

#include "app/filelogger.h"

#include <QDateTime>

namespace {

// Builds "[" + the current local time in the given format + "] " + message.
QString stamped(const QString &format, const QString &msg)
{
    return QLatin1Char('[') + QDateTime::currentDateTime().toString(format) + QStringLiteral("] ")
            + msg;
}

const QString dateTimeFormat = QStringLiteral("yyyy.MM.dd hh:mm:ss");

} // namespace

QString PlainLogger::shown(const QString &line)
{
    // If the limit were 100, a 130-character line would show its first 100 characters plus a note
    // of 30 more.
    if (line.size() <= maxShownLength)
        return line;
    return line.left(maxShownLength)
            + tr(" [... %1 more characters not shown]").arg(line.size() - maxShownLength);
}

PlainLogger::PlainLogger(bool withFiling, const QString &path, bool fixedMode, int fixedLineCount,
                         QWidget *parent)
    : QPlainTextEdit(parent)
{
    setReadOnly(true);
    // QPlainTextEdit removes the oldest blocks beyond maxLineCount.
    setMaximumBlockCount(maxLineCount);
    setCenterOnScroll(true);
    setFixedMode(fixedMode, fixedLineCount);
    // The file logger is parented to the pane, so it goes with it.
    if (withFiling)
        fileLogger = new FileLogger(path, this);
}

void PlainLogger::printMessage(const QString &msg)
{
    appendLine(stamped(dateTimeFormat, msg));
}

void PlainLogger::printMessage(const QString &msg, int type)
{
    switch (type) {
    case 0:
        appendLine(stamped(dateTimeFormat, msg));
        break;
    case 1:
        // Type 1 stamps the time only, type 2 adds no stamp, and any other type prints nothing.
        appendLine(stamped(QStringLiteral("hh:mm:ss"), msg));
        break;
    case 2:
        appendLine(msg);
        break;
    default:
        break;
    }
}

void PlainLogger::putMessage(const QString &msg)
{
    // putMessage writes to the screen only, never to the file.
    appendPlainText(shown(stamped(dateTimeFormat, msg)));
}

void PlainLogger::appendLine(const QString &line)
{
    appendPlainText(shown(line));
    if (fileLogger)
        fileLogger->printMessage(line, FileLogger::NoTime);
}

void PlainLogger::setFixedMode(bool fixed, int lineCount)
{
    fixedMode = fixed;
    fixedLineCount = lineCount;
    setSizePolicy(QSizePolicy::Expanding, fixed ? QSizePolicy::Fixed : QSizePolicy::Expanding);
    applyFixedHeight();
}

void PlainLogger::setFixedLineCount(int lineCount)
{
    fixedLineCount = lineCount;
    applyFixedHeight();
}

void PlainLogger::applyFixedHeight()
{
    // Outside fixed mode the count is only stored; it is applied once fixed mode is set.
    if (!fixedMode)
        return;
    // A 16 px line spacing and 20 lines give 320 px, set as both minimum and maximum height.
    const int height = fontMetrics().lineSpacing() * fixedLineCount;
    setMinimumHeight(height);
    setMaximumHeight(height);
}

void PlainLogger::setWithFiling(bool on, const QString &path)
{
    if (on && !fileLogger) {
        fileLogger = new FileLogger(path, this);
    } else if (!on && fileLogger) {
        delete fileLogger;
        fileLogger = nullptr;
    }
}

void PlainLogger::setPath(const QString &path)
{
    // Without a file logger the path is ignored; setWithFiling takes its own path when filing is
    // turned on.
    if (fileLogger)
        fileLogger->setPath(path);
}
