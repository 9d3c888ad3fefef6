#pragma once

// The sqlite3 command-line tool as the benchmarks' reference for SQL work on
// a configuration file.

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>

// Runs `script` (which starts with ".timer on") in the tool on a fresh copy
// of `source` at `copy`; the sum of the real times it reports, in seconds,
// or -1 when the tool fails.
inline double sqlite3RealSeconds(const QString &source, const QString &copy, const QString &script)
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
