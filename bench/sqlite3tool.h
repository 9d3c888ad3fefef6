#pragma once

// The sqlite3 command-line tool as the benchmarks' reference for database
// writes: runs a script on a fresh copy of a database file and reports the
// time the tool itself measured (".timer on").

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>

// Copies `source` to `copy`, runs `script` (".timer on" is put in front)
// through sqlite3 on the copy and returns the sum of its "real" times in
// seconds; -1 when the tool fails.
inline double sqlite3ToolSeconds(const QString &source, const QString &copy, const QString &script)
{
    QFile::remove(copy);
    QFile::copy(source, copy);
    QProcess tool;
    tool.start(QStringLiteral("sqlite3"), {copy});
    tool.write(QByteArrayLiteral(".timer on\n") + script.toUtf8());
    tool.closeWriteChannel();
    if (!tool.waitForFinished(60000) || tool.exitCode() != 0)
        return -1.0;
    static const QRegularExpression realTime(QStringLiteral("Run Time: real ([0-9.]+)"));
    double seconds = 0.0;
    auto matches = realTime.globalMatch(QString::fromUtf8(tool.readAllStandardOutput()));
    while (matches.hasNext())
        seconds += matches.next().captured(1).toDouble();
    return seconds;
}
