#pragma once

#include "core/coreglobal.h"

#include <QString>

// The file of a module plug-in in its directory: the module name lower-cased
// with the platform's library suffix (".so" on Linux, ".dll" on Windows).
ZO_CORE_EXPORT QString zoPluginFileName(const QString &moduleName);

// True when `name` can only ever name an entry of one directory: not empty,
// no path separator of either platform, not "." or "..". Configured module
// names that fail this reach neither a library nor a translation file.
ZO_CORE_EXPORT bool zoIsPlainFileName(const QString &name);
