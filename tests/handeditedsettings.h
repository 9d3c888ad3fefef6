#pragma once

#include "app/apppaths.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

// Replaces the settings file beside the test program with `text`, byte for
// byte, as an operator's editor or a script writes it. Qt takes a settings
// file it has read for unchanged while its size and modification time (ms)
// stay the same, and two fixtures of one size can be written within one
// tick of the file system's clock: each is stamped past the one before.
inline bool writeSettingsText(const QByteArray &text)
{
    const QString path = settingsFilePath();
    const QFileInfo before(path);
    qint64 stamp = QDateTime::currentMSecsSinceEpoch();
    if (before.exists())
        stamp = qMax(stamp, before.lastModified().toMSecsSinceEpoch() + 1000);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()
        || !file.flush())
        return false;
    return file.setFileTime(QDateTime::fromMSecsSinceEpoch(stamp, Qt::UTC),
                            QFileDevice::FileModificationTime);
}
