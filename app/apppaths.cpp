#include "app/apppaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSettings>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(logSettingsFile, "SettingsFile")

namespace {

SettingsFileSeam &seam()
{
    static SettingsFileSeam installed;
    return installed;
}

const QFileDevice::Permissions ownerAccess
        = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
const QFileDevice::Permissions othersAccess = QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
        | QFileDevice::ExeOther;

// Takes the group's and others' access away and checks that it went: a file
// system without POSIX modes may accept the change and still show the file
// to everyone. The owner's access stays as it is, so a file made read-only
// stays so. Creates the file empty when it does not exist yet, so that the
// write after it finds a private file to replace.
bool restrictToOwner(const QString &path)
{
    QFile file(path);
    if (!file.exists() && !file.open(QIODevice::WriteOnly))
        return false;
    file.close();
    const QFileDevice::Permissions mode = file.permissions();
    if ((mode & othersAccess) && !file.setPermissions(mode & ownerAccess))
        return false;
    if (seam())
        seam()(path, false);
    return !(QFile::permissions(path) & othersAccess);
}

bool ownedByAnotherUser(const QString &path)
{
#ifdef Q_OS_UNIX
    const QFileInfo info(path);
    return info.exists() && info.ownerId() != uint(::geteuid());
#else
    Q_UNUSED(path)
    return false;
#endif
}

} // namespace

QString settingsFilePath()
{
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath()
                                    + QStringLiteral("/varnex.ini"));
}

QString userDefaultPath()
{
    const QString home = QDir::homePath();
    if (home == QDir::rootPath())
        return QCoreApplication::applicationDirPath();
    return home;
}

SettingsFileWrite writeSettingsFile(
        const QString &path, const SettingsSecret &secret,
        const std::function<void(QSettings &settings, bool withSecret)> &write)
{
    const bool stands
            = !secret.key.isEmpty() && QSettings(path, QSettings::IniFormat).contains(secret.key);
    bool isPrivate = true;
    if ((secret.written || stands) && !restrictToOwner(path)) {
        isPrivate = false;
        if (stands && ownedByAnotherUser(path)) {
            qCCritical(logSettingsFile).noquote()
                    << "The settings file" << path
                    << "holds a password, cannot be made private to its owner and belongs to "
                       "another user; nothing is written";
            return SettingsFileWrite::NotPrivate;
        }
        qCCritical(logSettingsFile).noquote()
                << "The settings file" << path
                << "cannot be made private to its owner; it is written without the password";
    }
    QSettings settings(path, QSettings::IniFormat);
    // A line the reader cannot parse leaves a format error on the object even
    // after a write that has replaced the file without it; the file is then
    // judged by reading it afresh.
    const bool damaged = settings.status() == QSettings::FormatError;
    write(settings, isPrivate);
    settings.sync();
    const QSettings::Status status
            = damaged ? QSettings(path, QSettings::IniFormat).status() : settings.status();
    if (status != QSettings::NoError) {
        qCCritical(logSettingsFile).noquote() << "The settings file" << path << "cannot be written";
        return SettingsFileWrite::NotWritten;
    }
    if ((secret.written || stands) && seam())
        seam()(path, true);
    return isPrivate ? SettingsFileWrite::Written : SettingsFileWrite::WrittenWithoutSecret;
}

QString settingsFileWriteMessage(SettingsFileWrite result, const QString &path,
                                 const SettingsSecret &secret)
{
    const char *text = nullptr;
    switch (result) {
    case SettingsFileWrite::Written:
        return QString();
    case SettingsFileWrite::WrittenWithoutSecret:
        text = secret.written
                ? QT_TRANSLATE_NOOP("SettingsFile",
                                    "The password was NOT saved: the settings file %1 cannot be "
                                    "made private to its owner, so others could read a password "
                                    "in it. The other settings were saved; the file keeps the "
                                    "password it held before, if any.")
                : QT_TRANSLATE_NOOP("SettingsFile",
                                    "The settings were saved, but the settings file %1 cannot be "
                                    "made private to its owner: others may be able to read the "
                                    "password it holds.");
        break;
    case SettingsFileWrite::NotPrivate:
        text = QT_TRANSLATE_NOOP("SettingsFile",
                                 "The settings were NOT saved: the settings file %1 holds a "
                                 "password and cannot be made private to its owner. It belongs to "
                                 "another user; saving would make it yours and could show the "
                                 "password to others.");
        break;
    case SettingsFileWrite::NotWritten:
        text = QT_TRANSLATE_NOOP("SettingsFile",
                                 "The settings were NOT saved: the settings file %1 cannot be "
                                 "written. Check that the file and its folder are writable and "
                                 "that the disk is not full.");
        break;
    }
    return QCoreApplication::translate("SettingsFile", text).arg(QDir::toNativeSeparators(path));
}

void setSettingsFileSeam(SettingsFileSeam newSeam)
{
    seam() = std::move(newSeam);
}
