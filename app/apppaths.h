#pragma once

#include <QString>

// "varnex.ini" in the executable's directory, with native separators. Tests
// run from the build tree, where each test program has a directory of its own.
QString settingsFilePath();

// The user's home directory, or the executable's directory when home is the
// root of the file system.
QString userDefaultPath();
