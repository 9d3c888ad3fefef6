#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// A stretch of an INI file that QSettings reads nothing from, so that a
// rewrite of the file through QSettings leaves it out: a comment (from ";"
// to the line's end), a line with no "=" outside quotes (a "#" note among
// them), a section line that no key follows, the text after a section's
// "]", and a UTF-8 byte-order mark that begins no key. A key's line stays,
// rewritten as QSettings reads it; so does an unclosed section line that
// keys follow.
struct IniDroppedLine
{
    // The line it starts on, counting from 1; a line break is "\n", "\r\n"
    // or "\r".
    int line = 0;
    // Where it starts, in bytes from the start of the file.
    int at = 0;
    // Its bytes: a backslash before a line break, or quotes left open, join
    // lines into one.
    QByteArray text;
};

// The stretches of `data` that QSettings reads nothing from, in file order.
// Linear in the size of `data`.
QVector<IniDroppedLine> iniDroppedLines(const QByteArray &data);

// Where on a line that QSettings reads bytes that are not UTF-8 stand (text
// typed in another encoding, such as Windows-1251), which decides what a
// rewrite of the file through QSettings makes of them.
enum class IniTextPart {
    // A section's or a key's name: QSettings reads each byte as the Latin-1
    // character of its value and writes the name back with every such
    // character as a "%XX" escape, which reads as before.
    Name,
    // A value: QSettings reads those bytes as replacement characters
    // (U+FFFD) and writes these back, as UTF-8.
    Value,
};

// The lines of `data` that hold bytes that are not UTF-8 in the `part`
// QSettings reads them as, so that a rewrite of the file through QSettings
// changes the line. A line that holds such bytes in a name and in a value is
// among both. Bytes in a stretch QSettings reads nothing from are left to
// iniDroppedLines. Linear in the size of `data`.
QVector<IniDroppedLine> iniNonUtf8Lines(const QByteArray &data, IniTextPart part);

// The stretches for a log line: each line's number and text, quoted, with
// line breaks and other invisible characters escaped, and bytes that are
// not UTF-8 as "\xNN"; past a limit, only how many more there are.
QString describeIniDroppedLines(const QVector<IniDroppedLine> &lines);

// Qt's INI writer writes a section line before each section's keys, an empty
// line between sections, and one line per key, each ending with a line
// break; it escapes every line break within a name or value, and a "[" that
// would start a name. The
// key lines it writes for a view of the file holding `keys` (as
// QSettings::allKeys() gives them): one per section and name, a key being cut
// into the two at its first "/", so that "x" and "/x", which QSettings reads
// from the lines "x=" and "\x=" of the same section, share one line.
int iniKeyLinesWritten(const QStringList &keys);

// Whether `bytes`, written by Qt's INI writer for a view with `keyLines` key
// lines (iniKeyLinesWritten), are all it wrote: a disk that fills up cuts a
// file at its end, within a line, which then lacks its line break, or after
// one, which leaves key lines out, since the last line Qt writes is a key's.
bool iniHoldsKeyLines(const QByteArray &bytes, int keyLines);
