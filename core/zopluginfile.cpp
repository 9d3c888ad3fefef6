/*
 * Maps a module name to its plug-in library file name, and checks that a configured name stays
 * inside a single directory.
 */
#include "core/zopluginfile.h"

QString zoPluginFileName(const QString &moduleName)
{
#if defined(Q_OS_WIN)
    return moduleName.toLower() + QLatin1String(".dll");
#else
    return moduleName.toLower() + QLatin1String(".so");
#endif
}

bool zoIsPlainFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}
