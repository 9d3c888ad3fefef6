#pragma once

// The sqlite3 command-line tool as a yardstick: runs `script` (which starts
// with ".timer on") on a fresh copy of the database at `source` and returns
// the sum of the real times the tool printed, in seconds; -1 when the tool
// failed.

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>

inline double sqlite3ScriptSeconds(const QString &source, const QString &copy,
                                   const QString &script)
{
    static const QRegularExpression realTime(QStringLiteral("Run Time: real ([0-9.]+)"));
    QFile::remove(copy);
    QFile::copy(source, copy);
    QProcess tool;
    tool.start(QStringLiteral("sqlite3"), {copy});
    tool.write(script.toUtf8());
    tool.closeWriteChannel();
    if (!tool.waitForFinished(60000) || tool.exitCode() != 0)
        return -1.0;
    double seconds = 0.0;
    auto matches = realTime.globalMatch(QString::fromUtf8(tool.readAllStandardOutput()));
    while (matches.hasNext())
        seconds += matches.next().captured(1).toDouble();
    return seconds;
}
