#include "core/moduleoptions.h"

void registerModuleOptionsMetaType()
{
    // The hash itself is a built-in meta-type; this adds the typedef's name,
    // which queued connections look up by text.
    static const int id = qRegisterMetaType<ModuleOptions>("ModuleOptions");
    Q_UNUSED(id)
}
