#pragma once

#include "app/apppaths.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>

// Another program that holds the settings file's lock as QSettings takes it:
// a live python3 process that makes the lock file naming its process,
// program and host, flock()s it, and lets it go when this object ends. A
// lock file a run killed here left behind is removed first.
class SettingsLockHolder
{
public:
    SettingsLockHolder()
    {
        QFile::remove(lockPath);
        if (!QFileInfo(python).isExecutable()) {
            reason = QStringLiteral("no /usr/bin/python3 to hold the lock");
            return;
        }
        process.start(python,
                      {QStringLiteral("-c"), QString::fromLatin1(script), lockPath,
                       QSysInfo::machineHostName(),
                       QString::fromLatin1(QSysInfo::machineUniqueId()),
                       QString::fromLatin1(QSysInfo::bootUniqueId())});
        if (!process.waitForStarted()) {
            reason = QStringLiteral("python3 does not start");
            return;
        }
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead()) {
                reason = QString::fromLocal8Bit(process.readAllStandardError());
                return;
            }
        }
        if (process.readLine() != "held\n")
            reason = QStringLiteral("python3 does not hold the lock");
    }
    ~SettingsLockHolder() { release(); }
    SettingsLockHolder(const SettingsLockHolder &) = delete;
    SettingsLockHolder &operator=(const SettingsLockHolder &) = delete;

    // Why the lock is not held; empty when it is.
    QString whyNot() const { return reason; }
    qint64 processId() const { return process.processId(); }

    // Lets the lock go: the holder ends as its input closes.
    void release()
    {
        if (process.state() != QProcess::NotRunning) {
            process.closeWriteChannel();
            if (!process.waitForFinished()) {
                process.kill();
                process.waitForFinished();
            }
        }
        QFile::remove(lockPath);
    }

private:
    static constexpr char script[] = R"(
import fcntl, os, sys
path, host, machine, boot = sys.argv[1:5]
fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_EXCL, 0o644)
fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
program = os.path.basename(os.readlink('/proc/self/exe'))
os.write(fd, f'{os.getpid()}\n{program}\n{host}\n{machine}\n{boot}\n'.encode())
print('held', flush=True)
sys.stdin.read()
)";

    const QString python = QStringLiteral("/usr/bin/python3");
    const QString lockPath = settingsFilePath() + QStringLiteral(".lock");
    QProcess process;
    QString reason;
};
