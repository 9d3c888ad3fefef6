#include "core/wssettings.h"

#include "core/inilines.h"
#include "core/wskeptlines.h"
#include "core/wsvaluecheck.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QVector>
#include <QWidget>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <sys/stat.h>
#endif

Q_LOGGING_CATEGORY(logWorkspace, "WSSettings")

namespace {

// QSettings holds its lock only while it writes a small file, and the store
// while it writes one. A lock file that names a process that died is taken
// over at once (Qt looks the process up); an empty one, left by a kill
// between the lock file's making and its content, once it stayed empty for
// ownerlessLockAgeMs, well within this wait.
constexpr int lockWaitMs = 2000;
// QLockFile writes its owner into the lock file right after making it, so
// one still empty this long belongs to a process killed in between. Qt
// would wait until it is half a minute old, and every save until then would
// fail.
constexpr qint64 ownerlessLockAgeMs = 1000;
// How often a waiting save looks at the lock again.
constexpr int lockPollMs = 50;

// What begins the name of every file a save makes beside the workspace file
// (its scratch copy, with Qt's partial file and lock of that copy): a save
// killed before it ended leaves them, and the next save removes them.
const char scratchSuffix[] = ".save-";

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

// The lines of the file whose values would be decoded unchecked, cut as
// QSettings cuts them. The text of a section line is never decoded.
QVector<RefusedLine> refusedLines(const QByteArray &data)
{
    QVector<RefusedLine> refused;
    QByteArray section;
    for (const IniLine &line : iniLines(data)) {
        if (iniSectionLine(data, line)) {
            const char *const from = data.constData() + line.from;
            const int close = int(std::find(from, data.constData() + line.to, ']') - from);
            section = data.mid(line.from + 1, close - 1);
        } else if (line.equals >= 0) {
            const QStringList elements = wsUnescapedValue(data, line.equals + 1, line.to);
            if (!std::all_of(elements.cbegin(), elements.cend(), wsElementSafe))
                refused.append({line.from, line.to,
                                data.mid(line.from, line.equals - line.from).trimmed(),
                                section.trimmed()});
        }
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

// Writes every byte and flushes them; else cancels the write, so that the
// file keeps what it held. QSaveFile's commit alone would not see the bytes
// that fail in its close, and would put a cut file in place. A flush cut
// short (the disk filled up) names no reason; flushing the rest once more
// fails with the system's own words.
bool writeAll(QFileDevice &file, const QByteArray &bytes, QString *reason)
{
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0) {
            *reason = file.errorString();
            return false;
        }
        done += written;
    }
    if (!file.flush() && !file.flush()) {
        *reason = file.errorString();
        return false;
    }
    return true;
}

bool writeFlushed(QSaveFile &file, const QByteArray &bytes, QString *reason)
{
    if (writeAll(file, bytes, reason))
        return true;
    file.cancelWriting();
    return false;
}

// The system's reason why `path`, a file of the store's own, takes no more
// bytes ("No space left on device"), found by appending a block, the room a
// small file such as a lock file takes; empty when it takes them. Qt keeps
// that reason to itself where it writes a settings file or a lock file.
QString refusalAt(const QString &path)
{
    constexpr int blockBytes = 4096;
    QFile file(path);
    if (!file.open(QIODevice::Append | QIODevice::Unbuffered))
        return file.errorString();
    const QByteArray block(blockBytes, '\n');
    // A write cut short names no reason; writing the rest does.
    for (qint64 done = 0; done < block.size();) {
        const qint64 written = file.write(block.constData() + done, block.size() - done);
        if (written <= 0)
            return file.errorString();
        done += written;
    }
    return QString();
}

// Why the lock file of `path` could not be taken.
QString lockRefusal(const QLockFile &lock, const QString &path)
{
    if (lock.error() == QLockFile::LockFailedError)
        return QStringLiteral("another process holds its lock file");
    QTemporaryFile probe(path + QLatin1String(scratchSuffix) + QStringLiteral("XXXXXX"));
    const QString refusal = probe.open() ? refusalAt(probe.fileName()) : probe.errorString();
    return refusal.isEmpty() ? QStringLiteral("its lock file cannot be made")
                             : QStringLiteral("its lock file cannot be made: %1").arg(refusal);
}

// Whether `bytes`, as QSettings wrote them for `keys` keys, are whole. The
// disk cuts a file short, so what it holds is a start of what Qt meant to
// write; Qt writes each key on a line of its own, below its section's line,
// and ends every line with a line break. A cut start ends inside a line, or
// lacks a key. A key Qt spells so that its "=" reads as escaped ("x//" as
// "\\=") still takes its line.
bool wholeIni(const QByteArray &bytes, int keys)
{
    if (bytes.isEmpty())
        return keys == 0;
    const QVector<IniLine> lines = iniLines(bytes);
    const auto keyLines = std::count_if(lines.cbegin(), lines.cend(), [&](const IniLine &line) {
        return !iniSectionLine(bytes, line);
    });
    return bytes.endsWith('\n') && keyLines == keys;
}

// Removes the lock file when a killed process left it without an owner.
// Another save may be doing the same and then take the lock: the removal
// runs under the guard Qt itself takes to remove a stale lock, and QLockFile
// refuses to remove one that its live maker still holds open.
bool takeOverOwnerlessLock(QLockFile &lock, const QString &lockPath)
{
    const auto ownerless = [&lockPath] {
        const QFileInfo info(lockPath);
        return info.exists() && info.size() == 0
                && info.lastModified().msecsTo(QDateTime::currentDateTimeUtc())
                > ownerlessLockAgeMs;
    };
    if (!ownerless())
        return false;
    QLockFile removing(lockPath + QStringLiteral(".rmlock"));
    if (!removing.tryLock(0) || !ownerless() || !lock.removeStaleLockFile())
        return false;
    qCWarning(logWorkspace).noquote()
            << QStringLiteral("the lock file %1, left empty by a killed process, is taken over")
                       .arg(lockPath);
    return true;
}

// Takes the lock file of `path`, waiting up to lockWaitMs for its holder.
bool takeLock(QLockFile &lock, const QString &path)
{
    const QString lockPath = path + QStringLiteral(".lock");
    const QDeadlineTimer deadline(lockWaitMs);
    for (;;) {
        if (lock.tryLock(int(qMin<qint64>(lockPollMs, deadline.remainingTime()))))
            return true;
        if (lock.error() != QLockFile::LockFailedError)
            return false;
        if (!takeOverOwnerlessLock(lock, lockPath) && deadline.hasExpired())
            return false;
    }
}

// Whether QSettings finds `key` under its own name: its lookups take out an
// empty part of a name ("a//b" is looked up as "a/b").
bool plainKey(const QString &key)
{
    return !key.startsWith(QLatin1Char('/')) && !key.endsWith(QLatin1Char('/'))
            && !key.contains(QLatin1String("//"));
}

// Values read from a file are texts, lists and tagged values; QVariant's ==
// would take "abc" for true.
bool sameReading(const QVariant &a, const QVariant &b)
{
    return a.userType() == b.userType() && a == b;
}

// The file's keys as Qt read them from the scratch copy of its bytes, then
// as the edit left them, and the keys the edit added or gave another value;
// written by Qt into that copy when the edit changed any.
struct QtRewrite
{
    bool changed = false;
    QSet<QString> originalKeys;
    QSet<QString> keys;
    QSet<QString> touched;
};

QtRewrite rewriteThroughQt(const QString &scratch, const std::function<bool(QSettings &)> &edit)
{
    QtRewrite rewrite;
    QSettings copy(scratch, QSettings::IniFormat);
    copy.setIniCodec("UTF-8");
    // A key with an empty part cannot be looked up, nor set: the edit can
    // only remove it.
    QHash<QString, QVariant> values;
    for (const QString &key : copy.allKeys()) {
        rewrite.originalKeys.insert(key);
        if (plainKey(key))
            values.insert(key, copy.value(key));
    }
    rewrite.changed = edit(copy);
    if (!rewrite.changed)
        return rewrite;
    for (const QString &key : copy.allKeys()) {
        rewrite.keys.insert(key);
        if (!rewrite.originalKeys.contains(key)
            || (plainKey(key) && !sameReading(values.value(key), copy.value(key))))
            rewrite.touched.insert(key);
    }
    copy.sync();
    return rewrite;
}

// Removes what saves killed before they ended left beside `path`, but `own`.
// Called under the lock, while no other save is under way. Names are
// compared as text: a workspace file's name may hold wildcards.
void removeLeftovers(const QString &path, const QString &own)
{
    const QFileInfo info(path);
    const QDir folder = info.dir();
    const QString prefix = info.fileName() + QLatin1String(scratchSuffix);
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (name.startsWith(prefix) && folder.filePath(name) != own)
            QFile::remove(folder.filePath(name));
    }
}

// Whether `settings` holds `group` (below its current group) or keys below
// it: removing the group then changes the file.
bool holds(QSettings &settings, const QString &group)
{
    bool held = settings.contains(group);
    settings.beginGroup(group);
    held = held || !settings.allKeys().isEmpty();
    settings.endGroup();
    return held;
}

} // namespace

// What tells whether a file changed since it was checked: QSettings
// compares the size and the time of the last change, and replaces a file it
// saves by a new one. Read straight from the file system: QFileInfo gives
// the time in local time, whose conversion reads the zone file at every read
// of the store. Outside the anonymous namespace: the store's own record
// of its files holds it.
struct WSFileStamp
{
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;

    bool operator==(const WSFileStamp &other) const
    {
        return exists == other.exists && device == other.device && inode == other.inode
                && size == other.size && modifiedNs == other.modifiedNs;
    }

    static WSFileStamp of(const QString &file)
    {
#ifdef Q_OS_LINUX
        struct stat status;
        if (::stat(QFile::encodeName(file).constData(), &status) != 0)
            return {};
        return {true, quint64(status.st_dev), quint64(status.st_ino), qint64(status.st_size),
                qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
#else
        const QFileInfo info(file);
        if (!info.exists())
            return {};
        return {true, 0, 0, info.size(), info.lastModified().toMSecsSinceEpoch() * 1000000};
#endif
    }
};

namespace {

// Qt's rewrite of `held`, the file's bytes, with `edit`, made in a scratch
// copy beside `path`; twelve random letters make its name new to the folder
// and, in all likelihood, to Qt's cache of the files this process opened.
// The copy goes once its bytes are read, so its room is the file's. False
// with the reason when the copy cannot be made, or Qt's bytes are not whole
// (the disk cut them short); `bytes` is left empty when the edit changed
// nothing.
bool rewriteWhole(const QString &path, const QByteArray &held,
                  const std::function<bool(QSettings &)> &edit, QtRewrite *rewrite,
                  QByteArray *bytes, QString *reason)
{
    QTemporaryFile scratchFile(path + QLatin1String(scratchSuffix)
                               + QStringLiteral("XXXXXXXXXXXX"));
    if (!scratchFile.open() || !writeAll(scratchFile, held, reason)) {
        if (reason->isEmpty())
            *reason = scratchFile.errorString();
        return false;
    }
    scratchFile.close();
    const QString scratch = scratchFile.fileName();
    removeLeftovers(path, scratch);

    const WSFileStamp copied = WSFileStamp::of(scratch);
    *rewrite = rewriteThroughQt(scratch, edit);
    if (!rewrite->changed)
        return true;
    *bytes = readFile(scratch);
    const bool replaced = !(WSFileStamp::of(scratch) == copied);
    if (!replaced || !wholeIni(*bytes, rewrite->keys.size())) {
        *reason = refusalAt(scratch);
        if (reason->isEmpty())
            *reason = replaced ? QStringLiteral("its new content was cut short")
                               : QStringLiteral("its new content could not be written");
        return false;
    }
    return true;
}

// Replaces `path` by `bytes` through a write flushed before it is committed.
// Qt takes a file it read for unchanged while its size and its time of last
// change, in milliseconds, are: a new file of the old size written within
// the same tick of the file system's clock would leave the base, and every
// QSettings of the process on this file, with the old keys. So where the
// replaced file had this size, `oldModifiedMs` is its time (else -1), and
// the new file written in that same millisecond gets one more.
bool commitWhole(const QString &path, const QByteArray &bytes, qint64 oldModifiedMs,
                 QString *reason)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *reason = file.errorString();
        return false;
    }
    if (!writeFlushed(file, bytes, reason))
        return false;
    const QDateTime written = file.fileTime(QFileDevice::FileModificationTime);
    if (written.toMSecsSinceEpoch() == oldModifiedMs
        && !file.setFileTime(written.addMSecs(1), QFileDevice::FileModificationTime)) {
        *reason = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *reason = file.errorString();
        return false;
    }
    return true;
}
} // namespace

struct WSSettings::Checked
{
    using Stamp = WSFileStamp;

    // Every file the base reads, the one it writes first.
    QStringList files;
    // Each file as it was when last checked: as the base read it. The first
    // also as the store's own save left it.
    QVector<Stamp> stamps;
    // The bytes of the first as last checked, when it held no refused line.
    QByteArray bytes;

    static Stamp stampOf(const QString &file) { return WSFileStamp::of(file); }

    QVector<Stamp> now() const
    {
        QVector<Stamp> now;
        now.reserve(files.size());
        for (const QString &file : files)
            now << stampOf(file);
        return now;
    }
};

WSSettings::WSSettings(QObject *parent)
    : QSettings(parent)
    , checked(new Checked{defaultStoreFiles(fileName()), {}, {}})
{
    setIniCodec("UTF-8");
    if (checked->files.size() == 1)
        setFallbacksEnabled(false);
    readChecked();
}

WSSettings::WSSettings(const QString &fileName, QObject *parent)
    : QSettings(fileName, QSettings::IniFormat, parent)
    , checked(new Checked{{fileName}, {}, {}})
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
// False when nothing may be read: the written file holds a refused value and
// cannot be rewritten without it, or it kept changing; either is looked at
// anew once the file changed, or stopped changing.
bool WSSettings::readChecked()
{
    // A file rewritten without refused lines changes once more; more changes
    // mean another process keeps writing it.
    constexpr int attempts = 4;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const QVector<Checked::Stamp> before = checked->now();
        if (before == checked->stamps)
            return !refused;
        refused = !checkFiles();
        if (refused) {
            checked->stamps = before;
            return false;
        }
        sync();
        if (checked->now() == before) {
            checked->stamps = before;
            warnedChanging = false;
            return true;
        }
    }
    // Whatever the file holds when it stands still is checked.
    checked->stamps.clear();
    refused = true;
    if (!warnedChanging) {
        warnedChanging = true;
        qCWarning(logWorkspace).noquote()
                << QStringLiteral("%1 keeps changing while it is read: the workspace is neither"
                                  " read nor saved until it stands still")
                           .arg(fileName());
    }
    return false;
}

// The written file loses the lines the checks refuse; when it cannot be
// rewritten without them, the store reads and saves nothing (false). A
// written file with a line that cannot be parsed is read as Qt reads it, and
// never saved, since Qt would rewrite it from the rest. Another file (a
// fallback of the default store) that holds either kind of line stops the
// store from consulting any file but its own. Each is warned of when it is
// found, which is once for each change of the file.
bool WSSettings::checkFiles()
{
    const QByteArray data = readFile(fileName());
    const QVector<RefusedLine> lines = refusedLines(data);
    QStringList broken;
    if (!lines.isEmpty()) {
        QString reason;
        if (!dropRefusedLines(&reason)) {
            qCWarning(logWorkspace).noquote()
                    << QStringLiteral("%1 holds a value of a type the workspace"
                                      " cannot check (%2) and cannot be rewritten without it"
                                      " (%3): the workspace is neither read nor saved")
                               .arg(fileName(), describedKeys(lines), reason);
            return false;
        }
    } else {
        broken = iniUnparsableLines(data);
        checked->bytes = data;
    }
    unparsable = !broken.isEmpty();
    if (unparsable) {
        qCWarning(logWorkspace).noquote()
                << QStringLiteral("cannot parse %1 (%2): the workspace is not saved")
                           .arg(fileName(), broken.join(QStringLiteral(", ")));
    }
    for (int i = 1; i < checked->files.size() && fallbacksEnabled(); ++i) {
        const QString &file = checked->files.at(i);
        const QByteArray text = readFile(file);
        const QVector<RefusedLine> values = refusedLines(text);
        const QStringList faults = values.isEmpty() ? iniUnparsableLines(text) : QStringList();
        if (values.isEmpty() && faults.isEmpty())
            continue;
        setFallbacksEnabled(false);
        const QString fault = values.isEmpty()
                ? QStringLiteral("a line that cannot be parsed (%1)")
                          .arg(faults.join(QStringLiteral(", ")))
                : QStringLiteral("a value of a type the workspace cannot check (%1)")
                          .arg(describedKeys(values));
        qCWarning(logWorkspace).noquote() << QStringLiteral("%1 holds %2: no file but %3 is read")
                                                     .arg(file, fault, fileName());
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
    QLockFile lock(fileName() + QStringLiteral(".lock"));
    if (!takeLock(lock, fileName())) {
        *reason = lockRefusal(lock, fileName());
        return false;
    }
    const QByteArray data = readFile(fileName());
    const QVector<RefusedLine> lines = refusedLines(data);
    const QByteArray kept = withoutLines(data, lines);
    if (!refusedLines(kept).isEmpty() || !iniUnparsableLines(kept).isEmpty()) {
        *reason = QStringLiteral("it also holds a line that cannot be parsed");
        return false;
    }
    if (!lines.isEmpty()) {
        QSaveFile file(fileName());
        if (!file.open(QIODevice::WriteOnly) || !writeFlushed(file, kept, reason)
            || !file.commit()) {
            if (reason->isEmpty())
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
    return refused || unparsable;
}

bool WSSettings::writable()
{
    return readChecked() && !unparsable;
}

// QSettings::sync() cannot tell a file the disk cut short from a whole one,
// and puts either in the file's place: so the base never writes. A save is
// made by a scratch QSettings on a copy of the file's bytes as they are
// under the lock (the base's view may be older: Qt reads a file again only
// when its size or its time of last change differ), under a name beside the
// file that Qt has never seen (Qt keeps every settings file it opened by its
// path for the program's life, and would hand back its old keys). Qt's
// writer does not give back every line it read, so the file's own bytes go
// back wherever the save left a key alone. Those bytes replace the file only
// once Qt's are known whole, through a write flushed before it is
// committed; then the base reads the file as it reads any change on disk.
// All under the lock file QSettings takes to save: a save of another process
// that came between the base's reading and the lock makes this one check the
// file again and start over from what that one wrote.
bool WSSettings::save(const Edit &edit)
{
    constexpr int attempts = 4;
    QString reason;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (!writable())
            return false;
        bool raced = false;
        reason.clear();
        if (replaceFile(edit, &reason, &raced)) {
            readChecked();
            return true;
        }
        if (!raced)
            break;
        reason = QStringLiteral("another process kept changing it");
    }
    qCWarning(logWorkspace).noquote()
            << QStringLiteral("cannot save %1 (%2): the file keeps what it held")
                       .arg(fileName(), reason);
    return false;
}

// False with the reason, or with `raced` set when the file changed since
// the base read it.
bool WSSettings::replaceFile(const Edit &edit, QString *reason, bool *raced)
{
    const QString path = fileName();
    // As QSettings does for a file it creates.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        *reason = QStringLiteral("its folder cannot be made");
        return false;
    }
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!takeLock(lock, path)) {
        *reason = lockRefusal(lock, path);
        return false;
    }
    const Checked::Stamp old = checked->stamps.value(0);
    if (!(Checked::stampOf(path) == old)) {
        *raced = true;
        return false;
    }
    // The file's bytes as they are now: the base may hold an older view,
    // since Qt reads a file again only when its size or its time of last
    // change differ, and a file system that keeps whole seconds gives a
    // file another process rewrote within the second the old time.
    const QByteArray held = readFile(path);
    if (held != checked->bytes
        && (!refusedLines(held).isEmpty() || !iniUnparsableLines(held).isEmpty())) {
        // Changed behind an unchanged stamp: checked before Qt decodes it.
        checked->stamps.clear();
        *raced = true;
        return false;
    }
    QtRewrite rewrite;
    QByteArray bytes;
    if (!rewriteWhole(path, held, edit, &rewrite, &bytes, reason))
        return false;
    if (!rewrite.changed)
        return true;
    QByteArray kept;
    if (!wsKeptLines(held, bytes, rewrite.originalKeys, rewrite.keys, rewrite.touched, &kept,
                     reason))
        return false;
    const bool sameSize = old.exists && old.size == kept.size();
    return commitWhole(path, kept, sameSize ? old.modifiedNs / 1000000 : -1, reason);
}

bool WSSettings::writeValue(const QString &group, const QString &key, const QVariant &value)
{
    if (!writable())
        return false;
    if (!wsReadableOnceWritten(value)) {
        warnUnreadable(QStringLiteral("group \"%1\"").arg(group), key, value);
        return false;
    }
    return save([&](QSettings &copy) {
        copy.beginGroup(group);
        copy.setValue(key, value);
        copy.endGroup();
        return true;
    });
}

QByteArray WSSettings::readMWGeometry()
{
    if (!readChecked())
        return QByteArray();
    return value(QStringLiteral("mainwindow/geometry")).toByteArray();
}

bool WSSettings::saveMWGeometry(const QByteArray &geometry)
{
    return writeValue(QStringLiteral("mainwindow"), QStringLiteral("geometry"), geometry);
}

QByteArray WSSettings::readMWState()
{
    if (!readChecked())
        return QByteArray();
    return value(QStringLiteral("mainwindow/state")).toByteArray();
}

bool WSSettings::saveMWState(const QByteArray &state)
{
    return writeValue(QStringLiteral("mainwindow"), QStringLiteral("state"), state);
}

QByteArray WSSettings::readModuleGeometry(int id, const QString &name)
{
    if (!readChecked())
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
// with a warning; the module's other options are written. True when the file
// changes.
bool WSSettings::writeModule(QSettings &copy, int id, const ModuleOptions &options)
{
    bool changed = holds(copy, wsNumberGroup(id));
    copy.beginGroup(wsNumberGroup(id));
    copy.remove(QString());
    const QString alias = aliasGroup(id, options);
    if (!alias.isEmpty()) {
        copy.endGroup();
        changed = holds(copy, alias) || changed;
        copy.beginGroup(alias);
        copy.remove(QString());
    }
    const QString group = alias.isEmpty() ? wsNumberGroup(id) : alias;
    for (auto it = options.cbegin(); it != options.cend(); ++it) {
        if (it.key().startsWith(QLatin1Char('.')))
            continue;
        if (wsReadableOnceWritten(it.value())) {
            copy.setValue(it.key(), it.value());
            changed = true;
        } else {
            warnUnreadable(QStringLiteral("module %1 (group \"%2\")").arg(id).arg(group), it.key(),
                           it.value());
        }
    }
    copy.endGroup();
    return changed;
}

bool WSSettings::readModuleSetting(int id, ModuleOptions *options)
{
    if (!options || !readChecked())
        return false;
    beginGroup(QStringLiteral("modules"));
    readModule(id, options);
    endGroup();
    return true;
}

bool WSSettings::saveModuleSetting(int id, ModuleOptions *options)
{
    if (!options)
        return false;
    return save([&](QSettings &copy) {
        copy.beginGroup(QStringLiteral("modules"));
        const bool changed = writeModule(copy, id, *options);
        copy.endGroup();
        return changed;
    });
}

bool WSSettings::readAllModulesSetting(const QList<ModuleOptions *> &all)
{
    if (!readChecked())
        return false;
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
    return save([&](QSettings &copy) {
        copy.beginGroup(QStringLiteral("modules"));
        bool changed = false;
        for (int id = 0; id < all.size(); ++id) {
            if (all.at(id))
                changed = writeModule(copy, id, *all.at(id)) || changed;
        }
        copy.endGroup();
        return changed;
    });
}
