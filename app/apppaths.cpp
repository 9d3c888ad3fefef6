#include "app/apppaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QSettings>
#include <QVariant>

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

QHash<QString, QVariant> keysAndValues(const QSettings &settings)
{
    QHash<QString, QVariant> values;
    for (const QString &key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}

// Qt keeps a settings file's values in a cache that the whole program
// shares, and there keeps a write that failed as still to be written: every
// later reader would take it as stored, and the next write that lands, of any
// key, would store it. So the values the file held are put back.
void putBack(QSettings &settings, const QHash<QString, QVariant> &held)
{
    for (const QString &key : settings.allKeys()) {
        if (!held.contains(key))
            settings.remove(key);
    }
    for (auto it = held.cbegin(); it != held.cend(); ++it) {
        if (settings.value(it.key()) != it.value())
            settings.setValue(it.key(), it.value());
    }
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
    const QHash<QString, QVariant> held = keysAndValues(settings);
    write(settings, isPrivate);
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        qCCritical(logSettingsFile).noquote() << "The settings file" << path << "cannot be written";
        putBack(settings, held);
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
