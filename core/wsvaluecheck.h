#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

// The checks the workspace store puts every stored value through before Qt
// decodes it, and every value through before it is written: Qt's own
// decoders trust the counts and names in the bytes, so a hand-made value
// could exhaust memory, crash the host or make it open a file.

// The elements of the value of a line from `from` up to `to` (after the
// "="), as QSettings unescapes them: one for a single value, each element of
// a list written element by element.
QStringList wsUnescapedValue(const QByteArray &data, int from, int to);

// True when one value as QSettings reads it (the whole value, or one element
// of a list) is safe to decode.
bool wsElementSafe(const QString &element);

// True when a file holding `value` would read back as it was written: every
// element that QSettings writes for it passes the check the file is read
// with and decodes to that element again (texts, numbers and flags aside,
// which come back as text).
bool wsReadableOnceWritten(const QVariant &value);
