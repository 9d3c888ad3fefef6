#pragma once

#include <QByteArray>
#include <QString>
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

// The lines of `data` that hold bytes that are not UTF-8 (text typed in
// another encoding, such as Windows-1251) and that QSettings reads keys or a
// section from: it reads those bytes as replacement characters, so a
// rewrite of the file through QSettings changes the line. Lines dropped
// whole are left to iniDroppedLines. Linear in the size of `data`.
QVector<IniDroppedLine> iniNonUtf8Lines(const QByteArray &data);

// The stretches for a log line: each line's number and text, quoted, with
// line breaks and other invisible characters escaped, and bytes that are
// not UTF-8 as "\xNN"; past a limit, only how many more there are.
QString describeIniDroppedLines(const QVector<IniDroppedLine> &lines);
