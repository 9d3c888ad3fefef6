#include "app/apppaths.h"

#include <QCoreApplication>
#include <QDir>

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
