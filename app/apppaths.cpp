#include "app/apppaths.h"

#include "app/fullwrite.h"
#include "app/inidroppedlines.h"
#include "app/settingsfile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QSettings>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

SettingsFileSeam &seam()
{
    static SettingsFileSeam installed;
    return installed;
}

const QFileDevice::Permissions ownerAccess
        = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
const QFileDevice::Permissions othersAccess = QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
        | QFileDevice::ExeOther;

// Takes the group's and others' access away and checks that it went: a file
// system without POSIX modes may accept the change and still show the file
// to everyone. The owner's access stays as it is, so a file made read-only
// stays so. Creates the file empty when it does not exist yet, so that the
// write after it finds a private file to replace.
bool restrictToOwner(const QString &path)
{
    QFile file(path);
    if (!file.exists() && !file.open(QIODevice::WriteOnly))
        return false;
    file.close();
    const QFileDevice::Permissions mode = file.permissions();
    if ((mode & othersAccess) && !file.setPermissions(mode & ownerAccess))
        return false;
    if (seam())
        seam()(path, false);
    return !(QFile::permissions(path) & othersAccess);
}

bool ownedByAnotherUser(const QString &path)
{
#ifdef Q_OS_UNIX
    const QFileInfo info(path);
    return info.exists() && info.ownerId() != uint(::geteuid());
#else
    Q_UNUSED(path)
    return false;
#endif
}

// How long a save waits for another writer of the settings file (another
// component's sync, another program) to let go of the file's lock. Writers
// hold it while they rewrite one small file; a longer hold means a hung
// writer, and the save is reported as failed rather than freezing the GUI.
constexpr int settingsLockWaitMs = 5000;
// How often a waiting save looks at the lock again.
constexpr int settingsLockPollMs = 50;
// QLockFile writes its owner's name into the lock file right after making
// it, so a lock file still empty this long after it was made belongs to a
// writer killed in between. Qt itself would wait until the file is half a
// minute old, and every save until then would fail.
constexpr qint64 ownerlessLockAgeMs = 2000;

// Removes the lock file when a killed writer left it without an owner.
// Another save may be doing the same and then take the lock: the removal
// runs under Qt's own guard for removing a lock, and QLockFile refuses to
// remove one that its live maker still holds open.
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
    qCWarning(logSettingsFile).noquote()
            << "The lock file" << lockPath << "left by a killed writer is taken over";
    return true;
}

// Takes the file's lock, waiting for a live writer until `deadline`.
bool takeLock(QLockFile &lock, const QString &lockPath, const QDeadlineTimer &deadline)
{
    for (;;) {
        if (lock.tryLock(int(qMin<qint64>(settingsLockPollMs, deadline.remainingTime()))))
            return true;
        if (lock.error() != QLockFile::LockFailedError)
            return false;
        if (!takeOverOwnerlessLock(lock, lockPath) && deadline.hasExpired())
            return false;
    }
}

// A save works on a scratch copy beside the file, "<file>.saving-" and
// twelve random letters. Qt keeps every settings file it has opened in a
// cache that the whole program shares, by path, and there keeps a write that
// failed as still to be written: the random part makes sure no save's
// scratch path is opened again, so a failed save's leftovers there reach
// nothing.
constexpr int scratchRandomLength = 12;

QString scratchPrefix(const QString &file)
{
    return QFileInfo(file).fileName() + QStringLiteral(".saving-");
}

QString newScratchTemplate(const QString &file)
{
    return QFileInfo(file).absolutePath() + QLatin1Char('/') + scratchPrefix(file)
            + QString(scratchRandomLength, QLatin1Char('X'));
}

// The system's reason for a failed write to `file`.
QString writeFault(const QFileDevice &file)
{
    return file.errorString().isEmpty() ? QStringLiteral("unknown error") : file.errorString();
}

// Writes every byte of `bytes` into `file` and hands them to the system.
// Returns the system's reason when it cannot, else nothing. A write that the
// disk cut short reports no reason of its own; writing the rest, or flushing
// what stayed buffered once more, then meets the fault itself and gives the
// system's words ("No space left on device").
QString writeOut(QFileDevice &file, const QByteArray &bytes)
{
    QString reason;
    writeEveryByte(file, bytes, &reason);
    return reason;
}

// How many bytes a probe writes beside the file to learn why a write there
// failed when the write itself did not say (Qt's lock file and QSettings'
// own writes keep the system's reason to themselves): more than a settings
// file that a full disk cut short holds, so that such a disk refuses the
// probe too.
constexpr int probeBytes = 64 * 1024;

// The system's reason why the folder of `file` takes no more bytes now
// ("No space left on device"); empty when a probe of `size` bytes, removed
// at once, can be written there. Named as a scratch copy, so a kill leaves
// nothing that the next save does not clear.
QString folderWriteFault(const QString &file, int size = probeBytes)
{
    QTemporaryFile probe(newScratchTemplate(file));
    if (!probe.open())
        return writeFault(probe);
    return writeOut(probe, QByteArray(size, '\0'));
}

// Why takeLock failed, naming the lock's holder where its file says.
SettingsFileSave lockNotTaken(const QLockFile &lock, const QString &lockPath)
{
    switch (lock.error()) {
    case QLockFile::LockFailedError: {
        qint64 pid = 0;
        QString host;
        QString program;
        QString holder = QDir::toNativeSeparators(lockPath);
        if (lock.getLockInfo(&pid, &host, &program))
            holder += QStringLiteral(", process %1 (%2) on %3").arg(pid).arg(program, host);
        return {SettingsFileWrite::NotWritten, SettingsFileFault::LockHeld, holder, QString()};
    }
    case QLockFile::PermissionError:
        return {SettingsFileWrite::NotWritten, SettingsFileFault::FolderReadOnly, QString(),
                QString()};
    case QLockFile::NoError:
    case QLockFile::UnknownError:
        break;
    }
    // QLockFile names no reason; a full disk, which refuses the lock's
    // content, is the common one.
    return {SettingsFileWrite::NotWritten, SettingsFileFault::LockNotMade,
            folderWriteFault(lockPath), QString()};
}

// True when values Qt keeps pending for the file at `path`, which a write
// through a QSettings on it failed to store, are still unwritten. A
// QSettings keeps the first error it meets, so a line of the file that
// QSettings cannot read (a format error) hides a write that failed after
// it; a fresh one, whose opening sync writes what is still pending, tells.
bool pendingUnwritten(const QString &path)
{
    const SettingsFile fresh(path);
    return fresh.status() == QSettings::AccessError;
}

// Scratch copies that a killed save left behind, with the lock file and the
// temporary file ("." and six random letters) that QSettings writes a copy
// through; QTemporaryFile fills its placeholders with ASCII letters. Only
// the holder of the file's lock makes them, so while we hold it every one
// found is stale. Names of any other form, such as an operator's notes
// beside the file, are not ours and stay.
void removeLeftScratchCopies(const QString &file)
{
    QDir folder = QFileInfo(file).absoluteDir();
    const QRegularExpression leftover(QStringLiteral("^%1[A-Za-z]{%2}(\\.lock|\\.[A-Za-z]{6})?$")
                                              .arg(QRegularExpression::escape(scratchPrefix(file)),
                                                   QString::number(scratchRandomLength)));
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden)) {
        if (leftover.match(name).hasMatch())
            folder.remove(name);
    }
}

// The modification time the rewritten file gets. Qt's shared cache reads a
// file again only when its size or modification time (in ms) has changed,
// and the kernel stamps files from a clock that moves in steps of several
// ms: two saves of the same size in quick succession could look alike, and
// readers would keep the first. So each save's stamp lies past the replaced
// file's, which is the one the save before gave it.
QDateTime nextStamp(const QDateTime &replaced)
{
    qint64 stamp = QDateTime::currentMSecsSinceEpoch();
    if (replaced.isValid())
        stamp = qMax(stamp, replaced.toMSecsSinceEpoch() + 1);
    return QDateTime::fromMSecsSinceEpoch(stamp, Qt::UTC);
}

// Replaces the file with `bytes` in one rename, stamped with `stamp`; the
// new file takes the old one's mode. Returns the system's reason when it
// cannot.
QString replaceFile(const QString &file, const QByteArray &bytes, const QDateTime &stamp)
{
    QSaveFile target(file);
    if (!target.open(QIODevice::WriteOnly))
        return writeFault(target);
    // Flushed before the commit, which would put a file the disk cut short
    // in place and report success.
    QString fault = writeOut(target, bytes);
    // Set once all bytes are out: a later write would stamp the file anew.
    if (fault.isEmpty() && !target.setFileTime(stamp, QFileDevice::FileModificationTime))
        fault = writeFault(target);
    if (!fault.isEmpty()) {
        target.cancelWriting();
        return fault;
    }
    return target.commit() ? QString() : writeFault(target);
}

// Moves the scratch copy at `scratchPath` to the name of `readBack`, which
// Qt has never opened (moved, not copied: a full disk takes no second copy),
// and reads its bytes from the disk into `bytes`. QSettings writes the copy
// through a QSaveFile that puts a file the disk cut short in place and
// reports success, and its view of the copy keeps what it meant to write:
// only the disk's bytes tell. Returns the system's reason when it cannot.
QString readBackScratch(const QString &scratchPath, QTemporaryFile &readBack, QByteArray *bytes)
{
    if (!readBack.open())
        return writeFault(readBack);
    readBack.close();
    if (std::rename(QFile::encodeName(scratchPath).constData(),
                    QFile::encodeName(readBack.fileName()).constData())
        != 0)
        return qt_error_string(errno);
    QFile written(readBack.fileName());
    if (!written.open(QIODevice::ReadOnly))
        return written.errorString();
    *bytes = written.readAll();
    return written.error() == QFileDevice::NoError ? QString() : written.errorString();
}

// Whether `read` is `value` as QSettings reads it back. Qt reads a number or
// a truth value back as text, and a number that is no number as "nan",
// which is unequal to itself: such values compare as text.
bool readsBackAs(const QVariant &value, const QVariant &read)
{
    return value == read || value.toString() == read.toString();
}

// Whether QSettings::value() finds `key` as the view holds it: it drops a
// leading or trailing "/" and doubles of it from the key it is asked for,
// which keys read from lines such as "=5" under [station] ("station/") or
// "b\\c=" ("b//c") keep. The program never reads such a key.
bool lookedUpAsHeld(const QString &key)
{
    return !key.isEmpty() && !key.startsWith(QLatin1Char('/')) && !key.endsWith(QLatin1Char('/'))
            && !key.contains(QStringLiteral("//"));
}

// A key of the new content's view that the content read back from the disk
// lacks, or holds another value for.
struct ValueNotReadBack
{
    QString key;
    QVariant value;
    // Invalid when the key is left out.
    QVariant read;
    bool leftOut = false;
};

// What Qt's INI writer did not store as the view held it: the values that
// `write` stored and those the file held.
struct ValuesNotReadBack
{
    QVector<ValueNotReadBack> stored;
    QVector<ValueNotReadBack> held;
};

using SettingsValues = QHash<QString, QVariant>;

SettingsValues valuesOf(const QSettings &settings)
{
    SettingsValues values;
    for (const QString &key : settings.allKeys()) {
        if (lookedUpAsHeld(key))
            values.insert(key, settings.value(key));
    }
    return values;
}

// Compares `meant`, the view QSettings wrote the new content from, with
// `read`, that content read back from the disk. A key whose value differs
// from `held`, the view before the write, or that `held` lacks, is one the
// write stored. The value of a key QSettings::value() cannot find (see
// lookedUpAsHeld) reads back as it was: the key's line goes through the
// same escapes as any, and QSettings reads none of it back otherwise.
ValuesNotReadBack valuesNotReadBack(const QSettings &meant, const SettingsValues &held,
                                    const QSettings &read)
{
    ValuesNotReadBack changed;
    const QStringList readKeys = read.allKeys();
    const QSet<QString> present(readKeys.cbegin(), readKeys.cend());
    for (const QString &key : meant.allKeys()) {
        const bool found = lookedUpAsHeld(key);
        ValueNotReadBack change{key, found ? meant.value(key) : QVariant(), QVariant(),
                                !present.contains(key)};
        if (!change.leftOut) {
            if (!found)
                continue;
            change.read = read.value(key);
            if (readsBackAs(change.value, change.read))
                continue;
        }
        // The write's QSettings stores only keys that value() finds.
        const auto before = held.constFind(key);
        if (found && (before == held.cend() || !readsBackAs(*before, change.value)))
            changed.stored.append(change);
        else
            changed.held.append(change);
    }
    return changed;
}

// How many characters of a value a message shows.
constexpr int valueTextShown = 60;
// How many values a warning names: a file of odd lines would otherwise make
// a log line as long as the file.
constexpr int valuesNamed = 10;

// A value as a message shows it: quoted, invisible characters escaped, cut
// after valueTextShown characters.
QString shownValue(const QVariant &value)
{
    const QString text = value.userType() == QMetaType::QStringList
                    || value.userType() == QMetaType::QVariantList
            ? value.toStringList().join(QStringLiteral(", "))
            : value.toString();
    QString shown;
    for (const QChar ch : text.left(valueTextShown)) {
        if (ch == QLatin1Char('"') || ch == QLatin1Char('\\'))
            shown += QStringLiteral("\\") + ch;
        else if (ch.isPrint() || ch.isSurrogate())
            shown += ch;
        else
            shown += QStringLiteral("\\u%1").arg(ch.unicode(), 4, 16, QLatin1Char('0'));
    }
    if (text.size() > valueTextShown)
        shown += QStringLiteral("...");
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

// The write's first value that Qt's INI writer would not store as given.
SettingsFileSave valueNotStorable(const ValueNotReadBack &change)
{
    const QString detail = change.leftOut
            ? QStringLiteral("%1 would be left out").arg(shownValue(change.value))
            : QStringLiteral("%1 would read back as %2")
                      .arg(shownValue(change.value), shownValue(change.read));
    return {SettingsFileWrite::NotWritten, SettingsFileFault::ValueNotStorable, detail, change.key};
}

// A value of the file that the save changed, for a warning.
QString rewrittenText(const ValueNotReadBack &change)
{
    QString text = shownValue(change.key);
    if (change.value.isValid())
        text += QLatin1Char(' ') + shownValue(change.value);
    return change.leftOut ? text + QStringLiteral(" is left out")
                          : text + QStringLiteral(" now reads ") + shownValue(change.read);
}

// The values Qt's INI writer changed, for a warning: each named, past a
// limit only how many more there are.
QString describeRewrittenValues(const QVector<ValueNotReadBack> &changed)
{
    QStringList named;
    for (const ValueNotReadBack &change : changed.mid(0, valuesNamed))
        named << rewrittenText(change);
    QString description = named.join(QStringLiteral(", "));
    if (changed.size() > valuesNamed)
        description += QStringLiteral(" and %1 more").arg(changed.size() - valuesNamed);
    return description;
}

// Names, in the log, what the save of `held`, the file's bytes before it,
// left out or changed: lines QSettings reads nothing from, text that was
// not UTF-8, and values Qt's INI writer does not store as QSettings read
// them.
void warnOfRewrittenLines(const QString &path, const QByteArray &held,
                          const QVector<ValueNotReadBack> &changed)
{
    // "The settings file <path> was saved with(out) <count> <noun>(s) <what>: <which>",
    // when there are any.
    const auto warn = [&path](const char *savedHow, int count, const char *noun, const char *what,
                              const QString &which) {
        if (count == 0)
            return;
        qCWarning(logSettingsFile).noquote()
                << "The settings file" << path << savedHow << count
                << QString::fromLatin1(noun) + (count == 1 ? "" : "s") << what << which;
    };
    const QVector<IniDroppedLine> dropped = iniDroppedLines(held);
    warn("was saved without", dropped.size(), "line",
         "that QSettings reads nothing from:", describeIniDroppedLines(dropped));
    const QVector<IniDroppedLine> names = iniNonUtf8Lines(held, IniTextPart::Name);
    warn("was saved with", names.size(), "line",
         "whose section or key name was not UTF-8; QSettings read each such byte as a "
         "character of its own, which the file now holds as a %XX escape:",
         describeIniDroppedLines(names));
    const QVector<IniDroppedLine> values = iniNonUtf8Lines(held, IniTextPart::Value);
    warn("was saved with", values.size(), "line",
         "whose value was not UTF-8; QSettings read it with replacement characters, which "
         "the file now holds:",
         describeIniDroppedLines(values));
    warn("was saved with", changed.size(), "value",
         "that Qt's INI writer does not store as the file held it:",
         describeRewrittenValues(changed));
}

// What a fault is called, in the log and (translated) to the operator.
const char *faultText(SettingsFileFault fault)
{
    switch (fault) {
    case SettingsFileFault::None:
        break;
    case SettingsFileFault::LockHeld:
        return QT_TRANSLATE_NOOP("SettingsFile", "another writer holds its lock file");
    case SettingsFileFault::FolderReadOnly:
        return QT_TRANSLATE_NOOP("SettingsFile", "its folder may not be written");
    case SettingsFileFault::LockNotMade:
        return QT_TRANSLATE_NOOP("SettingsFile", "no lock file can be made beside it");
    case SettingsFileFault::Unreadable:
        return QT_TRANSLATE_NOOP("SettingsFile", "it cannot be read");
    case SettingsFileFault::ReadOnly:
        return QT_TRANSLATE_NOOP("SettingsFile", "it is read-only");
    case SettingsFileFault::PendingNotStored:
        return QT_TRANSLATE_NOOP("SettingsFile",
                                 "values that could not be written to it earlier cannot be "
                                 "written first");
    case SettingsFileFault::ScratchNotMade:
        return QT_TRANSLATE_NOOP("SettingsFile", "no copy of it can be made beside it");
    case SettingsFileFault::ContentNotMade:
        return QT_TRANSLATE_NOOP("SettingsFile", "its new content cannot be made");
    case SettingsFileFault::ContentCutShort:
        return QT_TRANSLATE_NOOP("SettingsFile", "its new content was cut short as it was written");
    case SettingsFileFault::ValueNotStorable:
        return QT_TRANSLATE_NOOP("SettingsFile", "the value of %1 cannot be stored as written");
    case SettingsFileFault::NotReplaced:
        return QT_TRANSLATE_NOOP("SettingsFile", "it cannot be replaced");
    }
    return "";
}

QString faultDescription(const SettingsFileSave &save, bool translated)
{
    const char *text = faultText(save.fault);
    QString description = translated ? QCoreApplication::translate("SettingsFile", text)
                                     : QString::fromLatin1(text);
    if (save.fault == SettingsFileFault::ValueNotStorable)
        description = description.arg(save.key);
    if (!save.detail.isEmpty())
        description += QStringLiteral(" (%1)").arg(save.detail);
    return description;
}

} // namespace

QString settingsFilePath()
{
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath()
                                    + QStringLiteral("/varnex.ini"));
}

QString userDefaultPath()
{
    const QString home = QDir::homePath();
    if (home == QDir::rootPath())
        return QCoreApplication::applicationDirPath();
    return home;
}

SettingsFileSave writeSettingsFile(
        const QString &path, const SettingsSecret &secret,
        const std::function<void(QSettings &settings, bool withSecret)> &write)
{
    const QString file = QFileInfo(path).absoluteFilePath();
    const auto failed = [&path](SettingsFileSave save) {
        qCCritical(logSettingsFile).noquote()
                << "The settings file" << path
                << "cannot be written:" << faultDescription(save, false);
        return save;
    };
    const auto fault = [&failed](SettingsFileFault step, const QString &detail = QString()) {
        return failed({SettingsFileWrite::NotWritten, step, detail, QString()});
    };
    // The lock QSettings itself takes to write this file, so that no other
    // writer's sync falls between our copy and our rename.
    const QString lockPath = file + QStringLiteral(".lock");
    QLockFile lock(lockPath);
    // A QSettings on this file whose write failed keeps the values it could
    // not write pending in the view Qt shares across the program, and the
    // next sync of any QSettings on the file, ours after the rename
    // included, writes them. The sync in opening this view writes them now,
    // before this save, so they never land over a value it stores; if they
    // cannot be written, this save is not made. That sync takes the file's
    // lock through Qt's own wait, which has no bound, so it runs only once
    // our bounded wait (which takes over a killed writer's lock) has found
    // the lock free, right after we let it go: Qt cannot take a lock that
    // our QLockFile holds in this process. A writer that takes the lock in
    // that moment is waited for while it writes. Both waits of ours share
    // one bound.
    const QDeadlineTimer lockDeadline(settingsLockWaitMs);
    if (!takeLock(lock, lockPath, lockDeadline))
        return failed(lockNotTaken(lock, lockPath));
    lock.unlock();
    SettingsFile shared(file);
    const bool pendingNotStored = shared.status() != QSettings::NoError && pendingUnwritten(file);
    if (!takeLock(lock, lockPath, lockDeadline))
        return failed(lockNotTaken(lock, lockPath));
    removeLeftScratchCopies(file);

    const QFileInfo before(file);
    QByteArray held;
    if (before.exists()) {
        QFile current(file);
        if (!current.open(QIODevice::ReadOnly))
            return fault(SettingsFileFault::Unreadable, current.errorString());
        held = current.readAll();
        if (current.error() != QFileDevice::NoError)
            return fault(SettingsFileFault::Unreadable, current.errorString());
        // Opening for appending writes nothing; it lets the kernel, which
        // knows every reason (mode, immutable flag, read-only mount), say
        // whether the operator's file may be changed.
        QFile appending(file);
        if (!appending.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly))
            return fault(SettingsFileFault::ReadOnly, appending.errorString());
    }
    if (pendingNotStored)
        return fault(SettingsFileFault::PendingNotStored);

    // Private to its owner from the start: it may hold a password.
    QTemporaryFile scratchFile(newScratchTemplate(file));
    if (!scratchFile.open())
        return fault(SettingsFileFault::ScratchNotMade, writeFault(scratchFile));
    const QString scratchFault = writeOut(scratchFile, held);
    if (!scratchFault.isEmpty())
        return fault(SettingsFileFault::ScratchNotMade, scratchFault);
    const QString scratchPath = scratchFile.fileName();
    scratchFile.close();
    SettingsFile scratch(scratchPath);

    const bool stands = !secret.key.isEmpty() && scratch.contains(secret.key);
    bool isPrivate = true;
    if ((secret.written || stands) && !restrictToOwner(path)) {
        isPrivate = false;
        if (stands && ownedByAnotherUser(path)) {
            qCCritical(logSettingsFile).noquote()
                    << "The settings file" << path
                    << "holds a password, cannot be made private to its owner and belongs "
                       "to another user; nothing is written";
            return {SettingsFileWrite::NotPrivate, SettingsFileFault::None, QString(), QString()};
        }
        qCCritical(logSettingsFile).noquote()
                << "The settings file" << path
                << "cannot be made private to its owner; it is written without the password";
    }

    const SettingsValues heldValues = valuesOf(scratch);
    write(scratch, isPrivate);
    scratch.sync();
    // A line QSettings cannot read (a format error) stops no save: the new
    // content is what QSettings writes, without it.
    if (scratch.status() == QSettings::AccessError
        || (scratch.status() != QSettings::NoError && pendingUnwritten(scratchPath)))
        return fault(SettingsFileFault::ContentNotMade, folderWriteFault(file));

    QTemporaryFile readBack(newScratchTemplate(file));
    QByteArray bytes;
    const QString notReadBack = readBackScratch(scratchPath, readBack, &bytes);
    if (!notReadBack.isEmpty())
        return fault(SettingsFileFault::ContentNotMade, notReadBack);
    // Told from the bytes alone: Qt's INI writer does not write every line
    // as QSettings reads it back, and a line it changes is no cut.
    if (!iniHoldsKeyLines(bytes, iniKeyLinesWritten(scratch.allKeys())))
        return fault(SettingsFileFault::ContentCutShort, folderWriteFault(file));
    const ValuesNotReadBack changed
            = valuesNotReadBack(scratch, heldValues, SettingsFile(readBack.fileName()));
    if (!changed.stored.isEmpty())
        return failed(valueNotStorable(changed.stored.first()));

    // Nothing changed: the file stays as it is, untouched.
    if (bytes != held) {
        const QString notReplaced = replaceFile(
                file, bytes, nextStamp(before.exists() ? before.lastModified() : QDateTime()));
        if (!notReplaced.isEmpty())
            return fault(SettingsFileFault::NotReplaced, notReplaced);
        warnOfRewrittenLines(path, held, changed.held);
    }
    if ((secret.written || stands) && seam())
        seam()(path, true);
    const SettingsFileWrite result
            = isPrivate ? SettingsFileWrite::Written : SettingsFileWrite::WrittenWithoutSecret;
    // The lock goes first: a sync takes it itself should a write have
    // failed meanwhile. With it the shared view, which long-lived readers
    // hold, takes the new file now rather than at its next sync.
    lock.unlock();
    shared.sync();
    return {result, SettingsFileFault::None, QString(), QString()};
}

QString settingsFileWriteMessage(const SettingsFileSave &save, const QString &path,
                                 const SettingsSecret &secret)
{
    const char *text = nullptr;
    switch (save.result) {
    case SettingsFileWrite::Written:
        return QString();
    case SettingsFileWrite::WrittenWithoutSecret:
        text = secret.written
                ? QT_TRANSLATE_NOOP("SettingsFile",
                                    "The password was NOT saved: the settings file %1 cannot be "
                                    "made private to its owner, so others could read a password "
                                    "in it. The other settings were saved; the file keeps the "
                                    "password it held before, if any.")
                : QT_TRANSLATE_NOOP("SettingsFile",
                                    "The settings were saved, but the settings file %1 cannot be "
                                    "made private to its owner: others may be able to read the "
                                    "password it holds.");
        break;
    case SettingsFileWrite::NotPrivate:
        text = QT_TRANSLATE_NOOP("SettingsFile",
                                 "The settings were NOT saved: the settings file %1 holds a "
                                 "password and cannot be made private to its owner. It belongs to "
                                 "another user; saving would make it yours and could show the "
                                 "password to others.");
        break;
    case SettingsFileWrite::NotWritten:
        return QCoreApplication::translate("SettingsFile",
                                           "The settings were NOT saved: the settings file %1 "
                                           "cannot be written: %2.")
                .arg(QDir::toNativeSeparators(path), faultDescription(save, true));
    }
    return QCoreApplication::translate("SettingsFile", text).arg(QDir::toNativeSeparators(path));
}

void setSettingsFileSeam(SettingsFileSeam newSeam)
{
    seam() = std::move(newSeam);
}
