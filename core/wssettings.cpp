#include "core/wssettings.h"

#include <QDataStream>
#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>
#include <QTimeZone>
#include <QWidget>

Q_LOGGING_CATEGORY(logWorkspace, "WSSettings")

namespace {

QString wsNumberGroup(int id)
{
    return QStringLiteral("id_%1").arg(id);
}

// The group that holds the module's options besides "id_N", or an empty text
// when there is none. An empty ".alias" names no group: opening "" and
// clearing it would wipe every module's options and all window geometries.
QString aliasGroup(int id, const ModuleOptions &options)
{
    const QString alias = options.value(QStringLiteral(".alias")).toString();
    return alias == wsNumberGroup(id) ? QString() : alias;
}

// Qt decodes an "@Variant(" value with its own stream operators, which size
// a list or vector from the count the bytes claim before reading any element:
// a hand-made value of a few bytes asks for gigabytes and aborts the host at
// start. Before QSettings decodes anything, every such value of the file is
// walked here, type by type, and accepted only when it holds the types
// option values take (numbers, flags, texts, byte and bit arrays, dates,
// lists and tables of them) and no count exceeds what its bytes can hold.
class VariantWalker
{
public:
    explicit VariantWalker(const QByteArray &bytes)
        : bytes(bytes)
    { }

    bool variant(int depth = 0)
    {
        // Nested lists and tables deeper than this are no option a module
        // keeps; the bound keeps the walk's recursion short.
        constexpr int maxDepth = 32;
        quint32 type = 0;
        if (depth > maxDepth || !number(&type))
            return false;
        // Type ids of the stream version QSettings uses (Qt 4's numbering).
        switch (type) {
        case 0: // invalid: an empty text follows
        case 10: // QString
            return text();
        case 1: // bool
            return skip(1);
        case 7: // QChar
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
            return skip(8);
        case 16: // QDateTime: date, time and whether local, UTC, offset or zone
            return skip(9);
        case 12: // QByteArray
            return text();
        case 13: // QBitArray: the number of bits, then their bytes
            return bits();
        case 11: // QStringList
            return sequence(4, [this] { return text(); });
        case 9: // QVariantList
            return sequence(4, [this, depth] { return variant(depth + 1); });
        case 8: // QVariantMap
        case 28: // QVariantHash
            return sequence(8, [this, depth] { return text() && variant(depth + 1); });
        default:
            return false;
        }
    }

private:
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

    bool number(quint32 *value)
    {
        if (left() < 4)
            return false;
        QDataStream stream(bytes.mid(at, 4));
        stream >> *value;
        at += 4;
        return true;
    }

    // A text or byte array: its length in bytes, all-ones for a null one.
    bool text()
    {
        quint32 length = 0;
        if (!number(&length))
            return false;
        return length == 0xffffffffu || (length <= quint32(left()) && skip(int(length)));
    }

    bool bits()
    {
        quint32 count = 0;
        return number(&count) && (quint64(count) + 7) / 8 <= quint64(left())
                && skip(int((quint64(count) + 7) / 8));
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

// The value of one line as QSettings unescapes it: the text, or its elements
// when a comma outside quotes makes it a list.
QStringList unescapedValue(const QByteArray &data, int from, int to)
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

// "@DateTime(" is the same decoding in a later stream version (Qt 5's type
// numbering): any type but a date and time is refused. A date and time is
// read from fixed fields and texts read piecewise, so it is decoded here to
// see its time zone: one of an unknown zone would crash Qt when the store
// writes it back.
bool dateTimeSafe(const QByteArray &bytes)
{
    constexpr quint32 dateTimeType = 16;
    if (bytes.size() < 4)
        return false;
    QDataStream stream(bytes);
    stream.setVersion(QDataStream::Qt_5_6);
    quint32 type = 0;
    stream >> type;
    if (type != dateTimeType)
        return false;
    QDataStream whole(bytes);
    whole.setVersion(QDataStream::Qt_5_6);
    QVariant value;
    whole >> value;
    const QDateTime when = value.toDateTime();
    return when.timeSpec() != Qt::TimeZone || when.timeZone().isValid();
}

// True when no value of the file is an "@Variant(" or "@DateTime(" value
// that is refused. Lines are cut as QSettings cuts them: a backslash joins the next line, and
// a line break or ";" inside quotes does not end the value.
bool variantsSafe(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true; // nothing to decode
    const QByteArray data = file.readAll();
    const QLatin1String tag("@Variant(");
    const QLatin1String dateTag("@DateTime(");
    const int size = data.size();
    int i = 0;
    while (i < size) {
        int equals = -1;
        bool quoted = false;
        while (i < size) {
            const char ch = data.at(i);
            if ((ch == '\n' || ch == '\r' || ch == ';') && !quoted)
                break;
            if (ch == '=' && !quoted && equals < 0)
                equals = i;
            else if (ch == '"')
                quoted = !quoted;
            else if (ch == '\\' && i + 1 < size) {
                // An escaped line break, of one or two characters, joins lines.
                const char next = data.at(++i);
                if (i + 1 < size && next != data.at(i + 1) && (next == '\n' || next == '\r')
                    && (data.at(i + 1) == '\n' || data.at(i + 1) == '\r'))
                    ++i;
            }
            ++i;
        }
        if (equals >= 0) {
            for (const QString &element : unescapedValue(data, equals + 1, i)) {
                // Qt also wants a closing ")" after trailing spaces are cut;
                // a value that merely starts so is walked as well.
                if (element.startsWith(tag)) {
                    const QByteArray bytes = element.toLatin1().mid(tag.size());
                    if (!VariantWalker(bytes).variant())
                        return false;
                } else if (element.startsWith(dateTag)
                           && !dateTimeSafe(element.toLatin1().mid(dateTag.size()))) {
                    return false;
                }
            }
        }
        // The rest of a line after ";" is a comment.
        while (i < size && data.at(i) != '\n' && data.at(i) != '\r')
            ++i;
        ++i;
    }
    return true;
}

} // namespace

// QSettings reads the lines of a section only when the section is first
// asked for, and only then finds a broken one; a file broken in a section
// nobody reads would pass for whole and be rewritten from the rest. Every
// section is read at once, so that status() judges the whole file.
WSSettings::WSSettings(QObject *parent)
    : QSettings(parent)
{
    setIniCodec("UTF-8");
    checkAndParse();
}

WSSettings::WSSettings(const QString &fileName, QObject *parent)
    : QSettings(fileName, QSettings::IniFormat, parent)
{
    setIniCodec("UTF-8");
    checkAndParse();
}

WSSettings::~WSSettings() = default;

void WSSettings::checkAndParse()
{
    refused = !variantsSafe(fileName());
    if (!refused) {
        QSettings::allKeys();
        return;
    }
    qCWarning(logWorkspace) << "WSSettings: cannot parse" << fileName()
                            << "- a value of a type the workspace does not keep;"
                               " the workspace is neither read nor saved";
    warnedUnparsable = true;
}

bool WSSettings::damaged() const
{
    return refused || status() == QSettings::FormatError;
}

bool WSSettings::writable()
{
    if (!damaged())
        return true;
    if (!warnedUnparsable) {
        qCWarning(logWorkspace) << "WSSettings: cannot parse" << fileName()
                                << "- the workspace is not saved";
        warnedUnparsable = true;
    }
    return false;
}

bool WSSettings::flushed()
{
    sync();
    return status() == QSettings::NoError;
}

bool WSSettings::writeValue(const QString &group, const QString &key, const QVariant &value)
{
    if (!writable())
        return false;
    beginGroup(group);
    setValue(key, value);
    endGroup();
    return flushed();
}

QByteArray WSSettings::readMWGeometry()
{
    if (refused)
        return QByteArray();
    return value(QStringLiteral("mainwindow/geometry")).toByteArray();
}

bool WSSettings::saveMWGeometry(const QByteArray &geometry)
{
    return writeValue(QStringLiteral("mainwindow"), QStringLiteral("geometry"), geometry);
}

QByteArray WSSettings::readMWState()
{
    if (refused)
        return QByteArray();
    return value(QStringLiteral("mainwindow/state")).toByteArray();
}

bool WSSettings::saveMWState(const QByteArray &state)
{
    return writeValue(QStringLiteral("mainwindow"), QStringLiteral("state"), state);
}

QByteArray WSSettings::readModuleGeometry(int id, const QString &name)
{
    if (refused)
        return QByteArray();
    beginGroup(QStringLiteral("modules/geometry"));
    const QByteArray geometry = value(QStringLiteral("id_%1_%2").arg(id).arg(name)).toByteArray();
    endGroup();
    return geometry;
}

bool WSSettings::saveModuleGeometry(int id, QWidget *widget, const QString &name)
{
    if (!widget)
        return false;
    return writeValue(QStringLiteral("modules/geometry"),
                      QStringLiteral("id_%1_%2").arg(id).arg(name), widget->saveGeometry());
}

void WSSettings::readModule(int id, ModuleOptions *options)
{
    if (refused)
        return;
    beginGroup(wsNumberGroup(id));
    for (const QString &key : allKeys())
        options->insert(key, value(key));
    endGroup();
    // A ".alias" read from the number group counts as well.
    const QString alias = aliasGroup(id, *options);
    if (alias.isEmpty())
        return;
    beginGroup(alias);
    for (const QString &key : allKeys())
        options->insert(key, value(key));
    endGroup();
}

void WSSettings::writeModule(int id, const ModuleOptions &options)
{
    beginGroup(wsNumberGroup(id));
    remove(QString());
    const QString alias = aliasGroup(id, options);
    if (!alias.isEmpty()) {
        endGroup();
        beginGroup(alias);
        remove(QString());
    }
    for (auto it = options.cbegin(); it != options.cend(); ++it) {
        if (!it.key().startsWith(QLatin1Char('.')))
            setValue(it.key(), it.value());
    }
    endGroup();
}

bool WSSettings::readModuleSetting(int id, ModuleOptions *options)
{
    if (!options)
        return false;
    beginGroup(QStringLiteral("modules"));
    readModule(id, options);
    endGroup();
    return true;
}

bool WSSettings::saveModuleSetting(int id, ModuleOptions *options)
{
    if (!options || !writable())
        return false;
    beginGroup(QStringLiteral("modules"));
    writeModule(id, *options);
    endGroup();
    return flushed();
}

bool WSSettings::readAllModulesSetting(const QList<ModuleOptions *> &all)
{
    beginGroup(QStringLiteral("modules"));
    for (int id = 0; id < all.size(); ++id) {
        if (all.at(id))
            readModule(id, all.at(id));
    }
    endGroup();
    return true;
}

bool WSSettings::saveAllModulesSetting(const QList<ModuleOptions *> &all)
{
    if (!writable())
        return false;
    beginGroup(QStringLiteral("modules"));
    for (int id = 0; id < all.size(); ++id) {
        if (all.at(id))
            writeModule(id, *all.at(id));
    }
    endGroup();
    return flushed();
}
