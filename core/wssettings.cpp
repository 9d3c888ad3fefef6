#include "core/wssettings.h"

#include "core/wsvaluecheck.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QVector>
#include <QWidget>

#include <algorithm>

Q_LOGGING_CATEGORY(logWorkspace, "WSSettings")

namespace {

QString wsNumberGroup(int id)
{
    return QStringLiteral("id_%1").arg(id);
}

// The group that holds the module's options besides "id_N", or an empty text
// when there is none. An empty ".alias" names no group: opening "" and
// clearing it would wipe every module's options and all window geometries.
QString aliasGroup(int id, const ModuleOptions &options)
{
    const QString alias = options.value(QStringLiteral(".alias")).toString();
    return alias == wsNumberGroup(id) ? QString() : alias;
}

// A line of the file whose value the checks refuse: its bytes from `from` up
// to `to`, where the line break (or the ";" of a comment) that ends it
// stands, and its key and section as the file spells them.
struct RefusedLine
{
    int from = 0;
    int to = 0;
    QByteArray key;
    QByteArray section;
};

// The lines of the file whose values would be decoded unchecked. Lines are
// cut as QSettings cuts them: a backslash joins the next line, a line break
// or ";" inside quotes does not end the value, and a line that begins with
// "[" names a section, whose text is never decoded.
QVector<RefusedLine> refusedLines(const QByteArray &data)
{
    QVector<RefusedLine> refused;
    QByteArray section;
    const int size = data.size();
    // QSettings skips a UTF-8 byte order mark.
    int i = data.startsWith("\xef\xbb\xbf") ? 3 : 0;
    while (i < size) {
        const int start = i;
        int equals = -1;
        bool quoted = false;
        while (i < size) {
            const char ch = data.at(i);
            if ((ch == '\n' || ch == '\r' || ch == ';') && !quoted)
                break;
            if (ch == '=' && !quoted && equals < 0)
                equals = i;
            else if (ch == '"')
                quoted = !quoted;
            else if (ch == '\\' && i + 1 < size) {
                // An escaped line break, of one or two characters, joins lines.
                const char next = data.at(++i);
                if (i + 1 < size && next != data.at(i + 1) && (next == '\n' || next == '\r')
                    && (data.at(i + 1) == '\n' || data.at(i + 1) == '\r'))
                    ++i;
            }
            ++i;
        }
        int first = start;
        while (first < i && (data.at(first) == ' ' || data.at(first) == '\t'))
            ++first;
        if (first < i && data.at(first) == '[') {
            // The search stops at the line's end: a file of many lines that
            // open a section and never close it would cost a pass each.
            const char *const from = data.constData() + first;
            const int close = int(std::find(from, data.constData() + i, ']') - data.constData());
            section = data.mid(first + 1, close - first - 1);
        } else if (equals >= 0) {
            const QStringList elements = wsUnescapedValue(data, equals + 1, i);
            if (!std::all_of(elements.cbegin(), elements.cend(), wsElementSafe))
                refused.append(
                        {start, i, data.mid(first, equals - first).trimmed(), section.trimmed()});
        }
        // The rest of a line after ";" is a comment.
        while (i < size && data.at(i) != '\n' && data.at(i) != '\r')
            ++i;
        ++i;
    }
    return refused;
}

// The file without those lines, the rest byte for byte. What ended each line
// stays: an empty line, or a comment, reads as nothing.
QByteArray withoutLines(const QByteArray &data, const QVector<RefusedLine> &lines)
{
    QByteArray kept;
    int from = 0;
    for (const RefusedLine &line : lines) {
        kept += data.mid(from, line.from - from);
        from = line.to;
    }
    return kept + data.mid(from);
}

QString describedKey(const RefusedLine &line)
{
    return QStringLiteral("key \"%1\" of section [%2]")
            .arg(QString::fromUtf8(line.key), QString::fromUtf8(line.section));
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True when QSettings parses the text as a whole, each section and line.
// Only for checked text: parsing decodes every value.
bool parsesWhole(const QByteArray &text)
{
    QTemporaryFile file;
    if (!file.open() || file.write(text) != text.size() || !file.flush())
        return false;
    QSettings parsed(file.fileName(), QSettings::IniFormat);
    parsed.setIniCodec("UTF-8");
    parsed.allKeys();
    return parsed.status() == QSettings::NoError;
}

void warnUnreadable(const QString &owner, const QString &key, const QVariant &value)
{
    qCWarning(logWorkspace).noquote()
            << QStringLiteral("%1: option \"%2\" not saved: a value of type %3,"
                              " which the workspace cannot read back")
                       .arg(owner, key, QString::fromLatin1(value.typeName()));
}

// The files the default store reads, as Qt 5 picks them on a desktop Unix:
// `first` (the user's file of the application), the user's file of the
// organisation, then both in each system configuration folder. Only `first`
// when it is not where Qt would put it: the store then reads no other.
QStringList defaultStoreFiles(const QString &first)
{
    const QString user
            = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + '/';
    const QString appFile = first.mid(user.size());
    const int slash = appFile.indexOf(QLatin1Char('/'));
    const int dot = appFile.lastIndexOf(QLatin1Char('.'));
    if (!first.startsWith(user) || dot <= slash)
        return {first};
    QStringList names{appFile};
    if (slash >= 0)
        names << appFile.left(slash) + appFile.mid(dot);
    QStringList systemFolders
            = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    if (!systemFolders.isEmpty())
        systemFolders.removeFirst();
    QStringList files{first};
    if (slash >= 0)
        files << user + names.last();
    for (const QString &name : qAsConst(names)) {
        for (const QString &folder : qAsConst(systemFolders))
            files << folder + '/' + name;
    }
    return files;
}

QString describedKeys(const QVector<RefusedLine> &lines)
{
    QStringList keys;
    for (const RefusedLine &line : lines)
        keys << describedKey(line);
    return keys.join(QStringLiteral(", "));
}

} // namespace

struct WSSettings::Checked
{
    // What QSettings compares to tell whether a file changed since it read
    // it.
    struct Stamp
    {
        bool exists = false;
        qint64 size = 0;
        qint64 modifiedMs = 0;

        bool operator==(const Stamp &other) const
        {
            return exists == other.exists && size == other.size && modifiedMs == other.modifiedMs;
        }
    };

    // Every file the base reads, the one it writes first.
    QStringList files;
    // Each file as it was when last checked: as the base read it.
    QVector<Stamp> stamps;

    QVector<Stamp> now() const
    {
        QVector<Stamp> now;
        for (const QString &file : files) {
            const QFileInfo info(file);
            now << (info.exists()
                            ? Stamp{true, info.size(), info.lastModified().toMSecsSinceEpoch()}
                            : Stamp{});
        }
        return now;
    }
};

WSSettings::WSSettings(QObject *parent)
    : QSettings(parent)
    , checked(new Checked{defaultStoreFiles(fileName()), {}})
{
    setIniCodec("UTF-8");
    if (checked->files.size() == 1)
        setFallbacksEnabled(false);
    readChecked();
}

WSSettings::WSSettings(const QString &fileName, QObject *parent)
    : QSettings(fileName, QSettings::IniFormat, parent)
    , checked(new Checked{{fileName}, {}})
{
    setIniCodec("UTF-8");
    readChecked();
}

WSSettings::~WSSettings() = default;

// QSettings reads a file again whenever it syncs and finds the file changed
// on disk (at every save, and when the event loop delivers its own update)
// and decodes what it read at the next read, remove or save. So before each
// of those the store looks whether any of its files changed since it was
// checked; one that did is checked, and its refused lines are dropped,
// before the base reads it again. A file that changes between the check and
// the base's reading is checked again. Unchanged files cost a stat each.
//
// QSettings reads the lines of a section only when the section is first
// asked for, and only then finds a broken one; a file broken in a section
// nobody reads would pass for whole and be rewritten from the rest. Every
// section is read once the file is, so that status() judges the whole file.
void WSSettings::readChecked()
{
    // A file rewritten without refused lines changes once more; more changes
    // mean another process keeps writing it.
    constexpr int attempts = 4;
    for (int attempt = 0; attempt < attempts && !refused; ++attempt) {
        const QVector<Checked::Stamp> before = checked->now();
        if (before == checked->stamps)
            return;
        if (!checkFiles())
            return;
        sync();
        if (checked->now() == before) {
            checked->stamps = before;
            QSettings::allKeys();
            return;
        }
    }
    if (!refused) {
        refused = true;
        warnedDamaged = true;
        qCWarning(logWorkspace).noquote()
                << QStringLiteral("%1 keeps changing while it is read: the workspace is neither"
                                  " read nor saved")
                           .arg(fileName());
    }
}

// The written file loses the lines the checks refuse; when it cannot be
// rewritten without them, the store reads and saves nothing more. Another
// file (a fallback of the default store) that holds such a line stops the
// store from consulting any file but its own.
bool WSSettings::checkFiles()
{
    const QVector<RefusedLine> lines = refusedLines(readFile(fileName()));
    if (!lines.isEmpty()) {
        QString reason;
        refused = !dropRefusedLines(&reason);
        if (refused) {
            qCWarning(logWorkspace).noquote()
                    << QStringLiteral("%1 holds a value of a type the workspace"
                                      " cannot check (%2) and cannot be rewritten without it"
                                      " (%3): the workspace is neither read nor saved")
                               .arg(fileName(), describedKeys(lines), reason);
            warnedDamaged = true;
            return false;
        }
    }
    for (int i = 1; i < checked->files.size() && fallbacksEnabled(); ++i) {
        const QString &file = checked->files.at(i);
        const QVector<RefusedLine> fallback = refusedLines(readFile(file));
        if (fallback.isEmpty())
            continue;
        setFallbacksEnabled(false);
        qCWarning(logWorkspace).noquote()
                << QStringLiteral("%1 holds a value of a type the workspace cannot check (%2):"
                                  " no file but %3 is read")
                           .arg(file, describedKeys(fallback), fileName());
    }
    return true;
}

// A value the checks refuse costs its line, not the file: the file is
// rewritten without such lines before anything is decoded, and the base
// reads it again. This happens under the lock file QSettings takes to save,
// so that no other process's save falls between reading and replacing, and
// through a file that replaces the old one whole (a kill leaves the old file
// or the new). A file that would not parse even without those lines is left
// as it is, and neither read nor saved.
bool WSSettings::dropRefusedLines(QString *reason)
{
    // QSettings holds the lock only while it writes a small file; a lock
    // left by a process that died is taken over at once.
    constexpr int lockWaitMs = 2000;
    QLockFile lock(fileName() + QStringLiteral(".lock"));
    if (!lock.tryLock(lockWaitMs)) {
        *reason = lock.error() == QLockFile::LockFailedError
                ? QStringLiteral("another process holds its lock file")
                : QStringLiteral("its lock file cannot be made");
        return false;
    }
    const QByteArray data = readFile(fileName());
    const QVector<RefusedLine> lines = refusedLines(data);
    const QByteArray kept = withoutLines(data, lines);
    if (!refusedLines(kept).isEmpty() || !parsesWhole(kept)) {
        *reason = QStringLiteral("it also holds a line that cannot be parsed");
        return false;
    }
    if (!lines.isEmpty()) {
        QSaveFile file(fileName());
        const bool written = file.open(QIODevice::WriteOnly) && file.write(kept) == kept.size()
                && file.commit();
        if (!written) {
            *reason = file.errorString();
            return false;
        }
    }
    for (const RefusedLine &line : lines) {
        qCWarning(logWorkspace).noquote()
                << QStringLiteral("%1: dropped %2: a value of a type the workspace"
                                  " cannot check")
                           .arg(fileName(), describedKey(line));
    }
    // The file is shorter now, so the base reads it again; what it read
    // must be what was checked.
    sync();
    if (!refusedLines(readFile(fileName())).isEmpty()) {
        *reason = QStringLiteral("it changed while it was rewritten");
        return false;
    }
    return true;
}

bool WSSettings::damaged() const
{
    return refused || status() == QSettings::FormatError;
}

bool WSSettings::writable()
{
    readChecked();
    if (!damaged())
        return true;
    if (!warnedDamaged) {
        qCWarning(logWorkspace) << "cannot parse" << fileName() << "- the workspace is not saved";
        warnedDamaged = true;
    }
    return false;
}

bool WSSettings::flushed()
{
    sync();
    return status() == QSettings::NoError;
}

bool WSSettings::writeValue(const QString &group, const QString &key, const QVariant &value)
{
    if (!writable())
        return false;
    if (!wsReadableOnceWritten(value)) {
        warnUnreadable(QStringLiteral("group \"%1\"").arg(group), key, value);
        return false;
    }
    beginGroup(group);
    setValue(key, value);
    endGroup();
    return flushed();
}

QByteArray WSSettings::readMWGeometry()
{
    readChecked();
    if (refused)
        return QByteArray();
    return value(QStringLiteral("mainwindow/geometry")).toByteArray();
}

bool WSSettings::saveMWGeometry(const QByteArray &geometry)
{
    return writeValue(QStringLiteral("mainwindow"), QStringLiteral("geometry"), geometry);
}

QByteArray WSSettings::readMWState()
{
    readChecked();
    if (refused)
        return QByteArray();
    return value(QStringLiteral("mainwindow/state")).toByteArray();
}

bool WSSettings::saveMWState(const QByteArray &state)
{
    return writeValue(QStringLiteral("mainwindow"), QStringLiteral("state"), state);
}

QByteArray WSSettings::readModuleGeometry(int id, const QString &name)
{
    readChecked();
    if (refused)
        return QByteArray();
    beginGroup(QStringLiteral("modules/geometry"));
    const QByteArray geometry = value(QStringLiteral("id_%1_%2").arg(id).arg(name)).toByteArray();
    endGroup();
    return geometry;
}

bool WSSettings::saveModuleGeometry(int id, QWidget *widget, const QString &name)
{
    if (!widget)
        return false;
    return writeValue(QStringLiteral("modules/geometry"),
                      QStringLiteral("id_%1_%2").arg(id).arg(name), widget->saveGeometry());
}

void WSSettings::readModule(int id, ModuleOptions *options)
{
    if (refused)
        return;
    beginGroup(wsNumberGroup(id));
    for (const QString &key : allKeys())
        options->insert(key, value(key));
    endGroup();
    // A ".alias" read from the number group counts as well.
    const QString alias = aliasGroup(id, *options);
    if (alias.isEmpty())
        return;
    beginGroup(alias);
    for (const QString &key : allKeys())
        options->insert(key, value(key));
    endGroup();
}

// An option whose value the file could not be read back with is left out,
// with a warning; the module's other options are written.
void WSSettings::writeModule(int id, const ModuleOptions &options)
{
    beginGroup(wsNumberGroup(id));
    remove(QString());
    const QString alias = aliasGroup(id, options);
    if (!alias.isEmpty()) {
        endGroup();
        beginGroup(alias);
        remove(QString());
    }
    const QString group = alias.isEmpty() ? wsNumberGroup(id) : alias;
    for (auto it = options.cbegin(); it != options.cend(); ++it) {
        if (it.key().startsWith(QLatin1Char('.')))
            continue;
        if (wsReadableOnceWritten(it.value())) {
            setValue(it.key(), it.value());
        } else {
            warnUnreadable(QStringLiteral("module %1 (group \"%2\")").arg(id).arg(group), it.key(),
                           it.value());
        }
    }
    endGroup();
}

bool WSSettings::readModuleSetting(int id, ModuleOptions *options)
{
    if (!options)
        return false;
    readChecked();
    beginGroup(QStringLiteral("modules"));
    readModule(id, options);
    endGroup();
    return true;
}

bool WSSettings::saveModuleSetting(int id, ModuleOptions *options)
{
    if (!options || !writable())
        return false;
    beginGroup(QStringLiteral("modules"));
    writeModule(id, *options);
    endGroup();
    return flushed();
}

bool WSSettings::readAllModulesSetting(const QList<ModuleOptions *> &all)
{
    readChecked();
    beginGroup(QStringLiteral("modules"));
    for (int id = 0; id < all.size(); ++id) {
        if (all.at(id))
            readModule(id, all.at(id));
    }
    endGroup();
    return true;
}

bool WSSettings::saveAllModulesSetting(const QList<ModuleOptions *> &all)
{
    if (!writable())
        return false;
    beginGroup(QStringLiteral("modules"));
    for (int id = 0; id < all.size(); ++id) {
        if (all.at(id))
            writeModule(id, *all.at(id));
    }
    endGroup();
    return flushed();
}
