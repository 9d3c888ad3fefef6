#include "app/appsettings.h"

#include "app/apppaths.h"

#include <QMutexLocker>

namespace {

QString fullKey(const QString &group, const QString &key)
{
    return QStringLiteral("/%1/%2").arg(group, key);
}

} // namespace

AppSettings::AppSettings()
    : settings(settingsFilePath(), QSettings::IniFormat)
{ }

AppSettings &AppSettings::instance()
{
    static AppSettings appSettings;
    return appSettings;
}

QVariant AppSettings::value(const QString &group, const QString &key, const QVariant &defaultValue)
{
    QMutexLocker locker(&mutex);
    return settings.value(fullKey(group, key), defaultValue);
}

void AppSettings::setValue(const QString &group, const QString &key, const QVariant &value)
{
    QMutexLocker locker(&mutex);
    settings.setValue(fullKey(group, key), value);
    // Written at once: a module's settings must survive a crash or a power
    // cut of an unattended plant PC, and writes are rare.
    settings.sync();
}
