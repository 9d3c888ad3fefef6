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

// Writes settings through `write` into the settings file at `path` and
// syncs them. When `secret` is set (a password among them, now or from an
// earlier write), the file is first made readable and writable by its owner
// alone, created empty when absent: the settings' atomic write gives its
// temporary file the mode of the file it replaces, so the secret never
// stands in a file others can read, not even between write and rename.
// False, with nothing written, when the mode could not be set; false too
// when the file could not be written. GUI thread.
bool writeSettingsFile(const QString &path, bool secret,
                       const std::function<void(QSettings &settings)> &write);

// Called by writeSettingsFile with a secret once the file is restricted,
// before anything is written (`written` false), and once the write has
// landed (`written` true). Empty by default; tests look at the file there.
using SettingsFileSeam = std::function<void(const QString &path, bool written)>;
void setSettingsFileSeam(SettingsFileSeam seam);
