#pragma once

#include "app/logfilewriter.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QThread>

// The log file as the program writes it: a LogFileWriter in a thread of its
// own, installed as the process's message handler, writing "<name>_*.log"
// into the current directory. The files of that name are removed before and
// after.
class LogFileCapture
{
public:
    explicit LogFileCapture(const QString &name)
        : name(name)
        , writer(name, 1 << 20, {})
    {
        removeFiles();
        writer.startIn(&thread);
        LogFileWriter::install(&writer);
    }

    ~LogFileCapture()
    {
        stop();
        removeFiles();
    }

    // Stops the writer as the program's exit does: what was queued before is
    // written, nothing after. False when its thread did not end.
    bool stop()
    {
        if (!thread.isRunning())
            return true;
        writer.abort();
        const bool ended = thread.wait(30000);
        LogFileWriter::uninstall();
        return ended;
    }

    // The lines of the files written, oldest file first.
    QStringList lines() const
    {
        QStringList all;
        for (const QString &file : files()) {
            QFile log(QDir::current().filePath(file));
            if (log.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(log.readAll())
                               .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        }
        return all;
    }

private:
    QStringList files() const
    {
        return QDir::current().entryList({name + QStringLiteral("_*.log")}, QDir::Files,
                                         QDir::Name);
    }

    void removeFiles() const
    {
        for (const QString &file : files())
            QFile::remove(QDir::current().filePath(file));
    }

    QString name;
    QThread thread;
    LogFileWriter writer;
};
