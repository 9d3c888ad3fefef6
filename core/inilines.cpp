#include "core/inilines.h"

#include <algorithm>

namespace {

const QByteArray utf8Mark("\xef\xbb\xbf");

// The characters Qt skips before a line.
bool blank(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
}

// Counts the file's line breaks ("\n", "\r\n" or a lone "\r") up to `to`.
class LineCounter
{
public:
    explicit LineCounter(const QByteArray &data)
        : data(data)
    { }

    int numberAt(int to)
    {
        for (; at < to; ++at) {
            const char ch = data.at(at);
            if (ch == '\n' || (ch == '\r' && (at + 1 >= data.size() || data.at(at + 1) != '\n')))
                ++number;
        }
        return number;
    }

private:
    const QByteArray &data;
    int at = 0;
    int number = 1;
};

bool unparsable(const QByteArray &data, const IniLine &line)
{
    if (!iniSectionLine(data, line))
        return line.equals < 0;
    const char *const begin = data.constData();
    return std::find(begin + line.from, begin + line.to, ']') == begin + line.to;
}

QString describedLine(const QByteArray &data, const IniLine &line)
{
    // Enough to recognise the line in an editor; a message stays one line.
    constexpr int maxShownChars = 80;
    const QString text = QString::fromUtf8(data.mid(line.from, line.to - line.from)).trimmed();
    QString shown;
    for (const QChar ch : text.left(maxShownChars)) {
        if (ch == QLatin1Char('\n'))
            shown += QLatin1String("\\n");
        else if (ch == QLatin1Char('\r'))
            shown += QLatin1String("\\r");
        else if (ch.category() == QChar::Other_Control)
            shown += QStringLiteral("\\x%1").arg(ch.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += ch;
    }
    if (text.size() > maxShownChars)
        shown += QStringLiteral("...");
    return QStringLiteral("line %1: \"%2\"").arg(line.number).arg(shown);
}

} // namespace

// The cut follows QSettings' own: blanks before a line are skipped; a line
// ends at a line break or ";" outside quotes; a backslash takes the next
// character with it, and a line break of two characters after it whole; a
// ";" that begins a line makes the rest of that line a comment. Qt skips the
// mark when it splits the file into sections, but the section before the
// first one still begins with it: a mark followed by a line's text is part of
// that line (whose key then begins with it), and one alone on its line is the
// line Qt reports.
QVector<IniLine> iniLines(const QByteArray &data)
{
    QVector<IniLine> lines;
    LineCounter counter(data);
    const int size = data.size();
    int i = data.startsWith(utf8Mark) ? utf8Mark.size() : 0;
    while (i < size) {
        int start = i;
        while (start < size && blank(data.at(start)))
            ++start;
        int equals = -1;
        bool quoted = false;
        i = start;
        while (i < size) {
            const char ch = data.at(i++);
            if (ch == '=') {
                if (!quoted && equals < 0)
                    equals = i - 1;
            } else if (ch == '\n' || ch == '\r') {
                if (i == start + 1) {
                    ++start;
                } else if (!quoted) {
                    --i;
                    break;
                }
            } else if (ch == '\\') {
                if (i < size) {
                    const char next = data.at(i++);
                    if (i < size) {
                        const char after = data.at(i);
                        if ((next == '\n' && after == '\r') || (next == '\r' && after == '\n'))
                            ++i;
                    }
                }
            } else if (ch == '"') {
                quoted = !quoted;
            } else if (ch == ';') {
                if (i == start + 1) {
                    while (i < size && data.at(i) != '\n' && data.at(i) != '\r')
                        ++i;
                    while (i < size && blank(data.at(i)))
                        ++i;
                    start = i;
                } else if (!quoted) {
                    --i;
                    break;
                }
            }
        }
        if (i > start)
            lines.append({start, i, equals, counter.numberAt(start)});
    }
    return lines;
}

bool iniSectionLine(const QByteArray &data, const IniLine &line)
{
    return data.at(line.from) == '[';
}

namespace {

// QSettings' own unescaping of a key or a section name.
void appendUnescapedKey(const QByteArray &data, int from, int to, QString *key)
{
    for (int i = from; i < to;) {
        const char ch = data.at(i);
        if (ch == '\\') {
            *key += QLatin1Char('/');
            ++i;
            continue;
        }
        if (ch != '%' || i == to - 1) {
            *key += QLatin1Char(ch);
            ++i;
            continue;
        }
        const int first = data.at(i + 1) == 'U' ? i + 2 : i + 1;
        const int digits = first == i + 2 ? 4 : 2;
        bool ok = false;
        const int code = first + digits > to ? 0 : data.mid(first, digits).toInt(&ok, 16);
        if (!ok) {
            *key += QLatin1Char('%');
            ++i;
            continue;
        }
        *key += QChar(code);
        i = first + digits;
    }
}

} // namespace

QString iniSectionPrefix(const QByteArray &data, const IniLine &sectionLine)
{
    const char *const begin = data.constData();
    const int close = int(std::find(begin + sectionLine.from, begin + sectionLine.to, ']') - begin);
    const QByteArray name = data.mid(sectionLine.from + 1, close - sectionLine.from - 1).trimmed();
    if (name.compare("general", Qt::CaseInsensitive) == 0)
        return QString();
    QString prefix;
    if (name.compare("%general", Qt::CaseInsensitive) == 0)
        prefix = QLatin1String(name.constData() + 1);
    else
        appendUnescapedKey(name, 0, name.size(), &prefix);
    return prefix + QLatin1Char('/');
}

QString iniKey(const QByteArray &data, const IniLine &line, const QString &sectionPrefix)
{
    int end = line.equals;
    while (end > line.from && (data.at(end - 1) == ' ' || data.at(end - 1) == '\t'))
        --end;
    QString key = sectionPrefix;
    appendUnescapedKey(data, line.from, end, &key);
    return key;
}

QStringList iniUnparsableLines(const QByteArray &data)
{
    // A file of anything but INI text would otherwise name thousands of
    // lines in one message.
    constexpr int maxNamedLines = 20;
    QStringList named;
    int more = 0;
    for (const IniLine &line : iniLines(data)) {
        if (!unparsable(data, line))
            continue;
        if (named.size() < maxNamedLines)
            named << describedLine(data, line);
        else
            ++more;
    }
    if (more > 0)
        named << QStringLiteral("%1 more lines").arg(more);
    return named;
}
