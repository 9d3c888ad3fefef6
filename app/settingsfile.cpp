#include "app/settingsfile.h"

#include "app/apppaths.h"

Q_LOGGING_CATEGORY(logSettingsFile, "SettingsFile")

SettingsFile::SettingsFile()
    : SettingsFile(settingsFilePath())
{ }

SettingsFile::SettingsFile(const QString &path)
    : QSettings(path, QSettings::IniFormat)
{
    // Before the first read: the shared view decodes a section once.
    setIniCodec("UTF-8");
}

SettingsFile::~SettingsFile() = default;

QString SettingsFile::csvDelimiter(const QString &key) const
{
    const QString fallback = QLatin1String(defaultCsvDelimiter);
    const QVariant stored = value(key);
    if (!stored.isValid())
        return fallback;
    // A list of more than one element reads as empty text.
    const QString text = stored.toString();
    if (!text.isEmpty())
        return text;
    qCWarning(logSettingsFile).noquote().nospace()
            << "The CSV separator " << key << " in " << fileName() << " reads as empty; \""
            << fallback << "\" is used. Write a separator there in quotes, e.g. \";\" or \",\"";
    return fallback;
}
