#pragma once

#include "core/coreglobal.h"

#include <QMap>
#include <QRegExp>
#include <QSettings>
#include <QStringList>
#include <QVariant>

// Reader of a system configuration file (Qt's INI format, UTF-8): the main
// window's texts and log settings, the modules with their threads, options and
// aliases, window titles, menus, tool bars and connection lines. It never
// writes the file. Used from the thread that drives the kernel; the current
// group is shared state, so calls must not run concurrently.
//
// Module N is described under "id_N" and, when it has a non-empty alias, under
// the alias group as well; without one "__none__" stands in. A file that
// QSettings cannot parse reads as an empty store (the caller checks status()).
class ZO_CORE_EXPORT SysSettings : public QSettings
{
public:
    explicit SysSettings(const QString &fileName, QObject *parent = nullptr);
    ~SysSettings() override;

    // The base's lists for the current group without the switched-off names.
    QStringList childGroups() const;
    QStringList childKeys() const;
    QStringList allKeys() const;

    // The lines of the file that Qt's INI format cannot parse, as found when
    // the reader was made: "line N: "text"" for the first few, then how many
    // more there are. Empty for a file Qt parses whole.
    QStringList skippedLines() const;

    QString getSysSettingFileName();
    QString getTitle();
    QString readVersion();
    QString getLoggerFile();
    int getLoggerLevel(bool *found = nullptr);
    int getLoggerBlockCount(bool *found = nullptr);

    QStringList readMenus();
    QStringList readToolBars();
    QString readMenuLabel(const QString &key);
    QString readToolBarLabel(const QString &key);
    QString readMenuName(const QString &id);
    QString readToolBarName(const QString &id);

    // These three leave one more group level open for the caller's endGroup().
    void beginGroupModule(int id);
    void beginGroupModuleAliased(int id);
    void beginGroupModuleAuto(int id);

    bool isModuleNameContains(int id);
    QVariant valueFromGroupForModule(const QString &key, const QString &group, int id,
                                     const QVariant &defaultValue);
    QString stringValueFromGroupForModule(const QString &key, const QString &group, int id,
                                          const QString &defaultValue);
    bool boolValueFromGroupForModule(const QString &key, const QString &group, int id,
                                     const bool &defaultValue);
    QVariant readModuleOption(int id, const QString &key);
    QString readModuleName(int id);
    int readModuleThread(int id);
    bool readModuleSetting(int id, QHash<QString, QVariant> *options);

    QString readModuleWMain(int id);
    QString readModuleWMainObjName(int id);
    QString readModuleWOptions(int id);
    QString readModuleWOptionsAct(int id);
    QString readModuleWOptionsStatusTip(int id);
    bool isModuleMainLayout(int id);
    bool isModuleWOptionsDialog(int id);

    QStringList replaceAliasesToId(const QStringList &lines, const QString &newPrefix,
                                   const QString &separator, const QString &oldPrefix);
    QStringList readConnections();
    QStringList readMenusActions(const QString &id);
    QStringList readToolBarsActions(const QString &id);
    QStringList readActions();

private:
    void findSkippedLines();
    QStringList filtered(const QStringList &names) const;
    QString readText(const QString &group, const QString &key);
    int readNumber(const QString &group, const QString &key, bool *found);
    QString aliasGroup(int id) const;
    QStringList orderedValues(const QStringList &path);
    QStringList readReferences(const QStringList &path);
    void mergeGroup(const QString &group, QHash<QString, QVariant> *options);

    // Module number to alias, built once from the file's "aliases" group.
    QMap<int, QString> aliases;
    // Names that begin with "#", "//" or ";" are switched off.
    QRegExp keyFilter;
    QChar itemSeparator;
    QChar listSeparator;
    QStringList skipped;
};
