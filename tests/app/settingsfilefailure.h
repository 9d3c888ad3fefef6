#pragma once

#include "app/apppaths.h"
#include "tests/ordinaryuser.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QString>
#include <QTest>

#include <memory>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// While it lives, the settings file refuses a save as an operator's system
// would, through the kernel's own checks (for root too, see OrdinaryUser):
// - "read-only file": the file's mode is r--r--r--;
// - "read-only folder": the program's folder, which holds the file, is
//   r-x------, so no lock or temporary file can be made beside the file;
// - "another owner": the file belongs to another user, so its mode cannot be
//   changed, and anyone may write it. Only root can arrange this one;
// - "lock held": another writer holds the file's lock all along (a save
//   waits for it a few seconds, then gives up).
// Modes and owners are put back, and the lock let go, at the end.
class SettingsFileFailure
{
public:
    explicit SettingsFileFailure(const QString &kind)
        : path(QFile::encodeName(settingsFilePath()))
        , folder(QFile::encodeName(QFileInfo(settingsFilePath()).absolutePath()))
    {
        fileSaved = ::stat(path.constData(), &file) == 0;
        folderSaved = ::stat(folder.constData(), &dir) == 0;
        if (kind == QLatin1String("read-only file")) {
            ::chmod(path.constData(), 0444);
        } else if (kind == QLatin1String("read-only folder")) {
            ::chmod(folder.constData(), 0500);
        } else if (kind == QLatin1String("lock held")) {
            if (!lock.tryLock(0)) {
                reason = QStringLiteral("the lock file cannot be taken");
                return;
            }
        } else if (kind == QLatin1String("another owner")) {
            if (::geteuid() != 0) {
                reason = QStringLiteral("only root can give a file to another user");
                return;
            }
            if (::chown(path.constData(), otherUserId, otherUserId) != 0
                || ::chmod(path.constData(), 0666) != 0) {
                reason = QStringLiteral("the file cannot be given to another user");
                return;
            }
        }
        user = std::make_unique<OrdinaryUser>();
        if (!user->isActive())
            reason = QStringLiteral("root's overrides of file modes cannot be dropped");
    }
    ~SettingsFileFailure()
    {
        user.reset();
        lock.unlock();
        if (folderSaved)
            ::chmod(folder.constData(), dir.st_mode & 07777);
        // The file may have been replaced meanwhile; the one there now gets
        // the old mode and owner back.
        if (fileSaved && ::access(path.constData(), F_OK) == 0) {
            ::chmod(path.constData(), file.st_mode & 07777);
            if (::geteuid() == 0 && ::chown(path.constData(), file.st_uid, file.st_gid) != 0)
                qWarning("the settings file's owner cannot be put back");
        }
    }
    SettingsFileFailure(const SettingsFileFailure &) = delete;
    SettingsFileFailure &operator=(const SettingsFileFailure &) = delete;

    // Why the failure could not be arranged; empty when it is in place.
    QString whyNot() const { return reason; }

    // The failures a dialog's save is tried against, as a test table: the
    // kind, whether the file exists and holds a password beforehand, whether
    // the operator asks to save a password (column `passwordColumn`), and
    // what the message says failed.
    static void addRows(const char *passwordColumn)
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<bool>("passwordStored");
        QTest::addColumn<bool>(passwordColumn);
        QTest::addColumn<QString>("told");

        const QString readOnly = QStringLiteral("cannot be written: it is read-only");
        const QString folder = QStringLiteral("cannot be written: its folder may not be written");
        QTest::newRow("read-only file") << "read-only file" << true << false << false << readOnly;
        QTest::newRow("read-only file, password to save")
                << "read-only file" << true << false << true << readOnly;
        QTest::newRow("read-only folder, password stored")
                << "read-only folder" << true << true << false << folder;
        QTest::newRow("read-only folder, no file yet, password to save")
                << "read-only folder" << false << false << true << folder;
        QTest::newRow("lock held, password to save")
                << "lock held" << true << false << true
                << "cannot be written: another writer holds its lock file";
        QTest::newRow("another user's file that holds a password")
                << "another owner" << true << true << true << "belongs to another user";
    }

private:
    // "nobody" on Debian; any user other than the one running the tests.
    static constexpr uid_t otherUserId = 65534;

    const QByteArray path;
    const QByteArray folder;
    struct stat file = {};
    struct stat dir = {};
    bool fileSaved = false;
    bool folderSaved = false;
    std::unique_ptr<OrdinaryUser> user;
    QLockFile lock{settingsFilePath() + QStringLiteral(".lock")};
    QString reason;
};

// While it lives, the settings file behaves as on a file system without
// POSIX modes: it is open to its group and others, and the save's
// restriction to its owner seems to work but leaves it so.
class ModesIgnored
{
public:
    ModesIgnored()
    {
        set = QFile::setPermissions(settingsFilePath(), open);
        setSettingsFileSeam([](const QString &file, bool written) {
            if (!written)
                QFile::setPermissions(file, open);
        });
    }
    ~ModesIgnored() { setSettingsFileSeam(nullptr); }
    ModesIgnored(const ModesIgnored &) = delete;
    ModesIgnored &operator=(const ModesIgnored &) = delete;

    // False when the file could not be opened to others to begin with.
    bool isActive() const { return set; }

private:
    static constexpr QFileDevice::Permissions open{QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                   | QFileDevice::ReadGroup
                                                   | QFileDevice::ReadOther};
    bool set = false;
};
