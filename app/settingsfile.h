#pragma once

#include <QLoggingCategory>
#include <QSettings>
#include <QString>

// The settings file's own messages: its saves and what its readers find in
// it.
Q_DECLARE_LOGGING_CATEGORY(logSettingsFile)

// The program's settings file in Qt's INI format, its text read and written
// as UTF-8: what an operator or scripts/run.sh types into it reads as typed,
// and the program writes non-ASCII text as it is. Text written earlier in
// Qt's escaped form ("\x416") reads the same.
//
// Qt reads a settings file once for the whole program (per path) and decodes
// each section with the codec of the QSettings that first reads from it: a
// single QSettings on the file without this codec decodes a section as
// Latin-1 for every other reader too. So the program opens the file through
// this class only. A QSettings object belongs to the thread that uses it.
class SettingsFile : public QSettings
{
public:
    // varnex.ini beside the program (settingsFilePath()).
    SettingsFile();
    explicit SettingsFile(const QString &path);
    ~SettingsFile() override;

    // The separator of CSV fields stored under `key` (set in the settings
    // dialog or typed into the file), or defaultCsvDelimiter when the key is
    // absent or its text is empty: fields run together without one. The INI
    // format reads a hand-typed `key=;` as empty (";" opens a comment) and
    // `key=,` as a list, which reads as empty too; `key=";"` reads right.
    QString csvDelimiter(const QString &key) const;

    static constexpr char defaultCsvDelimiter[] = ";";
};
