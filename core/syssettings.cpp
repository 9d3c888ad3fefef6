/*
 * Reads the system configuration through QSettings in INI form, hiding group names and keys that
 * start with "#", "//" or ";" from its own listings. The constructor caches the "aliases" group as
 * a number-to-alias map and records the lines Qt cannot parse. The readers open groups with
 * beginGroup and close them before returning, except beginGroupModule and its two variants. A
 * per-module lookup tries the "id_N" group first and falls back to the alias group, while
 * readModuleSetting merges both groups with alias keys on top. Connection, menu and action lines
 * come back ordered by key, with aliases rewritten to module numbers.
 */
#include "core/syssettings.h"

#include "core/inilines.h"

#include <QFile>

namespace {

const QString noAliasGroup = QStringLiteral("__none__");

QString sysNumberGroup(int id)
{
    return QStringLiteral("id_%1").arg(id);
}

} // namespace

SysSettings::SysSettings(const QString &fileName, QObject *parent)
    : QSettings(fileName, QSettings::IniFormat, parent)
    , keyFilter(QStringLiteral("^(?!#|//|;)"))
    , itemSeparator(QLatin1Char(';'))
    , listSeparator(QLatin1Char(','))
{
    // This must come before the first read of the file so that its values decode as UTF-8.
    setIniCodec("UTF-8");
    findSkippedLines();

    beginGroup(QStringLiteral("aliases"));
    // This uses the class's filtered childKeys, so a switched-off entry such as "#id_3" gives no
    // alias. mid(3) drops the first three characters, so "id_12" gives 12, and a key whose rest is
    // not a base-10 integer is skipped. The map keeps the raw text, including an empty alias.
    for (const QString &key : childKeys()) {
        bool ok = false;
        const int id = key.mid(3).toInt(&ok, 10);
        if (ok)
            aliases.insert(id, value(key).toString());
    }
    endGroup();
}

SysSettings::~SysSettings() = default;

// Qt's own parse reads a section only when it is first asked for, and says
// no more than that something failed; the lines are cut here as Qt cuts
// them, once, from the file as it is when the reader is made.
void SysSettings::findSkippedLines()
{
    QFile file(fileName());
    // When the file cannot be opened, skipped stays empty, just as it does for a file Qt parses
    // whole.
    if (file.open(QIODevice::ReadOnly))
        skipped = iniUnparsableLines(file.readAll());
}

QStringList SysSettings::skippedLines() const
{
    return skipped;
}

QStringList SysSettings::filtered(const QStringList &names) const
{
    QStringList kept;
    for (const QString &name : names) {
        // indexIn returns 0 only when the anchored lookahead holds at the start, so "#old" and
        // "//x" are dropped while "a#b" is kept.
        if (keyFilter.indexIn(name) == 0)
            kept << name;
    }
    return kept;
}

QStringList SysSettings::childGroups() const
{
    return filtered(QSettings::childGroups());
}

QStringList SysSettings::childKeys() const
{
    return filtered(QSettings::childKeys());
}

QStringList SysSettings::allKeys() const
{
    return filtered(QSettings::allKeys());
}

QString SysSettings::readText(const QString &group, const QString &key)
{
    beginGroup(group);
    // A missing key reads as an empty string.
    const QString text = value(key).toString();
    endGroup();
    return text;
}

int SysSettings::readNumber(const QString &group, const QString &key, bool *found)
{
    beginGroup(group);
    // contains is asked inside the group. A missing key gives 0 with *found false, while a present
    // non-numeric text also gives 0 but with *found true.
    const bool present = contains(key);
    const int number = value(key).toInt();
    endGroup();
    if (found)
        *found = present;
    return number;
}

QString SysSettings::getSysSettingFileName()
{
    return readText(QStringLiteral("mainwindow"), QStringLiteral("cfgfile"));
}

QString SysSettings::getTitle()
{
    // Example: title "Main" with subtitle "Run" gives "Main - Run". An empty title gives just
    // "Run", and an empty subtitle leaves "Main - ".
    QString title = readText(QStringLiteral("mainwindow"), QStringLiteral("title"));
    if (!title.isEmpty())
        title += QStringLiteral(" - ");
    return title + readText(QStringLiteral("mainwindow"), QStringLiteral("subtitle"));
}

QString SysSettings::readVersion()
{
    beginGroup(QStringLiteral("mainwindow"));
    // Unlike readText, a missing version falls back to "Unknown" rather than an empty string.
    const QString version = value(QStringLiteral("version"), QStringLiteral("Unknown")).toString();
    endGroup();
    return version;
}

QString SysSettings::getLoggerFile()
{
    return readText(QStringLiteral("mainwindow"), QStringLiteral("loggerfile"));
}

int SysSettings::getLoggerLevel(bool *found)
{
    return readNumber(QStringLiteral("mainwindow"), QStringLiteral("loggerlevel"), found);
}

int SysSettings::getLoggerBlockCount(bool *found)
{
    return readNumber(QStringLiteral("mainwindow"), QStringLiteral("loggersize"), found);
}

QStringList SysSettings::orderedValues(const QStringList &path)
{
    // Each path element opens one group level, and the same number of endGroup calls below closes
    // them. An empty path reads every key of the current group. allKeys also lists keys of nested
    // groups, as "sub/key".
    for (const QString &group : path)
        beginGroup(group);
    QStringList keys = allKeys();
    // Case-sensitive comparison of UTF-16 code units: "10" before "9".
    keys.sort(Qt::CaseSensitive);
    QStringList values;
    for (const QString &key : keys) {
        // An unquoted value with commas arrives as a list and reads as "".
        values << value(key).toString();
    }
    for (int i = 0; i < path.size(); ++i)
        endGroup();
    return values;
}

QStringList SysSettings::readMenus()
{
    return orderedValues({QStringLiteral("mwelements"), QStringLiteral("menus")});
}

QStringList SysSettings::readToolBars()
{
    return orderedValues({QStringLiteral("mwelements"), QStringLiteral("toolbars")});
}

QString SysSettings::readMenuLabel(const QString &key)
{
    return readText(QStringLiteral("mwelements/menus"), key);
}

QString SysSettings::readToolBarLabel(const QString &key)
{
    return readText(QStringLiteral("mwelements/toolbars"), key);
}

QString SysSettings::readMenuName(const QString &id)
{
    return readText(QStringLiteral("mwelements/menunames"), id);
}

QString SysSettings::readToolBarName(const QString &id)
{
    return readText(QStringLiteral("mwelements/toolbarnames"), id);
}

QString SysSettings::aliasGroup(int id) const
{
    // An empty alias names no group of its own.
    const QString alias = aliases.value(id);
    return alias.isEmpty() ? noAliasGroup : alias;
}

void SysSettings::beginGroupModule(int id)
{
    // Example: id 5 opens "id_5" beneath whatever group is already open.
    beginGroup(sysNumberGroup(id));
}

void SysSettings::beginGroupModuleAliased(int id)
{
    beginGroup(aliasGroup(id));
}

void SysSettings::beginGroupModuleAuto(int id)
{
    // Unlike beginGroupModuleAliased, this looks for an "aliases" group beneath the currently open
    // group and reads the file rather than the cached map. With no such group, no entry, or an
    // empty alias, it opens the number group, never "__none__".
    QString name = sysNumberGroup(id);
    if (childGroups().contains(QStringLiteral("aliases"))) {
        beginGroup(QStringLiteral("aliases"));
        if (childKeys().contains(name)) {
            const QString alias = value(name).toString();
            if (!alias.isEmpty())
                name = alias;
        }
        endGroup();
    }
    beginGroup(name);
}

bool SysSettings::isModuleNameContains(int id)
{
    const QString key = QStringLiteral(".name");
    beginGroup(QStringLiteral("modules"));
    beginGroupModule(id);
    // No "__none__" step here: only a real alias may give a module its name.
    if (!contains(key) && !aliases.value(id).isEmpty()) {
        endGroup();
        beginGroupModuleAliased(id);
    }
    // The two endGroup calls close whichever module group is open and then "modules".
    const bool found = contains(key);
    endGroup();
    endGroup();
    return found;
}

QVariant SysSettings::valueFromGroupForModule(const QString &key, const QString &group, int id,
                                              const QVariant &defaultValue)
{
    beginGroup(group);
    beginGroupModule(id);
    QVariant result;
    // The number group wins whenever it holds the key. defaultValue applies only after the alias
    // group, or "__none__" when there is no alias, also lacks it. Example: key "wmain", group
    // "widgets", id 3 with alias "cam" reads widgets/id_3/wmain, else widgets/cam/wmain, else the
    // default.
    if (contains(key)) {
        result = value(key);
    } else {
        endGroup();
        beginGroupModuleAliased(id);
        result = value(key, defaultValue);
    }
    endGroup();
    endGroup();
    return result;
}

QString SysSettings::stringValueFromGroupForModule(const QString &key, const QString &group, int id,
                                                   const QString &defaultValue)
{
    return valueFromGroupForModule(key, group, id, defaultValue).toString();
}

bool SysSettings::boolValueFromGroupForModule(const QString &key, const QString &group, int id,
                                              const bool &defaultValue)
{
    return valueFromGroupForModule(key, group, id, defaultValue).toBool();
}

QVariant SysSettings::readModuleOption(int id, const QString &key)
{
    return valueFromGroupForModule(key, QStringLiteral("modules"), id, QVariant());
}

QString SysSettings::readModuleName(int id)
{
    return stringValueFromGroupForModule(QStringLiteral(".name"), QStringLiteral("modules"), id,
                                         QString());
}

int SysSettings::readModuleThread(int id)
{
    const QVariant thread = readModuleOption(id, QStringLiteral(".thread"));
    // readModuleOption passes an invalid QVariant as the default, so -1 means ".thread" is in
    // neither group. A present non-numeric text gives 0.
    return thread.isValid() ? thread.toInt() : -1;
}

void SysSettings::mergeGroup(const QString &group, QHash<QString, QVariant> *options)
{
    beginGroup(group);
    for (const QString &key : allKeys())
        options->insert(key, value(key));
    endGroup();
}

bool SysSettings::readModuleSetting(int id, QHash<QString, QVariant> *options)
{
    // A null options pointer reads nothing and reports false. Otherwise the hash is added to, not
    // cleared, so the caller's entries survive unless a key repeats.
    if (!options)
        return false;
    beginGroup(QStringLiteral("modules"));
    mergeGroup(sysNumberGroup(id), options);
    // Alias keys win in the merge, while a single lookup prefers the number group.
    mergeGroup(aliasGroup(id), options);
    endGroup();

    // ".alias" as the file gives it, an empty text included.
    const QString key = sysNumberGroup(id);
    beginGroup(QStringLiteral("aliases"));
    // Without an entry in "aliases", ".alias" holds the number group's name, e.g. "id_4".
    const QString alias = contains(key) ? value(key).toString() : key;
    endGroup();
    options->insert(QStringLiteral(".alias"), alias);
    return true;
}

QString SysSettings::readModuleWMain(int id)
{
    return stringValueFromGroupForModule(QStringLiteral("wmain"), QStringLiteral("widgets"), id,
                                         QString());
}

QString SysSettings::readModuleWMainObjName(int id)
{
    return stringValueFromGroupForModule(QStringLiteral("wmainobjname"), QStringLiteral("widgets"),
                                         id, QString());
}

QString SysSettings::readModuleWOptions(int id)
{
    return stringValueFromGroupForModule(QStringLiteral("woptions"), QStringLiteral("widgets"), id,
                                         QString());
}

QString SysSettings::readModuleWOptionsAct(int id)
{
    return stringValueFromGroupForModule(QStringLiteral("actnamewoptions"),
                                         QStringLiteral("widgets"), id, QString());
}

QString SysSettings::readModuleWOptionsStatusTip(int id)
{
    return stringValueFromGroupForModule(QStringLiteral("woptionsstatustip"),
                                         QStringLiteral("widgets"), id, QString());
}

bool SysSettings::isModuleMainLayout(int id)
{
    return boolValueFromGroupForModule(QStringLiteral("ismainlayout"), QStringLiteral("widgets"),
                                       id, false);
}

bool SysSettings::isModuleWOptionsDialog(int id)
{
    return boolValueFromGroupForModule(QStringLiteral("woptionsdialog"), QStringLiteral("widgets"),
                                       id, false);
}

QStringList SysSettings::replaceAliasesToId(const QStringList &lines, const QString &newPrefix,
                                            const QString &separator, const QString &oldPrefix)
{
    QStringList result = lines;
    for (QString &line : result) {
        // QMap walks the aliases in ascending module number. For each alias only the first
        // matching rule applies: at the line's start only that occurrence is rewritten, otherwise
        // every occurrence after an item separator, else every one after a list separator. An
        // alias counts only when the line start or a separator comes before it and the separator
        // follows it.
        for (auto it = aliases.cbegin(); it != aliases.cend(); ++it) {
            // An empty alias would make the bare separator a pattern.
            if (it.value().isEmpty())
                continue;
            // Example from the first pass of readConnections (no old prefix, new prefix "id_",
            // separator ";"), with alias "cam" for module 3: "cam;out" becomes "id_3;out". The
            // second pass turns "act:cam," into "actid_3,".
            const QString pattern = oldPrefix + it.value() + separator;
            const QString replacement = newPrefix + QString::number(it.key()) + separator;
            if (line.startsWith(pattern))
                line.replace(0, pattern.size(), replacement);
            else if (line.contains(itemSeparator + pattern))
                line.replace(itemSeparator + pattern, itemSeparator + replacement);
            else if (line.contains(listSeparator + pattern))
                line.replace(listSeparator + pattern, listSeparator + replacement);
        }
    }
    return result;
}

QStringList SysSettings::readConnections()
{
    const QStringList lines = orderedValues({QStringLiteral("connections")});
    const QStringList modules
            = replaceAliasesToId(lines, QStringLiteral("id_"), itemSeparator, QString());
    // The second pass runs on the first pass's output, so both the module references and the
    // "act:" references end up rewritten.
    return replaceAliasesToId(modules, QStringLiteral("actid_"), listSeparator,
                              QStringLiteral("act:"));
}

QStringList SysSettings::readReferences(const QStringList &path)
{
    // With both prefixes empty, an alias becomes the bare number: "cam,open" becomes "3,open" for
    // module 3.
    return replaceAliasesToId(orderedValues(path), QString(), listSeparator, QString());
}

QStringList SysSettings::readMenusActions(const QString &id)
{
    return readReferences({QStringLiteral("actions"), QStringLiteral("mwMenus"), id});
}

QStringList SysSettings::readToolBarsActions(const QString &id)
{
    return readReferences({QStringLiteral("actions"), QStringLiteral("mwToolBars"), id});
}

QStringList SysSettings::readActions()
{
    beginGroup(QStringLiteral("actions/mw"));
    const QStringList keys = allKeys();
    endGroup();
    // Here the keys themselves are rewritten, not their values, and they are not sorted first.
    return replaceAliasesToId(keys, QString(), listSeparator, QString());
}
