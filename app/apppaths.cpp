#include "app/apppaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSettings>

Q_LOGGING_CATEGORY(logSettingsFile, "SettingsFile")

namespace {

SettingsFileSeam &seam()
{
    static SettingsFileSeam installed;
    return installed;
}

// Owner read and write only; creates the file empty when it does not exist
// yet, so that the write after it finds a private file to replace.
bool restrictToOwner(const QString &path)
{
    QFile file(path);
    if (!file.exists() && !file.open(QIODevice::WriteOnly))
        return false;
    file.close();
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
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

bool writeSettingsFile(const QString &path, bool secret,
                       const std::function<void(QSettings &settings)> &write)
{
    if (secret && !restrictToOwner(path)) {
        qCCritical(logSettingsFile).noquote()
                << "The settings file" << path
                << "cannot be made private to its owner; the password is not written";
        return false;
    }
    if (secret && seam())
        seam()(path, false);
    QSettings settings(path, QSettings::IniFormat);
    write(settings);
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        qCCritical(logSettingsFile).noquote() << "The settings file" << path << "cannot be written";
        return false;
    }
    if (secret && seam())
        seam()(path, true);
    return true;
}

void setSettingsFileSeam(SettingsFileSeam newSeam)
{
    seam() = std::move(newSeam);
}
