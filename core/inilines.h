#pragma once

#include <QByteArray>
#include <QStringList>
#include <QVector>

// The lines of a file in Qt's INI format as QSettings cuts them, for the
// framework's readers of such files: they judge the lines before Qt decodes
// anything, and name the ones Qt cannot parse.

struct IniLine
{
    // Its bytes, from the first that is not blank up to the line break, or
    // the ";" of a comment, that ends it. A backslash joins the next line of
    // the file, and a line break or ";" inside quotes does not end it.
    int from = 0;
    int to = 0;
    // Where its first "=" outside quotes stands; -1 when it has none.
    int equals = -1;
    // The line of the file it begins on, counted from 1.
    int number = 0;
};

// Every line that is neither empty nor a comment, in the file's order; a
// UTF-8 byte order mark that begins the file belongs to none.
QVector<IniLine> iniLines(const QByteArray &data);

// True when the line begins a section ("[").
bool iniSectionLine(const QByteArray &data, const IniLine &line);

// What a section line puts before the keys below it, as QSettings reads it:
// the name up to the first "]" with its escapes undone, then "/"; nothing
// for "General". Keys before the first section line have no prefix.
QString iniSectionPrefix(const QByteArray &data, const IniLine &sectionLine);

// The key of a line with "=", as QSettings reads it below a section of that
// prefix: a backslash reads as "/", "%XX" and "%UXXXX" as that character,
// any other byte as the Latin-1 character. QSettings keeps the key so
// ("a\\b" reads as "a//b"), though its lookups by name would cut the empty
// part out.
QString iniKey(const QByteArray &data, const IniLine &line, const QString &sectionPrefix);

// The lines QSettings cannot parse, for a message: "line N: "text"" for the
// first few (the text cut short, control characters escaped), then how many
// more there are. Qt reports a format error and skips such a line: a section
// line without "]" before the line's end (the rest of the line then names
// the section), or another line without "=". Empty when Qt parses the file
// whole, or finds no fault but a byte order mark alone on its line, for which
// it reports a format error too, though it reads every key.
QStringList iniUnparsableLines(const QByteArray &data);
