#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

// Qt's INI writer does not give back every key and value it read: it drops a
// character outside the Basic Multilingual Plane from a text, replaces bytes
// that are not UTF-8, and spells a key with an empty part at its start or
// end ("/x", "x//") as another key or as a line it cannot read again. The
// workspace store lets Qt write the file's keys with its edit, then puts the
// file's own bytes back wherever the edit left a key alone.

// `rewritten` is what QSettings wrote after reading `original` and setting
// or removing keys: `keys` are every key it then held, `touched` those the
// edit added or gave another value, `originalKeys` every key it read from
// `original`. Gives `rewritten` with each other key's value as the bytes of
// its line in `original` (as Qt wrote it where those bytes leave a quote
// open, which ran on to the end of the file), and a line that Qt spelled as
// another key (or as no key) replaced by the line of `original`, in a
// section of the name the file gave it, appended at the end. False with the
// reason, and nothing given, where that cannot be done: a key the file holds
// twice or on a line left open, or keys that Qt writes alike.
bool wsKeptLines(const QByteArray &original, const QByteArray &rewritten,
                 const QSet<QString> &originalKeys, const QSet<QString> &keys,
                 const QSet<QString> &touched, QByteArray *result, QString *reason);
