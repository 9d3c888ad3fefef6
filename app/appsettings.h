#pragma once

#include "app/apppaths.h"
#include "app/settingsfile.h"

#include <QMutex>
#include <QString>
#include <QVariant>
#include <QVector>

// A value to store under a key of an AppSettings group.
struct AppSettingsValue
{
    AppSettingsValue() = default;
    AppSettingsValue(const QString &key, const QVariant &value)
        : key(key)
        , value(value)
    { }

    QString key;
    QVariant value;
    // With `onlyOverHeld`, the value is written only while the file still
    // holds `held` under the key (an invalid `held`: while the file lacks
    // the key), so that it never lands over a value another writer stored
    // since `held` was read.
    bool onlyOverHeld = false;
    QVariant held;
};
using AppSettingsValues = QVector<AppSettingsValue>;

// The settings file as the optional modules and their dialogs share it.
// Every access is serialised, so any thread may call it; a read followed by
// a write is not atomic as a pair.
class AppSettings
{
public:
    static AppSettings &instance();

    // Reads "/group/key" from the file as it is now, another program's edit
    // included; the default when absent. Reading writes nothing of its own.
    QVariant value(const QString &group, const QString &key,
                   const QVariant &defaultValue = QVariant());
    // Stores every value under "/group/<key>" in one save of the file: all
    // of them land or none does. A failure is logged with its cause; the
    // result tells the caller (settingsFileWriteMessage with fileName()).
    SettingsFileSave setValues(const QString &group, const AppSettingsValues &values);
    SettingsFileSave setValue(const QString &group, const QString &key, const QVariant &value);
    // The settings file's path, for the operator's messages.
    QString fileName() const;

    AppSettings(const AppSettings &) = delete;
    AppSettings &operator=(const AppSettings &) = delete;

private:
    AppSettings();

    // varnex.ini beside the program.
    SettingsFile settings;
    QMutex mutex; // guards settings
};
