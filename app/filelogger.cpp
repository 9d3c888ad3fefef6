#include "app/filelogger.h"

#include "app/apppaths.h"
#include "app/fullwrite.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(logFileLogger, "FileLogger")

const QString lineStampFormat = QStringLiteral("yyyy.MM.dd hh:mm:ss");

} // namespace

FileLogger::FileLogger(const QString &path, QObject *parent)
    : QObject(parent)
    , directory(path.isEmpty() ? userDefaultPath() : path)
{ }

FileLogger::~FileLogger()
{
    close();
}

bool FileLogger::restart()
{
    close();
    fileName = QDir::toNativeSeparators(
            directory + QStringLiteral("/log_")
            + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss"))
            + QStringLiteral(".txt"));
    file = std::make_unique<QFile>(fileName);
    // A restart within the same second names the same file: append, so the
    // lines written before the restart (or before a kill) stay. Unbuffered:
    // a line the disk cuts short is seen at once.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Append
                    | QIODevice::Unbuffered)) {
        file.reset();
        return false;
    }
    // A kill may have cut the last line: the first new one starts on its own.
    const qint64 size = file->size();
    if (size > 0) {
        QFile reader(fileName);
        char last = '\n';
        if (reader.open(QIODevice::ReadOnly) && reader.seek(size - 1))
            reader.getChar(&last);
        lineEndOwed = last != '\n';
    }
    return true;
}

void FileLogger::close()
{
    if (file)
        file->close();
    file.reset();
    lineEndOwed = false;
}

void FileLogger::printMessage(const QString &msg)
{
    printMessage(msg, DateAndTime);
}

void FileLogger::printMessage(const QString &msg, FileLogger::TimePrinting t)
{
    if (!file)
        return;
    const QDateTime now = QDateTime::currentDateTime();
    QString line;
    switch (t) {
    case DateAndTime:
        line = QLatin1Char('[') + now.toString(lineStampFormat) + QStringLiteral("] ") + msg;
        break;
    case TimeOnly:
        line = QLatin1Char('[') + now.toString(QStringLiteral("hh:mm:ss")) + QStringLiteral("] ")
                + msg;
        break;
    case NoTime:
        line = msg;
        break;
    default:
        return;
    }

    QByteArray bytes;
    if (lineEndOwed)
        bytes += '\n';
    if (refusedLines > 0) {
        bytes += QStringLiteral("[%1] %2 messages dropped: cannot write the file: %3\n")
                         .arg(now.toString(lineStampFormat))
                         .arg(refusedLines)
                         .arg(refusedReason)
                         .toUtf8();
    }
    // UTF-8 whatever the locale: operator texts are Russian.
    bytes += line.toUtf8();
    bytes += '\n';
    QString reason;
    if (writeWhole(bytes, &reason)) {
        lineEndOwed = false;
        refusedLines = 0;
        writeFailing = false;
        return;
    }
    ++refusedLines;
    refusedReason = reason;
    reportFailure(reason);
}

bool FileLogger::writeWhole(const QByteArray &bytes, QString *reason)
{
    const qint64 before = file->pos();
    qint64 written = 0;
    if (writeEveryByte(*file, bytes, reason, &written))
        return true;
    // The file keeps ending where it did; should the cut fail, what went in
    // stays and the next line starts on a line of its own.
    if (written > 0 && !file->resize(before))
        lineEndOwed = true;
    return false;
}

void FileLogger::reportFailure(const QString &reason)
{
    if (!writeFailing
        && (!sinceFailureReport.isValid()
            || sinceFailureReport.elapsed() >= writeFailureReportIntervalMs)) {
        qCWarning(logFileLogger,
                  "Cannot write the message file %s: %s; messages are dropped "
                  "and counted until it can",
                  qPrintable(fileName), qPrintable(reason));
        sinceFailureReport.start();
    }
    writeFailing = true;
}

void FileLogger::setPath(const QString &path)
{
    directory = path;
}
