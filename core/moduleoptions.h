#pragma once

#include "core/coreglobal.h"

#include <QHash>
#include <QMetaType>
#include <QString>
#include <QVariant>

// A module's option table: option name to value. Names that begin with "."
// are the framework's own keys (".name", ".alias", ".thread", ...); the rest
// belong to the module. Signatures that configuration lines connect by text
// spell the type "ModuleOptions", never the hash it names.
typedef QHash<QString, QVariant> ModuleOptions;

// Registers the name "ModuleOptions" so that the table crosses threads in
// queued calls; safe to call any number of times from any thread.
ZO_CORE_EXPORT void registerModuleOptionsMetaType();
