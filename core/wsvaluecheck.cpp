#include "core/wsvaluecheck.h"

#include <QDataStream>
#include <QDateTime>
#include <QTimeZone>

#include <algorithm>

#include <sys/stat.h>

namespace {

// Reads the fields of a value as QDataStream lays them out, big-endian, each
// bounded by the bytes present: a length or count that claims more than is
// left fails the read.
class StreamCursor
{
public:
    explicit StreamCursor(const QByteArray &bytes)
        : bytes(bytes)
    { }

protected:
    const QByteArray &bytes;
    int at = 0;

    int left() const { return bytes.size() - at; }

    bool skip(int count)
    {
        if (count > left())
            return false;
        at += count;
        return true;
    }

    bool byte(quint8 *value)
    {
        if (left() < 1)
            return false;
        *value = quint8(bytes.at(at++));
        return true;
    }

    bool number(quint32 *value)
    {
        if (left() < 4)
            return false;
        QDataStream stream(bytes.mid(at, 4));
        stream >> *value;
        at += 4;
        return true;
    }

    // A byte array: its length in bytes, all-ones for a null one.
    bool byteArray(QByteArray *content = nullptr)
    {
        quint32 length = 0;
        if (!number(&length))
            return false;
        if (length == 0xffffffffu)
            return true;
        if (length > quint32(left()))
            return false;
        if (content)
            *content = bytes.mid(at, int(length));
        return skip(int(length));
    }

    // A text: its length in bytes, then its 16-bit characters, big-endian.
    // Qt refuses a text of an odd length without reading its characters, and
    // a table goes on to read the value after such a name from those
    // characters. The text is given as Qt hands it on, in UTF-8.
    bool string(QByteArray *utf8 = nullptr)
    {
        const int start = at;
        QByteArray utf16;
        // The length itself takes 4 bytes; a null text, no more.
        if (!byteArray(utf8 ? &utf16 : nullptr) || (at - start) % 2 != 0)
            return false;
        if (utf8) {
            QString text(utf16.size() / 2, Qt::Uninitialized);
            for (int i = 0; i < text.size(); ++i) {
                const uint high = quint8(utf16.at(2 * i));
                text[i] = QChar(ushort(high << 8 | quint8(utf16.at(2 * i + 1))));
            }
            *utf8 = text.toUtf8();
        }
        return true;
    }
};

// Qt decodes an "@Variant(" value with its own stream operators, which size
// a list or vector from the count the bytes claim before reading any element:
// a hand-made value of a few bytes asks for gigabytes and aborts the host at
// start. Before QSettings decodes anything, every such value of the file is
// walked here, type by type, and accepted only when it holds the types
// option values take (numbers, flags, texts, byte and bit arrays, dates,
// lists and tables of them, and Qt's small value types: points, sizes,
// rectangles, lines, colours, fonts, URLs, UUIDs, key sequences) and no count
// exceeds what its bytes can hold. The store checks what it writes the same
// way, so it never writes a value it would refuse to read.
class VariantWalker : private StreamCursor
{
public:
    using StreamCursor::StreamCursor;

    bool variant(int depth = 0)
    {
        // Nested lists and tables deeper than this are no option a module
        // keeps; the bound keeps the walk's recursion short.
        constexpr int maxDepth = 32;
        quint32 type = 0;
        if (depth > maxDepth || !number(&type))
            return false;
        // Type ids of the stream version QSettings uses (Qt 4's numbering).
        // Floating-point numbers are all double precision in this version,
        // a float alone excepted.
        switch (type) {
        case 0: // invalid: an empty text follows
        case 10: // QString
            return string();
        case 12: // QByteArray
        case 17: // QUrl: its encoded form as a byte array
            return byteArray();
        case 1: // bool
        case 131: // char
        case 134: // uchar
        case 137: // signed char
            return skip(1);
        case 7: // QChar
        case 130: // short
        case 133: // ushort
            return skip(2);
        case 2: // int
        case 3: // uint
        case 14: // QDate
        case 15: // QTime
        case 135: // float, single precision in this stream version
            return skip(4);
        case 4: // qlonglong
        case 5: // qulonglong
        case 6: // double
        case 21: // QSize: width and height
        case 25: // QPoint
        case 129: // long, as 64 bits
        case 132: // ulong
            return skip(8);
        case 16: // QDateTime: date, time and whether local, UTC, offset or zone
            return skip(9);
        case 19: // QRect: four ints
        case 23: // QLine: two points
        case 22: // QSizeF: two doubles
        case 26: // QPointF
            return skip(16);
        case 20: // QRectF: four doubles
        case 24: // QLineF: two points of two doubles
            return skip(32);
        case 64: // QFont: the family, then sizes, hints, weight and style bits
            return string() && skip(fontFieldsSize);
        case 67: // QColor
            return colour();
        case 76: // QKeySequence: a count of keys, then the keys
            return keys();
        case 127: // a type known by name: Qt 4 had no QUuid of its own
            return uuid();
        case 13: // QBitArray: the number of bits, then their bytes
            return bits();
        case 11: // QStringList
            return sequence(4, [this] { return string(); });
        case 9: // QVariantList
            return sequence(4, [this, depth] { return variant(depth + 1); });
        case 8: // QVariantMap
        case 28: // QVariantHash
            return sequence(8, [this, depth] { return string() && variant(depth + 1); });
        default:
            return false;
        }
    }

private:
    // A font's point size (double), pixel size (int), style hint, style
    // strategy, character set, weight and style bits (a byte each).
    static constexpr int fontFieldsSize = 8 + 4 + 5;

    bool bits()
    {
        quint32 count = 0;
        return number(&count) && (quint64(count) + 7) / 8 <= quint64(left())
                && skip(int((quint64(count) + 7) / 8));
    }

    // The colour model (a byte: invalid, RGB, HSV, CMYK, HSL or extended
    // RGB, the ones Qt knows), then alpha, three components and padding, 16
    // bits each.
    bool colour()
    {
        constexpr int lastColourModel = 5;
        if (left() < 1 || quint8(bytes.at(at)) > lastColourModel)
            return false;
        return skip(1 + 5 * 2);
    }

    // Qt reads at most four keys of 32 bits; a count beyond would leave the
    // rest of them to be read as whatever follows.
    bool keys()
    {
        constexpr quint32 maxKeys = 4;
        quint32 count = 0;
        return number(&count) && count <= maxKeys && skip(int(count) * 4);
    }

    // Qt looks the name up as a C string, so it ends at the first zero byte;
    // of the types known only by name, a UUID (16 bytes) is the one kept.
    bool uuid()
    {
        QByteArray name;
        return byteArray(&name) && qstrcmp(name.constData(), "QUuid") == 0 && skip(16);
    }

    // A count, then that many elements of at least minSize bytes each.
    template<typename Element>
    bool sequence(int minSize, Element element)
    {
        quint32 count = 0;
        if (!number(&count) || count > quint32(left() / minSize))
            return false;
        for (quint32 i = 0; i < count; ++i) {
            if (!element())
                return false;
        }
        return true;
    }
};

int digitOf(char ch, bool hex)
{
    if (ch >= '0' && ch <= (hex ? '9' : '7'))
        return ch - '0';
    const char lower = char(ch | 0x20);
    return hex && lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// Qt looks a zone name up as a file below /usr/share/zoneinfo, and when it
// cannot open one there, below /usr/lib/zoneinfo, "../" and all, and reads it
// whole on the thread that opens the workspace: a name that leads to a
// terminal, /dev/ptmx or a FIFO would block that thread for good. A name
// passes when it is a plain relative path (parts of letters, digits, "_",
// "-" and "+", so no "." or ".." part, no empty one and no leading "/") and
// the first of those folders that holds anything of that name holds a
// regular file, or a link to one (the backward names such as US/Eastern are
// links): the check stats the file, it never opens it.
bool zoneFileName(const QByteArray &id)
{
    // Far beyond the longest zone id (about 30 characters); bounds the stat.
    constexpr int maxZoneIdLength = 128;
    if (id.isEmpty() || id.size() > maxZoneIdLength)
        return false;
    for (const QByteArray &part : id.split('/')) {
        if (part.isEmpty())
            return false;
        for (const char ch : part) {
            const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')
                    || (ch >= '0' && ch <= '9') || ch == '_' || ch == '-' || ch == '+';
            if (!plain)
                return false;
        }
    }
    for (const char *folder : {"/usr/share/zoneinfo/", "/usr/lib/zoneinfo/"}) {
        struct stat status;
        if (::stat((QByteArray(folder) + id).constData(), &status) == 0)
            return S_ISREG(status.st_mode);
    }
    return false;
}

// "UTC", or "UTC" and a sign followed by hours, hours and minutes, or hours,
// minutes and seconds, two digits each ("UTC+01", "UTC-05:30",
// "UTC+05:30:45"), at most 14 hours (Qt's bound): the names Qt gives zones
// made from an offset. Qt tries such a name as a file in its zone folders,
// which these characters keep it inside, then reads the offset from it.
bool utcOffsetName(const QByteArray &id)
{
    if (id == "UTC")
        return true;
    if (!id.startsWith("UTC+") && !id.startsWith("UTC-"))
        return false;
    const QList<QByteArray> fields = id.mid(4).split(':');
    if (fields.size() > 3)
        return false;
    auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
    int seconds = 0;
    int unitS = 3600;
    for (int i = 0; i < fields.size(); ++i) {
        const QByteArray &field = fields.at(i);
        if (field.size() != 2 || !digit(field.at(0)) || !digit(field.at(1)))
            return false;
        const int value = (field.at(0) - '0') * 10 + (field.at(1) - '0');
        if (i > 0 && value > 59)
            return false;
        seconds += value * unitS;
        unitS /= 60;
    }
    return seconds <= QTimeZone::MaxUtcOffsetSecs;
}

// "@DateTime(" is the same decoding in a later stream version (Qt 5.6's,
// with Qt 5's type numbering): any type but a date and time is refused. A
// date and time is laid out in fixed fields: the type (16), a null flag (a
// byte), the Julian day (64 bits), the milliseconds of the day (32 bits) and
// the kind of time (a byte: local time, UTC, an offset or a zone); an offset
// follows as seconds (32 bits), a zone as its name. A zone made from an
// offset is named "OffsetFromUtc" and followed by its id, offset (32 bits),
// name, abbreviation, country (32 bits) and comment; Qt looks that id up as
// a zone too. Every name is checked here before Qt decodes anything.
class DateTimeChecker : private StreamCursor
{
public:
    using StreamCursor::StreamCursor;

    bool safe()
    {
        constexpr quint32 dateTimeType = 16;
        constexpr int flagDayAndTimeSize = 1 + 8 + 4;
        quint32 type = 0;
        quint8 timeKind = 0;
        if (!number(&type) || type != dateTimeType || !skip(flagDayAndTimeSize) || !byte(&timeKind))
            return false;
        bool read = false;
        switch (timeKind) {
        case Qt::LocalTime:
        case Qt::UTC:
            read = true;
            break;
        case Qt::OffsetFromUTC:
            read = skip(4);
            break;
        case Qt::TimeZone:
            read = zone();
            break;
        default:
            return false;
        }
        return read && closed();
    }

private:
    static bool nameSafe(const QByteArray &id) { return utcOffsetName(id) || zoneFileName(id); }

    bool zone()
    {
        QByteArray id;
        if (!string(&id))
            return false;
        if (id != "OffsetFromUtc")
            return nameSafe(id);
        QByteArray offsetId;
        return string(&offsetId) && nameSafe(offsetId) && skip(4) && string() && string() && skip(4)
                && string();
    }

    // After the value only the ")" that closes it in the file, and the blanks
    // QSettings cuts off: Qt would ignore more, but never writes it.
    bool closed() const
    {
        int i = at;
        if (i < bytes.size() && bytes.at(i) == ')')
            ++i;
        while (i < bytes.size() && (bytes.at(i) == ' ' || bytes.at(i) == '\t'))
            ++i;
        return i == bytes.size();
    }
};

// Qt decodes a date and time only once its names passed; one of a zone Qt
// does not know would crash Qt when the store writes it back.
bool dateTimeSafe(const QByteArray &bytes)
{
    if (!DateTimeChecker(bytes).safe())
        return false;
    QDataStream stream(bytes);
    stream.setVersion(QDataStream::Qt_5_6);
    QVariant value;
    stream >> value;
    const QDateTime when = value.toDateTime();
    return when.timeSpec() != Qt::TimeZone || when.timeZone().isValid();
}

// One value, or one element of a list written element by element, as
// QSettings writes it into an INI file: the types below as text or in tagged
// forms of their own, which it reads back without its stream decoder (a
// null text here); a date and time as "@DateTime(" in Qt 5.6's stream
// version; anything else as "@Variant(" in Qt 4.0's.
QString streamedForm(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::UnknownType:
    case QMetaType::QByteArray:
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Double:
    case QMetaType::QKeySequence:
    case QMetaType::QRect:
    case QMetaType::QSize:
    case QMetaType::QPoint:
        return QString();
    default:
        break;
    }
    const bool dateTime = value.userType() == QMetaType::QDateTime;
    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
        stream << value;
    }
    return QLatin1String(dateTime ? "@DateTime(" : "@Variant(")
            + QLatin1String(bytes.constData(), bytes.size()) + QLatin1Char(')');
}

// True when `back` is `value` again: of the same type, lists and tables
// element by element, a date and time at the same instant and in the same
// kind of time, offset and zone. Qt's own comparison of dates and times takes
// the instant alone, which a zoned one read back in local time can share
// with the original on one machine and not on the next. A number that is no
// number equals itself.
bool sameValue(const QVariant &value, const QVariant &back);

// The value Qt reads back from a form streamedForm() gave, which the checks
// accepted.
QVariant readBack(const QString &form)
{
    const bool dateTime = form.startsWith(QLatin1String("@DateTime("));
    const int tagSize = dateTime ? 10 : 9;
    const QByteArray bytes = form.toLatin1();
    QDataStream stream(bytes.mid(tagSize, bytes.size() - tagSize - 1));
    stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
    QVariant value;
    stream >> value;
    return value;
}

// The bytes a list or table streams a value into.
QByteArray streamedBytes(const QVariant &value)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_4_0);
    stream << value;
    return bytes;
}

// A table's entries, one by one, in its own order: a map's by name.
template<typename Table>
bool sameEntries(const Table &table, const Table &other)
{
    if (table.size() != other.size())
        return false;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        const auto found = other.constFind(it.key());
        if (found == other.cend() || !sameValue(it.value(), found.value()))
            return false;
    }
    return true;
}

bool sameValue(const QVariant &value, const QVariant &back)
{
    if (value.userType() != back.userType())
        return false;
    switch (value.userType()) {
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        const QVariantList other = back.toList();
        return list.size() == other.size()
                && std::equal(list.cbegin(), list.cend(), other.cbegin(), sameValue);
    }
    case QMetaType::QVariantMap:
        return sameEntries(value.toMap(), back.toMap());
    case QMetaType::QVariantHash:
        return sameEntries(value.toHash(), back.toHash());
    case QMetaType::QDateTime: {
        const QDateTime when = value.toDateTime();
        const QDateTime other = back.toDateTime();
        if (!when.isValid() || !other.isValid())
            return when.isValid() == other.isValid();
        return when == other && when.timeSpec() == other.timeSpec()
                && when.offsetFromUtc() == other.offsetFromUtc()
                && (when.timeSpec() != Qt::TimeZone || when.timeZone() == other.timeZone());
    }
    case QMetaType::Double:
    case QMetaType::Float:
        if (qIsNaN(value.toDouble()) && qIsNaN(back.toDouble()))
            return true;
        break;
    default:
        break;
    }
    // A value that holds a number that is no number (a point, a line, a
    // font's size) differs from itself in Qt's comparison; streamed, it is
    // the same.
    return value == back || streamedBytes(value) == streamedBytes(back);
}

} // namespace

// The value of one line as QSettings unescapes it: the text, or its elements
// when a comma outside quotes makes it a list.
QStringList wsUnescapedValue(const QByteArray &data, int from, int to)
{
    static const char escapes[][2]
            = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'},
               {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    QStringList elements;
    QString current;
    bool quoted = false;
    int i = from;
    auto skipSpaces = [&] {
        while (i < to && (data.at(i) == ' ' || data.at(i) == '\t'))
            ++i;
    };
    skipSpaces();
    while (i < to) {
        const char ch = data.at(i);
        if (ch == '\\') {
            if (++i >= to)
                break;
            const char code = data.at(i++);
            bool plain = false;
            for (const auto &escape : escapes) {
                if (code == escape[0]) {
                    current += QLatin1Char(escape[1]);
                    plain = true;
                    break;
                }
            }
            if (plain)
                continue;
            if (code == 'x' || (code >= '0' && code <= '7')) {
                const bool hex = code == 'x';
                uint value = hex ? 0 : uint(code - '0');
                bool digits = !hex;
                for (int digit; i < to && (digit = digitOf(data.at(i), hex)) >= 0; ++i) {
                    value = (value << (hex ? 4 : 3)) + uint(digit);
                    digits = true;
                }
                if (digits)
                    current += QChar(ushort(value));
            } else if ((code == '\n' || code == '\r') && i < to) {
                // A line break of two characters is one.
                const char next = data.at(i);
                if ((next == '\n' || next == '\r') && next != code)
                    ++i;
            }
            continue;
        }
        if (ch == '"') {
            quoted = !quoted;
            ++i;
            if (!quoted)
                skipSpaces();
            continue;
        }
        if (ch == ',' && !quoted) {
            elements << current;
            current.clear();
            ++i;
            skipSpaces();
            continue;
        }
        int j = i + 1;
        while (j < to && data.at(j) != '\\' && data.at(j) != '"' && data.at(j) != ',')
            ++j;
        current += QString::fromUtf8(data.constData() + i, j - i);
        i = j;
    }
    elements << current;
    return elements;
}

// True when one value as QSettings reads it (the whole value, or one element
// of a list) is safe to decode: any text but an "@Variant(" or "@DateTime("
// value, and those the checks accept. Qt also wants a closing ")" after
// trailing spaces are cut; a value that merely starts so is walked as well.
bool wsElementSafe(const QString &element)
{
    const QLatin1String variantTag("@Variant(");
    const QLatin1String dateTimeTag("@DateTime(");
    if (element.startsWith(variantTag))
        return VariantWalker(element.toLatin1().mid(variantTag.size())).variant();
    if (element.startsWith(dateTimeTag))
        return dateTimeSafe(element.toLatin1().mid(dateTimeTag.size()));
    return true;
}

// True when a file holding `value` would be read back as it was: every
// element that QSettings writes for it passes the check the file is read
// with, and what Qt decodes from a streamed element is that element again
// (Qt streams a list or table in an older version than a date and time
// alone, which keeps no zone or offset: a date and time inside one would come
// back in local time). A string list, and a list of other than one element,
// are written element by element; texts, numbers and flags come back as text,
// as the store's rules say.
bool wsReadableOnceWritten(const QVariant &value)
{
    auto safe = [](const QVariant &element) {
        const QString form = streamedForm(element);
        return form.isNull() || (wsElementSafe(form) && sameValue(element, readBack(form)));
    };
    if (value.userType() == QMetaType::QStringList)
        return true;
    if (value.userType() == QMetaType::QVariantList) {
        const QVariantList list = value.toList();
        if (list.size() != 1)
            return std::all_of(list.cbegin(), list.cend(), safe);
    }
    return safe(value);
}
