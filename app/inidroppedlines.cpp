#include "app/inidroppedlines.h"

#include <QStringList>

#include <algorithm>

namespace {

const QByteArray byteOrderMark("\xef\xbb\xbf");

// How many dropped lines a description names: a file of junk would
// otherwise make a log line as long as the file.
constexpr int droppedLinesNamed = 10;
// How many characters of a dropped line a description shows.
constexpr int droppedTextShown = 60;

bool isLineBreak(char ch)
{
    return ch == '\n' || ch == '\r';
}

bool isSpace(char ch)
{
    return ch == ' ' || ch == '\t';
}

// What QSettings skips before a line: spaces, tabs and empty lines. A form
// feed or vertical tab is text, which makes a line without "=".
bool isBlank(char ch)
{
    return isSpace(ch) || isLineBreak(ch);
}

// Cuts the file into lines as QSettings does: a line ends at a line break
// or a ";" outside quotes, a backslash takes the character after it (a line
// break too, which then joins lines), quotes may span line breaks, and a
// ";" that starts a line makes the rest of the line a comment.
class IniLines
{
public:
    // Lines from `from` on; `from` lies on the first line.
    IniLines(const QByteArray &bytes, int from)
        : data(bytes)
        , size(bytes.size())
        , pos(from)
    { }

    // A stretch of the file: where it starts and ends, its line, and where
    // its first "=" outside quotes stands (-1 when none).
    struct Cut
    {
        int start = 0;
        int line = 0;
        int end = 0;
        int equals = -1;
    };

    bool atEnd() const { return pos >= size; }
    char current() const { return data.at(pos); }

    void skipBlanks()
    {
        while (pos < size && isBlank(data.at(pos)))
            step();
    }

    void skipSpaces()
    {
        while (pos < size && isSpace(data.at(pos)))
            ++pos;
    }

    // The rest of the line as the file breaks it, from where the cut
    // stands; moves past it.
    Cut restOfLine()
    {
        Cut cut{pos, line, pos, -1};
        while (pos < size && !isLineBreak(data.at(pos)))
            ++pos;
        cut.end = pos;
        return cut;
    }

    // The line as QSettings reads it, from where the cut stands; moves past
    // it, up to the break or ";" that ends it.
    Cut logicalLine()
    {
        Cut cut{pos, line, pos, -1};
        bool quoted = false;
        while (pos < size) {
            const char ch = data.at(pos);
            if (!quoted && (isLineBreak(ch) || ch == ';'))
                break;
            if (ch == '=' && !quoted && cut.equals < 0) {
                cut.equals = pos;
            } else if (ch == '"') {
                quoted = !quoted;
            } else if (ch == '\\' && pos + 1 < size) {
                step();
                // An escaped line break of two characters, "\r\n" or "\n\r",
                // is one.
                const char escaped = data.at(pos);
                if (isLineBreak(escaped) && pos + 1 < size && isLineBreak(data.at(pos + 1))
                    && data.at(pos + 1) != escaped)
                    step();
            }
            step();
        }
        cut.end = pos;
        return cut;
    }

private:
    // Past one byte, counting the line breaks passed.
    void step()
    {
        const char ch = data.at(pos++);
        if (ch == '\n' || (ch == '\r' && (pos >= size || data.at(pos) != '\n')))
            ++line;
    }

    const QByteArray &data;
    const int size;
    int pos;
    int line = 1;
};

// The length of the UTF-8 sequence that starts at `at`, or 0 when the byte
// there starts none: a stray continuation byte, a sequence cut short, an
// overlong form, a surrogate or a code point past U+10FFFF, all of which
// Qt's decoder reads as replacement characters.
int utf8SequenceLength(const QByteArray &data, int at)
{
    const auto byte = [&data](int i) { return uchar(data.at(i)); };
    const uchar lead = byte(at);
    if (lead < 0x80)
        return 1;
    int length = 0;
    uint lowest = 0;
    uint codePoint = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        lowest = 0x80;
        codePoint = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        lowest = 0x800;
        codePoint = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        lowest = 0x10000;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > data.size())
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (byte(at + i) & 0x3f);
    }
    if (codePoint < lowest || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
        return 0;
    return length;
}

QString shown(const QByteArray &text)
{
    if (text == byteOrderMark)
        return QStringLiteral("a UTF-8 byte-order mark");
    QString escaped;
    for (int at = 0; at < text.size();) {
        if (escaped.size() >= droppedTextShown) {
            escaped += QStringLiteral("...");
            break;
        }
        const int length = utf8SequenceLength(text, at);
        if (length == 0) {
            escaped += QStringLiteral("\\x%1").arg(uchar(text.at(at)), 2, 16, QLatin1Char('0'));
            ++at;
            continue;
        }
        // Decoded here: Qt's decoder drops a byte-order mark (U+FEFF), which
        // a line may hold past its start.
        uint codePoint = uchar(text.at(at)) & (length == 1 ? 0x7f : 0x3f >> (length - 1));
        for (int i = 1; i < length; ++i)
            codePoint = (codePoint << 6) | (uchar(text.at(at + i)) & 0x3f);
        at += length;
        const QString decoded = QChar::requiresSurrogates(codePoint)
                ? QString(QChar(QChar::highSurrogate(codePoint)))
                        + QChar(QChar::lowSurrogate(codePoint))
                : QString(QChar(codePoint));
        const QChar ch = decoded.at(0);
        if (ch == QLatin1Char('\n'))
            escaped += QStringLiteral("\\n");
        else if (ch == QLatin1Char('\r'))
            escaped += QStringLiteral("\\r");
        else if (ch == QLatin1Char('\t'))
            escaped += QStringLiteral("\\t");
        else if (ch == QLatin1Char('"') || ch == QLatin1Char('\\'))
            escaped += QStringLiteral("\\") + ch;
        else if (decoded.size() == 1 && !ch.isPrint())
            escaped += QStringLiteral("\\u%1").arg(ch.unicode(), 4, 16, QLatin1Char('0'));
        else
            escaped += decoded;
    }
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

} // namespace

QVector<IniDroppedLine> iniDroppedLines(const QByteArray &data)
{
    QVector<IniDroppedLine> dropped;
    const auto text = [&data](const IniLines::Cut &cut) {
        return data.mid(cut.start, cut.end - cut.start);
    };

    // Before the first section line, keys belong to no section. The mark
    // starts the first line: a key there keeps it in its name; a section
    // line after it, or any other line, leaves it a line of its own that
    // reads as nothing.
    const bool marked = data.startsWith(byteOrderMark);
    if (marked) {
        IniLines first(data, byteOrderMark.size());
        first.skipSpaces();
        if (first.atEnd() || first.current() == '[' || first.logicalLine().equals < 0)
            dropped.append({1, 0, byteOrderMark});
    }
    IniLines lines(data, marked ? byteOrderMark.size() : 0);

    // The current section's line, until a key shows it is kept: one that no
    // key follows is dropped whole, else only the text after its "]".
    struct Section
    {
        bool open = false;
        bool keyed = false;
        IniLines::Cut cut;
        int at = 0; // where in `dropped` its entry goes, in file order
    } section;
    const auto closeSection = [&section, &dropped, &text] {
        if (!section.open)
            return;
        section.open = false;
        const QByteArray line = text(section.cut);
        const int close = line.indexOf(']');
        if (!section.keyed)
            dropped.insert(section.at, {section.cut.line, section.cut.start, line});
        else if (close >= 0 && !std::all_of(line.cbegin() + close + 1, line.cend(), isSpace))
            dropped.insert(section.at,
                           {section.cut.line, section.cut.start + close + 1, line.mid(close + 1)});
    };

    for (;;) {
        lines.skipBlanks();
        if (lines.atEnd())
            break;
        if (lines.current() == ';') {
            const IniLines::Cut comment = lines.restOfLine();
            dropped.append({comment.line, comment.start, text(comment)});
            continue;
        }
        IniLines::Cut cut = lines.logicalLine();
        if (data.at(cut.start) == '[') {
            closeSection();
            section = {true, false, cut, dropped.size()};
        } else if (cut.equals >= 0) {
            section.keyed = true;
        } else {
            // A comment that follows on the line goes with it.
            if (!lines.atEnd() && lines.current() == ';')
                cut.end = lines.restOfLine().end;
            dropped.append({cut.line, cut.start, text(cut)});
            continue;
        }
        if (!lines.atEnd() && lines.current() == ';') {
            const IniLines::Cut comment = lines.restOfLine();
            dropped.append({comment.line, comment.start, text(comment)});
        }
    }
    closeSection();
    return dropped;
}

QVector<IniDroppedLine> iniNonUtf8Lines(const QByteArray &data, IniTextPart part)
{
    // The names and values QSettings reads, in file order: bytes of `data`
    // from `start` to `nameEnd` are a name, from `valueStart` to `end` a
    // value (none on a section line).
    struct Read
    {
        int start = 0;
        int nameEnd = 0;
        int valueStart = 0;
        int end = 0;
    };
    QVector<Read> read;
    IniLines logical(data, data.startsWith(byteOrderMark) ? byteOrderMark.size() : 0);
    for (;;) {
        logical.skipBlanks();
        if (logical.atEnd())
            break;
        if (logical.current() == ';') {
            logical.restOfLine();
            continue;
        }
        const IniLines::Cut cut = logical.logicalLine();
        if (data.at(cut.start) == '[') {
            // The name ends at the first "]" or, in an unclosed section
            // line, at the line's end; what follows is dropped.
            const int close = data.indexOf(']', cut.start);
            const int nameEnd = close >= 0 && close < cut.end ? close : cut.end;
            read.append({cut.start + 1, nameEnd, nameEnd, nameEnd});
        } else if (cut.equals >= 0) {
            read.append({cut.start, cut.equals, cut.equals + 1, cut.end});
        }
    }
    const QVector<IniDroppedLine> dropped = iniDroppedLines(data);

    QVector<IniDroppedLine> lines;
    int nextRead = 0;
    int nextDropped = 0;
    // Whether the byte at `at` lies in `part` of what QSettings reads. Asked
    // for places in file order.
    const auto inPart = [&](int at) {
        while (nextDropped < dropped.size()
               && dropped.at(nextDropped).at + dropped.at(nextDropped).text.size() <= at)
            ++nextDropped;
        if (nextDropped < dropped.size() && dropped.at(nextDropped).at <= at)
            return false;
        while (nextRead < read.size() && read.at(nextRead).end <= at)
            ++nextRead;
        if (nextRead >= read.size())
            return false;
        const Read &line = read.at(nextRead);
        if (part == IniTextPart::Name)
            return at >= line.start && at < line.nameEnd;
        return at >= line.valueStart && at < line.end;
    };
    int line = 1;
    for (int start = 0; start < data.size();) {
        int end = start;
        bool named = false;
        while (end < data.size() && !isLineBreak(data.at(end))) {
            const int length = utf8SequenceLength(data, end);
            named = named || (length == 0 && inPart(end));
            end += qMax(length, 1);
        }
        end = qMin(end, int(data.size()));
        if (named)
            lines.append({line, start, data.mid(start, end - start)});
        // Past the line break: "\r\n" is one.
        if (end < data.size() && data.at(end) == '\r' && end + 1 < data.size()
            && data.at(end + 1) == '\n')
            ++end;
        start = end + 1;
        ++line;
    }
    return lines;
}

QString describeIniDroppedLines(const QVector<IniDroppedLine> &lines)
{
    QStringList named;
    for (const IniDroppedLine &line : lines.mid(0, droppedLinesNamed))
        named << QStringLiteral("line %1 %2").arg(line.line).arg(shown(line.text));
    QString description = named.join(QStringLiteral(", "));
    if (lines.size() > droppedLinesNamed)
        description += QStringLiteral(" and %1 more").arg(lines.size() - droppedLinesNamed);
    return description;
}

int iniKeyLinesWritten(const QStringList &keys)
{
    // Each key as its section and name, in one string: "/" cannot stand in
    // a section's name, which ends at the key's first one.
    QStringList lines;
    lines.reserve(keys.size());
    for (const QString &key : keys)
        lines << (key.contains(QLatin1Char('/')) ? key : QLatin1Char('/') + key);
    lines.sort();
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return lines.size();
}

bool iniHoldsKeyLines(const QByteArray &bytes, int keyLines)
{
    if (bytes.isEmpty())
        return keyLines == 0;
    if (!bytes.endsWith('\n'))
        return false;
    int keys = 0;
    for (int start = 0; start < bytes.size();) {
        const int end = bytes.indexOf('\n', start);
        // A line as Qt writes it on Windows ends with "\r\n".
        const bool blank = end == start || (end == start + 1 && bytes.at(start) == '\r');
        if (!blank && bytes.at(start) != '[')
            ++keys;
        start = end + 1;
    }
    return keys == keyLines;
}
