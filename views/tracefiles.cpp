#include "views/tracefiles.h"

#include "app/apppaths.h"
#include "app/fullwrite.h"
#include "app/userprompt.h"

#include <qcustomplot.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>
#include <QtEndian>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

QDataStream &operator<<(QDataStream &stream, const ChannelSensors &channel)
{
    stream << channel.time << channel.useSwitch << qint32(channel.intChannelId)
           << qint32(channel.switchId) << qint32(channel.switchChannelId);
    if (channel.points)
        stream << *channel.points;
    else
        stream << qint32(0);
    return stream;
}

QDataStream &operator<<(QDataStream &stream, const QCPGraphDataContainer &points)
{
    stream << qint32(points.size());
    for (auto point = points.constBegin(); point != points.constEnd(); ++point)
        stream << point->value;
    return stream;
}

namespace SpectrumFiles {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("SpectrumFiles", text);
}

// A text stream that writes UTF-8 whatever the locale, so Cyrillic names
// survive a C locale.
void setUpText(QTextStream &stream)
{
    stream.setCodec("UTF-8");
}

void writePoints(QTextStream &stream, const ChannelSensors &channel, bool leadingSeparator)
{
    if (!channel.points)
        return;
    bool first = !leadingSeparator;
    for (const QCPGraphData &point : *channel.points) {
        if (!first)
            stream << ';';
        first = false;
        stream << point.key << ',' << point.value;
    }
}

void writeTextHeader(QTextStream &stream, const char *form)
{
    stream << "VARNEX\n"
           << "dynamictrace\n"
           << form << '\n';
}

// Fixed notation with `precision` digits after the point, as a text stream
// in the C locale writes it: "nan", "inf", "-inf", and no sign on a value
// that rounds to zero. Exact for every double; appendFixed takes it for the
// values its short way cannot settle.
void appendFixedExact(QByteArray &out, double value, int precision)
{
    if (std::isnan(value)) {
        out.append("nan");
        return;
    }
    // The longest fixed double: sign, 309 digits, the point and the decimals.
    char text[320 + 16];
    const std::to_chars_result result = std::to_chars(
            text, text + sizeof text, value, std::chars_format::fixed, qBound(0, precision, 16));
    const char *begin = text;
    if (value < 0 && value > -1
        && std::all_of(text + 1, result.ptr, [](char c) { return c == '0' || c == '.'; }))
        ++begin;
    out.append(begin, int(result.ptr - begin));
}

// The most digits after the point the short way of appendFixed writes:
// 10^8 and the scaled values below stay exact in a double.
constexpr int maxShortPrecision = 8;
// Scaled values from this size on take the exact way: below it doubles lie
// at most 2^-13 apart, so the product's rounding error (half of that)
// cannot move a value across the midpoint between two results unless it
// lies within tieMargin of it.
constexpr double maxShortScaled = 1099511627776.0; // 2^40
constexpr double tieMargin = 1.0 / 4096; // 2^-12

// The same text as appendFixedExact, written straight into `cursor`, which
// has room for 32 characters; returns the end, or nullptr when the value
// needs the exact way (zero, not finite, too large, or too close to a tie
// between two results to tell from the scaled double).
char *writeFixedShort(char *cursor, double value, int precision)
{
    static constexpr double scales[maxShortPrecision + 1]
            = {1.0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
    const double magnitude = std::fabs(value);
    const double scaled = magnitude * scales[precision];
    // The negated test also sends NaN this way.
    if (!(scaled < maxShortScaled) || value == 0)
        return nullptr;
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    if (std::fabs(fraction - 0.5) <= tieMargin)
        return nullptr;
    quint64 rounded = quint64(whole) + (fraction > 0.5 ? 1 : 0);
    // A negative value keeps its sign unless it rounds to zero.
    const bool negative = value < 0 && rounded != 0;
    char digits[32];
    char *begin = digits + sizeof digits;
    for (int i = 0; i < precision; ++i) {
        *--begin = char('0' + rounded % 10);
        rounded /= 10;
    }
    if (precision > 0)
        *--begin = '.';
    do {
        *--begin = char('0' + rounded % 10);
        rounded /= 10;
    } while (rounded != 0);
    if (negative)
        *--begin = '-';
    const int length = int(digits + sizeof digits - begin);
    std::memcpy(cursor, begin, size_t(length));
    return cursor + length;
}

// Text built in a byte array whose size runs ahead of what is written, so
// a cell is appended without a capacity check per character.
class TextBuilder
{
public:
    explicit TextBuilder(QByteArray &out)
        : out(out)
        , used(out.size())
    { }
    // Makes room for `length` more bytes.
    char *room(int length)
    {
        if (used + length > out.size())
            out.resize(std::max(used + length, out.size() * 2));
        return out.data() + used;
    }
    void append(const char *text, int length)
    {
        std::memcpy(room(length), text, size_t(length));
        used += length;
    }
    void append(char c)
    {
        *room(1) = c;
        ++used;
    }
    void appendFixed(double value, int precision)
    {
        if (precision >= 0 && precision <= maxShortPrecision) {
            if (char *end = writeFixedShort(room(32), value, precision)) {
                used = int(end - out.data());
                return;
            }
        }
        out.resize(used);
        appendFixedExact(out, value, precision);
        used = out.size();
    }
    // Cuts the array to what was written.
    void finish() { out.resize(used); }

private:
    QByteArray &out;
    int used;
};

// The seam of setBeforeRenameHook; empty outside tests and benchmarks.
BeforeRenameHook traceBeforeRenameHook;

// Renames `from` to `to` in one step that replaces an older file of that
// name, so no moment leaves the name without a whole file. Straight to the
// system: Qt's rename does not replace and looks the names up four more
// times.
bool renameOver(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    const QString source = QDir::toNativeSeparators(from);
    const QString target = QDir::toNativeSeparators(to);
    return MoveFileExW(reinterpret_cast<const wchar_t *>(source.utf16()),
                       reinterpret_cast<const wchar_t *>(target.utf16()), MOVEFILE_REPLACE_EXISTING)
            != 0;
#else
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

QIODevice::OpenMode writeMode(bool textMode)
{
    return textMode ? QIODevice::WriteOnly | QIODevice::Text : QIODevice::WriteOnly;
}

} // namespace

QString withSuffix(const QString &name, const QString &suffix)
{
    return name.endsWith(suffix) ? name : name + suffix;
}

UserPrompt &promptOr(UserPrompt *prompt)
{
    static QtUserPrompt operatorPrompt;
    return prompt ? *prompt : operatorPrompt;
}

// The writers stream into memory first: a stream writing straight into the
// file loses the rest of a chunk the disk took only part of, without an
// error, and the cut file would replace the old one. The line ends stay
// "\n" in memory; the text-mode file translates them.
QString save(const QString &path, bool textMode, const std::function<void(QIODevice &)> &write)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    write(buffer);
    buffer.close();
    QString reason;
    if (!writeWhole(path, textMode, bytes, &reason))
        return tr("Cannot write the file %1: %2").arg(path, reason);
    return QString();
}

bool writeWhole(const QString &path, bool textMode, const QByteArray &bytes, QString *reason)
{
    QSaveFile file(path);
    if (!file.open(writeMode(textMode))) {
        *reason = file.errorString();
        return false;
    }
    return commitWhole(file, bytes, reason);
}

bool writeWholeUnsynced(const QString &path, bool textMode, const QByteArray &bytes,
                        QString *reason)
{
    // A fixed name beside the target: the recorder is its directory's only
    // writer, and a sibling is renamed without copying.
    const QString partial = path + QLatin1String(partialSuffix);
    QFile file(partial);
    if (!file.open(writeMode(textMode))) {
        *reason = file.errorString();
        return false;
    }
    auto fail = [&](const QString &why) {
        *reason = why;
        file.close();
        QFile::remove(partial);
        return false;
    };
    QString why;
    if (!writeEveryByte(file, bytes, &why))
        return fail(why);
    file.close();
    if (file.error() != QFileDevice::NoError)
        return fail(file.errorString());
    if (traceBeforeRenameHook && !traceBeforeRenameHook(partial, path))
        return fail(tr("the written file cannot be renamed to its name"));
    if (!renameOver(partial, path))
        return fail(tr("the written file cannot be renamed to its name"));
    return true;
}

void setBeforeRenameHook(BeforeRenameHook hook)
{
    traceBeforeRenameHook = std::move(hook);
}

bool commitWhole(QSaveFile &file, const QByteArray &bytes, QString *reason)
{
    // The last buffered bytes fail only in the flush; flushing before the
    // commit keeps that failure from being lost in the close.
    if (!writeEveryByte(file, bytes, reason)) {
        file.cancelWriting();
        return false;
    }
    // A failed commit removes the temporary file and keeps an older file of
    // that name.
    if (!file.commit()) {
        *reason = file.errorString();
        return false;
    }
    return true;
}

QString saveDat(UserPrompt *prompt, QWidget *parent, const QString &caption, const QString &filter,
                const std::function<ChannelsVector()> &checked, const ChannelsWriter &write)
{
    const QString chosen
            = promptOr(prompt).getSaveFileName(parent, caption, userDefaultPath(), filter);
    if (chosen.isNull())
        return QString();
    const ChannelsVector channels = checked();
    return save(withSuffix(chosen, QStringLiteral(".dat")), false,
                [&](QIODevice &device) { write(device, channels); });
}

void writeBinaryHeader(QDataStream &stream, const char *form)
{
    stream << QByteArray("VARNEX") << QByteArray("osatrace") << QByteArray(form);
}

void writeBinaryCoupled(QIODevice &device, const ChannelsVector &channels)
{
    QDataStream stream(&device);
    stream.setVersion(dataStreamVersion);
    writeBinaryHeader(stream, "db_coupled");
    for (const ChannelSensors &channel : channels)
        stream << channel;
}

void writeBinaryDataOnly(QIODevice &device, const ChannelsVector &channels)
{
    QDataStream stream(&device);
    stream.setVersion(dataStreamVersion);
    for (const ChannelSensors &channel : channels) {
        if (channel.points)
            stream << *channel.points;
        else
            stream << qint32(0);
    }
}

void writeBinaryIndependent(QIODevice &device, const ChannelsVector &channels,
                            const NameLookUp &names)
{
    QDataStream stream(&device);
    stream.setVersion(dataStreamVersion);
    writeBinaryHeader(stream, "independent");
    for (const ChannelSensors &channel : channels)
        writeTraceWithNames(stream, channel, names(channel));
}

void writeTraceWithNames(QDataStream &stream, const ChannelSensors &channel,
                         const ChannelNames &names)
{
    stream << qint64(channel.time.toMSecsSinceEpoch()) << channel.useSwitch
           << qint32(channel.intChannelId) << names.intChannel << qint32(channel.switchId)
           << names.switchName << qint32(channel.switchChannelId) << names.switchChannel;
    if (channel.points)
        stream << *channel.points;
    else
        stream << qint32(0);
}

void writeTextCoupled(QIODevice &device, const ChannelsVector &channels)
{
    QTextStream stream(&device);
    setUpText(stream);
    writeTextHeader(stream, "db_coupled");
    for (const ChannelSensors &channel : channels) {
        stream << int(channel.useSwitch) << ';' << channel.intChannelId << ';' << channel.switchId
               << ';' << channel.switchChannelId;
        writePoints(stream, channel, true);
        stream << '\n';
    }
}

void writeTextDataOnly(QIODevice &device, const ChannelsVector &channels)
{
    QTextStream stream(&device);
    setUpText(stream);
    for (const ChannelSensors &channel : channels) {
        writePoints(stream, channel, false);
        stream << '\n';
    }
}

void writeTextIndependent(QIODevice &device, const ChannelsVector &channels,
                          const NameLookUp &names)
{
    QTextStream stream(&device);
    setUpText(stream);
    writeTextHeader(stream, "independent");
    for (const ChannelSensors &channel : channels) {
        const ChannelNames name = names(channel);
        stream << int(channel.useSwitch) << ';' << channel.intChannelId << ';' << name.intChannel
               << ';' << channel.switchId << ';' << name.switchName << ';'
               << channel.switchChannelId << ';' << name.switchChannel;
        writePoints(stream, channel, true);
        stream << '\n';
    }
}

void writeCsv(QIODevice &device, const ChannelsVector &channels, const QStringList &titles,
              const CsvOptions &options)
{
    device.write(csvBytes(channels, titles, options));
}

QByteArray csvBytes(const ChannelsVector &channels, const QStringList &titles,
                    const CsvOptions &options)
{
    const QByteArray delimiter = options.delimiter.toUtf8();
    QByteArray out;
    if (options.title) {
        QStringList cells;
        for (const QString &title : titles)
            cells.append(options.quoted ? QLatin1Char('"') + title + QLatin1Char('"') : title);
        out.append(cells.join(options.delimiter).toUtf8()).append('\n');
    }
    if (channels.isEmpty())
        return out.append('\n');
    const QCPGraphDataContainer *first = channels.constFirst().points.data();
    const int rows = first ? first->size() : 0;
    // Every channel's points as a plain array, and how many of them a row
    // reaches.
    QVector<const QCPGraphData *> columns;
    QVector<int> lengths;
    for (const ChannelSensors &channel : channels) {
        columns.append(channel.points && !channel.points->isEmpty() ? &*channel.points->constBegin()
                                                                    : nullptr);
        lengths.append(channel.points ? channel.points->size() : 0);
    }
    const QCPGraphData *keys = columns.constFirst();
    // About ten characters a number: one allocation for most files.
    out.reserve(out.size() + rows * (channels.size() + 1) * (12 + delimiter.size()));
    TextBuilder text(out);
    for (int i = 0; i < rows; ++i) {
        text.appendFixed(keys[i].key, options.keyPrecision);
        for (int c = 0; c < columns.size(); ++c) {
            text.append(delimiter.constData(), delimiter.size());
            if (i < lengths.at(c))
                text.appendFixed(columns.at(c)[i].value, 4);
        }
        text.append('\n');
    }
    text.finish();
    return out;
}

QByteArray binSpectraBytes(const ChannelsVector &channels)
{
    const int count = channels.size();
    Q_ASSERT(count <= maxBinChannels);
    const QCPGraphDataContainer *first = count > 0 ? channels.constFirst().points.data() : nullptr;
    const int points = first ? first->size() : 0;
    QByteArray out(1 + 4 * points * (count + 1), Qt::Uninitialized);
    out[0] = char(uchar(count));
    if (points == 0)
        return out;
    // The conversion reads 16 bytes of points for every 4 it writes and
    // runs as fast as memory delivers them, so each point is read once: the
    // wavelengths and the first channel's powers come from one pass. The
    // stores go through local pointers: a store through a char pointer may
    // change anything in memory the compiler cannot see, so the loops
    // vectorise only when nothing they read lives in memory.
    char *const keys = out.data() + 1;
    char *const firstPowers = keys + 4 * points;
    const QCPGraphData *const from = &*first->constBegin();
    for (int i = 0; i < points; ++i) {
        qToLittleEndian<float>(float(from[i].key), keys + 4 * i);
        qToLittleEndian<float>(float(from[i].value), firstPowers + 4 * i);
    }
    char *cursor = firstPowers + 4 * points;
    const float missing = std::numeric_limits<float>::quiet_NaN();
    for (int c = 1; c < count; ++c) {
        const QCPGraphDataContainer *own = channels.at(c).points.data();
        const int size = own ? std::min(own->size(), points) : 0;
        char *const to = cursor;
        if (size > 0) {
            const QCPGraphData *const powers = &*own->constBegin();
            for (int i = 0; i < size; ++i)
                qToLittleEndian<float>(float(powers[i].value), to + 4 * i);
        }
        for (int i = size; i < points; ++i)
            qToLittleEndian<float>(missing, to + 4 * i);
        cursor += 4 * points;
    }
    Q_ASSERT(cursor == out.data() + out.size());
    return out;
}

} // namespace SpectrumFiles
