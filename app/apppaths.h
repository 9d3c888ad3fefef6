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
    // Nothing written: the file or its folder cannot be written (read-only,
    // disk full), or the file cannot be read.
    NotWritten,
};

// Writes settings through `write` into the settings file at `path`. When a
// password is written now or the file holds one, the file is first closed to
// its group and others (the owner's own access is left as it is), created
// empty when absent. `write` is told whether it may set the password; when
// the file cannot be made private it may not. `write` works on a copy of the
// file beside it, private to its owner, under the lock file every QSettings
// writer of the file takes; the result replaces the file in one rename and
// takes its mode, so the password never stands in a file others can read,
// and a kill leaves the old file or the new one (the next write removes a
// copy left behind, and takes over the lock file of a writer killed before
// it wrote its name there). Values that another QSettings on the file failed
// to write, and Qt's shared view of the file keeps pending, are stored before
// this write, never over it. A write that fails leaves nothing of its own
// in the file, nor pending in that view for a later write of the file to
// store. After a write that lands, every reader
// through QSettings(path) sees the new values. Any thread; the file's lock
// takes writes in turn, and a live writer is waited for a few seconds.
SettingsFileWrite writeSettingsFile(
        const QString &path, const SettingsSecret &secret,
        const std::function<void(QSettings &settings, bool withSecret)> &write);

// What the operator is told about a write that did not land as asked, naming
// the file and the step that failed; empty when it did.
QString settingsFileWriteMessage(SettingsFileWrite result, const QString &path,
                                 const SettingsSecret &secret);

// Called by writeSettingsFile when it guards a password: once the file's
// mode has been set, before the mode is checked and anything is written
// (`written` false), and once the write has landed (`written` true). Empty by
// default; tests look at the file there, or undo the mode as a file system
// without POSIX modes would.
using SettingsFileSeam = std::function<void(const QString &path, bool written)>;
void setSettingsFileSeam(SettingsFileSeam seam);
