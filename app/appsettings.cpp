#include "app/appsettings.h"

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
    // Qt reads the file again only at a sync, and only when its size or
    // modification time changed: a dialog shows what the file holds when it
    // opens, not what the program read first.
    settings.sync();
    return settings.value(fullKey(group, key), defaultValue);
}

SettingsFileSave AppSettings::setValues(const QString &group, const AppSettingsValues &values)
{
    QMutexLocker locker(&mutex);
    // Written at once: a module's settings must survive a crash or a power
    // cut of an unattended plant PC, and writes are rare. Through a save of
    // the file rather than `settings`, so a write that fails (and is logged)
    // leaves nothing pending in the view Qt shares for a later sync to store.
    return writeSettingsFile(settings.fileName(), {}, [&group, &values](QSettings &file, bool) {
        for (const AppSettingsValue &value : values) {
            const QString key = fullKey(group, value.key);
            // What the file holds now, read under the file's lock.
            if (value.onlyOverHeld
                && (value.held.isValid() ? file.value(key) != value.held : file.contains(key)))
                continue;
            file.setValue(key, value.value);
        }
    });
}

SettingsFileSave AppSettings::setValue(const QString &group, const QString &key,
                                       const QVariant &value)
{
    return setValues(group, {{key, value}});
}

QString AppSettings::fileName() const
{
    // QSettings keeps it as given, so no lock is needed.
    return settings.fileName();
}
