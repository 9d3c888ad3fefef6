#include "views/tracefiles.h"

#include "app/apppaths.h"
#include "app/userprompt.h"

#include <qcustomplot.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QSaveFile>
#include <QTextStream>
#include <QtEndian>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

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
// that rounds to zero.
void appendFixed(QByteArray &out, double value, int precision)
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

bool commitWhole(QSaveFile &file, const QByteArray &bytes, QString *reason)
{
    // A write cut short (the disk filled up) reports no error of its own;
    // writing the rest then fails with the system's reason.
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0) {
            *reason = file.errorString();
            file.cancelWriting();
            return false;
        }
        done += written;
    }
    // The last buffered bytes fail only here; flushing before the commit
    // keeps that failure from being lost in the close.
    if (!file.flush()) {
        *reason = file.errorString();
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
    // About ten characters a number: one allocation for the whole file.
    out.reserve(out.size() + rows * (channels.size() + 1) * (12 + delimiter.size()));
    for (int i = 0; i < rows; ++i) {
        appendFixed(out, first->at(i)->key, options.keyPrecision);
        for (const ChannelSensors &channel : channels) {
            out.append(delimiter);
            if (channel.points && i < channel.points->size())
                appendFixed(out, channel.points->at(i)->value, 4);
        }
        out.append('\n');
    }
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
    char *cursor = out.data() + 1;
    auto put = [&cursor](double value) {
        qToLittleEndian<float>(float(value), cursor);
        cursor += 4;
    };
    for (int i = 0; i < points; ++i)
        put(first->at(i)->key);
    const double missing = std::numeric_limits<double>::quiet_NaN();
    for (const ChannelSensors &channel : channels) {
        const int own = channel.points ? std::min(channel.points->size(), points) : 0;
        for (int i = 0; i < own; ++i)
            put(channel.points->at(i)->value);
        for (int i = own; i < points; ++i)
            put(missing);
    }
    return out;
}

} // namespace SpectrumFiles
