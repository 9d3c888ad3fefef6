#pragma once

#include <QString>

#include <functional>

class QSettings;

// "varnex.ini" in the executable's directory, with native separators. Tests
// run from the build tree, where each test program has a directory of its own.
QString settingsFilePath();

// The user's home directory, or the executable's directory when home is the
// root of the file system.
QString userDefaultPath();

// A password among the settings a write touches.
struct SettingsSecret
{
    // Where the file holds it, e.g. "external_database/passwd".
    QString key;
    // Whether this write sets it; one the file already holds is guarded too.
    bool written = false;
};

// What became of a write to the settings file.
enum class SettingsFileWrite {
    // Everything landed; a file that holds a password is private to its owner.
    Written,
    // The file cannot be made private to its owner: everything but the
    // password landed, and a password the file held before stands as it was.
    WrittenWithoutSecret,
    // Nothing written: the file holds a password, cannot be made private and
    // belongs to another user. The rewrite would make it ours, with our
    // group, and so could show the password to people who could not read it.
    NotPrivate,
    // Nothing written, for the fault the write gives.
    NotWritten,
};

// The step at which a write that wrote nothing failed.
enum class SettingsFileFault {
    None,
    // Another writer held the file's lock for the whole of the wait.
    LockHeld,
    // No lock file can be made beside the file: its folder may not be
    // written.
    FolderReadOnly,
    // No lock file can be made beside the file for another reason, such as
    // a full disk.
    LockNotMade,
    // The file cannot be read.
    Unreadable,
    // The file may not be changed: its mode, an immutable flag, a read-only
    // mount.
    ReadOnly,
    // Values that another QSettings on the file failed to write, and that
    // Qt keeps to write at the next sync, cannot be written first.
    PendingNotStored,
    // No scratch copy of the file can be made beside it.
    ScratchNotMade,
    // QSettings cannot write the new content into the scratch copy.
    ContentNotMade,
    // The scratch copy, read back, holds fewer bytes than QSettings wrote
    // into it: the disk filled up as QSettings wrote it.
    ContentCutShort,
    // A value this write stores does not read back from the new content as
    // it was given (`key` names it): Qt's INI writer leaves out characters
    // outside the Basic Multilingual Plane, such as an emoji.
    ValueNotStorable,
    // The scratch copy cannot replace the file.
    NotReplaced,
};

// What became of a write to the settings file and, when nothing was
// written for a fault, at which step and why.
struct SettingsFileSave
{
    SettingsFileWrite result = SettingsFileWrite::NotWritten;
    // For NotWritten: the step that failed.
    SettingsFileFault fault = SettingsFileFault::None;
    // The system's own words for it, where it gives them (e.g. "No space
    // left on device"), who holds the lock, or what a value not storable
    // would read back as; may be empty.
    QString detail;
    // For ValueNotStorable: the key of that value.
    QString key;

    // Whether the values landed, the password perhaps excepted.
    bool landed() const
    {
        return result == SettingsFileWrite::Written
                || result == SettingsFileWrite::WrittenWithoutSecret;
    }
};

// Writes settings through `write` into the settings file at `path`. When a
// password is written now or the file holds one, the file is first closed to
// its group and others (the owner's own access is left as it is), created
// empty when absent. `write` is told whether it may set the password; when
// the file cannot be made private it may not. `write` works on a copy of the
// file beside it, private to its owner, under the lock file every QSettings
// writer of the file takes; the result replaces the file in one rename and
// takes its mode, so the password never stands in a file others can read, and
// a kill leaves the old file or the new one (the next write removes a copy
// left behind, and takes over the lock file of a writer killed before it
// wrote its name there). `write`'s QSettings reads and writes the file as
// UTF-8. The new file holds the values as QSettings writes them: lines it
// reads nothing from (comments, notes, a byte-order mark) are left out, a
// value or key of the file that Qt's INI writer does not store as QSettings
// read it is stored as it writes it, and a warning names each; a value that
// `write` stores and that would not read back as given stops the write.
// Values that another QSettings on the file failed to
// write, and Qt's shared view of the file keeps pending, are stored before
// this write, never over it. A write that fails leaves nothing of its own in
// the file, nor pending in that view for a later write of the file to store.
// After a write that lands, every reader through QSettings(path) sees the new
// values. Any thread; the file's lock takes writes in turn, and a live writer
// is waited for a few seconds at most, whatever is pending.
SettingsFileSave writeSettingsFile(
        const QString &path, const SettingsSecret &secret,
        const std::function<void(QSettings &settings, bool withSecret)> &write);

// What the operator is told about a write that did not land as asked, naming
// the file and the step that failed; empty when it did.
QString settingsFileWriteMessage(const SettingsFileSave &save, const QString &path,
                                 const SettingsSecret &secret);

// Called by writeSettingsFile when it guards a password: once the file's
// mode has been set, before the mode is checked and anything is written
// (`written` false), and once the write has landed (`written` true). Empty by
// default; tests look at the file there, or undo the mode as a file system
// without POSIX modes would.
using SettingsFileSeam = std::function<void(const QString &path, bool written)>;
void setSettingsFileSeam(SettingsFileSeam seam);
