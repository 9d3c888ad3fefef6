#pragma once

#include "app/settingsfile.h"

#include <QMutex>
#include <QVariant>

// The settings file as the optional modules and their dialogs share it.
// Every access is serialised, so any thread may call it; a read followed by
// a write is not atomic as a pair.
class AppSettings
{
public:
    static AppSettings &instance();

    // Reads "/group/key"; the default when absent. Reading writes nothing.
    QVariant value(const QString &group, const QString &key,
                   const QVariant &defaultValue = QVariant());
    void setValue(const QString &group, const QString &key, const QVariant &value);

    AppSettings(const AppSettings &) = delete;
    AppSettings &operator=(const AppSettings &) = delete;

private:
    AppSettings();

    // varnex.ini beside the program.
    SettingsFile settings;
    QMutex mutex; // guards settings
};
