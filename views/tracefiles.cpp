#include "views/tracefiles.h"

#include "app/apppaths.h"
#include "app/userprompt.h"

#include <qcustomplot.h>

#include <QCoreApplication>
#include <QSaveFile>
#include <QTextStream>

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

QString save(const QString &path, bool textMode, const std::function<void(QIODevice &)> &write)
{
    QSaveFile file(path);
    QIODevice::OpenMode mode = QIODevice::WriteOnly;
    if (textMode)
        mode |= QIODevice::Text;
    if (!file.open(mode))
        return tr("Cannot write the file %1: %2").arg(path, file.errorString());
    write(file);
    if (!file.commit())
        return tr("Cannot write the file %1: %2").arg(path, file.errorString());
    return QString();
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
    QTextStream stream(&device);
    setUpText(stream);
    if (options.title) {
        QStringList cells;
        for (const QString &title : titles)
            cells.append(options.quoted ? QLatin1Char('"') + title + QLatin1Char('"') : title);
        stream << cells.join(options.delimiter) << '\n';
    }
    if (channels.isEmpty()) {
        stream << '\n';
        return;
    }
    stream.setRealNumberNotation(QTextStream::FixedNotation);
    const QCPGraphDataContainer *first = channels.constFirst().points.data();
    const int rows = first ? first->size() : 0;
    for (int i = 0; i < rows; ++i) {
        stream.setRealNumberPrecision(3);
        stream << first->at(i)->key;
        stream.setRealNumberPrecision(4);
        for (const ChannelSensors &channel : channels) {
            stream << options.delimiter;
            if (channel.points && i < channel.points->size())
                stream << channel.points->at(i)->value;
        }
        stream << '\n';
    }
}

} // namespace SpectrumFiles
