#include "app/appsettings.h"

#include "app/apppaths.h"

#include <QMutexLocker>

namespace {

QString fullKey(const QString &group, const QString &key)
{
    return QStringLiteral("/%1/%2").arg(group, key);
}

} // namespace

AppSettings::AppSettings() = default;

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
    // Written at once: a module's settings must survive a crash or a power
    // cut of an unattended plant PC, and writes are rare. Through a save of
    // the file rather than `settings`, so a write that fails (and is logged)
    // leaves nothing pending in the view Qt shares for a later sync to store.
    writeSettingsFile(settings.fileName(), {}, [&group, &key, &value](QSettings &file, bool) {
        file.setValue(fullKey(group, key), value);
    });
}
