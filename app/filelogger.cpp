#include "app/filelogger.h"

#include "app/apppaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTextCodec>
#include <QTextStream>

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
    // lines written before the restart (or before a kill) stay.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Append)) {
        file.reset();
        return false;
    }
    stream = std::make_unique<QTextStream>(file.get());
    stream->setCodec(QTextCodec::codecForName("UTF-8"));
    // A kill may have cut the last line: the first new one starts on its own.
    const qint64 size = file->size();
    if (size > 0) {
        QFile reader(fileName);
        char last = '\n';
        if (reader.open(QIODevice::ReadOnly) && reader.seek(size - 1))
            reader.getChar(&last);
        if (last != '\n') {
            *stream << '\n';
            stream->flush();
        }
    }
    return true;
}

void FileLogger::close()
{
    stream.reset();
    if (file)
        file->close();
    file.reset();
}

void FileLogger::printMessage(const QString &msg)
{
    printMessage(msg, DateAndTime);
}

void FileLogger::printMessage(const QString &msg, FileLogger::TimePrinting t)
{
    if (!stream)
        return;
    const QDateTime now = QDateTime::currentDateTime();
    switch (t) {
    case DateAndTime:
        *stream << '[' << now.toString(QStringLiteral("yyyy.MM.dd hh:mm:ss")) << "] " << msg;
        break;
    case TimeOnly:
        *stream << '[' << now.toString(QStringLiteral("hh:mm:ss")) << "] " << msg;
        break;
    case NoTime:
        *stream << msg;
        break;
    default:
        return;
    }
    *stream << '\n';
    stream->flush();
}

void FileLogger::setPath(const QString &path)
{
    directory = path;
}
