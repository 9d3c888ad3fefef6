/*
 * Converts text lines from an interrogator into sensor records and channel spectra on a thread of
 * its own. push() queues a line and starts or wakes the thread; run() takes one line per pass
 * under the mutex, converts it with the mutex released and emits the results. stop() halts the
 * taking of lines but keeps the queue, and restart() resumes it. Each line first passes
 * isErrorIntoResult, which turns acknowledgements and refusals into getResult; other lines are
 * parsed into one value store per channel, and both gather methods build their records from it.
 */
#include "acquisition/dataconverter.h"

#include <QDateTime>
#include <QMutexLocker>

#include <qcustomplot.h>

namespace {

// The numbers of one comma-separated list; empty values are skipped, values
// that do not parse count as 0.
QVector<double> numbers(const QByteArray &list)
{
    QVector<double> values;
    for (const QByteArray &value : list.split(',')) {
        if (!value.isEmpty())
            values.append(value.toDouble());
    }
    return values;
}

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

DataConverter::DataConverter(const QVector<int> &channelIds, bool sensorsWanted, bool resultsWanted,
                             bool spectraWanted, DataConvertedType kind, double fixedValue,
                             QObject *parent)
    : QThread(parent)
    , sensorsWanted(sensorsWanted)
    , resultsWanted(resultsWanted)
    , spectraWanted(spectraWanted)
    , kind(kind)
    , fixedValue(fixedValue)
{
    // Each channel gets exactly one ChannelDef, which both convert methods and both gather methods
    // reach through first().
    channels.reserve(channelIds.size());
    for (int id : channelIds) {
        IntChannelDef channel;
        channel.id = id;
        channel.switchChannels.append(ChannelDef());
        channels.append(channel);
    }
}

DataConverter::~DataConverter()
{
    {
        // quitting and halted are set and the thread woken under the lock, so run() either leaves
        // its wait or sees quitting when it relocks; wait() then joins it.
        QMutexLocker lock(&mutex);
        quitting = true;
        halted = true;
        wakeUp.wakeAll();
    }
    wait();
}

void DataConverter::push(const QByteArray &line)
{
    QMutexLocker lock(&mutex);
    lines.append(line);
    // A line pushed while the thread is not running clears halted, so it is converted; while the
    // thread runs and is halted, it only queues until restart().
    if (!isRunning())
        halted = false;
    startOrWake();
}

void DataConverter::restart()
{
    QMutexLocker lock(&mutex);
    halted = false;
    startOrWake();
}

void DataConverter::stop()
{
    QMutexLocker lock(&mutex);
    // Only the flag is set: a line already taken is still converted and emitted, then run() waits
    // with the rest of the queue kept.
    halted = true;
}

// Callers hold the mutex, and run() checks lines and halted under that mutex before waiting, so a
// wake cannot slip in between the check and the wait.
void DataConverter::startOrWake()
{
    if (isRunning())
        wakeUp.wakeOne();
    else
        start(QThread::InheritPriority);
}

void DataConverter::run()
{
    QMutexLocker lock(&mutex);
    while (!quitting) {
        QByteArray line;
        if (!lines.isEmpty() && !halted)
            line = lines.takeFirst();
        // The settings are read under the lock and used after it is released, so the conversion
        // does not hold the mutex.
        const bool sensorsOut = sensorsWanted;
        const bool spectraOut = spectraWanted;
        const bool report = resultsWanted;
        const DataConvertedType format = kind;
        lock.unlock();

        // A line led by a word never reaches conversion, and a failed conversion emits nothing.
        if (!line.isEmpty() && !isErrorIntoResult(report, line) && convertData(format, line)) {
            if (sensorsOut) {
                SensorDefVector sensors;
                gatherData(sensors);
                emit getSensors(sensors);
            }
            if (spectraOut) {
                ChannelsVector spectra;
                gatherRawData(spectra);
                emit getRawSensors(spectra);
            }
        }

        lock.relock();
        // The thread waits only when there is no line it may take, so a backlog drains pass after
        // pass without waiting.
        if (!quitting && (lines.isEmpty() || halted))
            wakeUp.wait(&mutex);
    }
}

// Skips one optional ':' and reads the leading letters in any case. ":nack:busy" emits 101 with
// "busy", ":ACK..." emits 100, and any other leading word is also kept from conversion. ":1550.1"
// starts with a digit, so it returns false and is converted.
bool DataConverter::isErrorIntoResult(bool report, QByteArray &line)
{
    int at = line.startsWith(':') ? 1 : 0;
    if (at >= line.size() || !isAsciiLetter(line.at(at)))
        return false;
    int end = at;
    while (end < line.size() && isAsciiLetter(line.at(end)))
        ++end;
    const QByteArray word = line.mid(at, end - at).toUpper();
    if (word == "ACK") {
        line.remove(0, end);
        if (report)
            emit getResult(100, QString());
        return true;
    }
    if (word == "NACK") {
        if (end < line.size() && line.at(end) == ':')
            ++end;
        const QString refusal = QString::fromUtf8(line.mid(end));
        line.clear();
        if (report)
            emit getResult(101, refusal);
        return true;
    }
    return true;
}

bool DataConverter::convertData(DataConvertedType format, const QByteArray &line)
{
    if (line.isEmpty())
        return false;
    if (format == WavelengthsAndPowers)
        return convertPairs(line);
    return convertSingles(format, line);
}

bool DataConverter::convertPairs(const QByteArray &line)
{
    const QList<QByteArray> parts = line.split(';');
    // Example for two channels: ":1550,1551:1540;:10,11:12" drops the first character of each
    // half, giving x lists "1550,1551" and "1540" and y lists "10,11" and "12".
    if (parts.size() != 2 || parts[0].isEmpty() || parts[1].isEmpty())
        return false;
    const QList<QByteArray> xLists = parts[0].mid(1).split(':');
    const QList<QByteArray> yLists = parts[1].mid(1).split(':');
    if (xLists.size() != yLists.size() || xLists.size() != channels.size())
        return false;

    for (int i = 0; i < channels.size(); ++i) {
        // A channel with id <= 0 is skipped before the clear, so its values stay as they were.
        if (channels[i].id <= 0)
            continue;
        ChannelDef &values = channels[i].switchChannels.first();
        values.xValues.clear();
        values.yValues.clear();
        if (xLists[i].isEmpty() || yLists[i].isEmpty())
            continue;
        const QList<QByteArray> xs = xLists[i].split(',');
        const QList<QByteArray> ys = yLists[i].split(',');
        // A channel with unequal x and y counts is left empty, yet the line still counts as
        // converted.
        if (xs.size() != ys.size())
            continue;
        for (int k = 0; k < xs.size(); ++k) {
            if (xs[k].isEmpty() || ys[k].isEmpty())
                continue;
            values.xValues.append(xs[k].toDouble());
            values.yValues.append(ys[k].toDouble());
        }
    }
    return true;
}

bool DataConverter::convertSingles(DataConvertedType format, const QByteArray &line)
{
    // Only the text before the first ';' is used, and its first character is dropped as in
    // convertPairs.
    const QByteArray first = line.left(line.indexOf(';') < 0 ? line.size() : line.indexOf(';'));
    const QList<QByteArray> lists = first.mid(1).split(':');
    if (channels.isEmpty() || lists.size() != channels.size())
        return false;

    // Example with fixedValue 4100: ":1550.1,1551.2" gives pairs (1550.1, 4100) and (1551.2, 4100)
    // for WavelengthsWithFixedPower; any other format gives (4100, 1550.1) and (4100, 1551.2).
    const bool wavelengths = format == WavelengthsWithFixedPower;
    for (int i = 0; i < channels.size(); ++i) {
        if (channels[i].id <= 0)
            continue;
        ChannelDef &values = channels[i].switchChannels.first();
        values.xValues.clear();
        values.yValues.clear();
        for (double number : numbers(lists[i])) {
            values.xValues.append(wavelengths ? number : fixedValue);
            values.yValues.append(wavelengths ? fixedValue : number);
        }
    }
    return true;
}

void DataConverter::gatherData(SensorDefVector &sensors) const
{
    // One timestamp for the whole line, so every record of one conversion carries the same time.
    const QDateTime now = QDateTime::currentDateTime();
    for (const IntChannelDef &channel : channels) {
        if (channel.id <= 0)
            continue;
        const ChannelDef &values = channel.switchChannels.first();
        for (int k = 0; k < values.xValues.size(); ++k) {
            SensorDef sensor;
            sensor.useSwitch = false;
            sensor.intChannelId = channel.id;
            sensor.wavelength = values.xValues[k];
            sensor.power = values.yValues[k];
            sensor.measureTime = now;
            sensors.append(sensor);
        }
    }
}

void DataConverter::gatherRawData(ChannelsVector &spectra) const
{
    const QDateTime now = QDateTime::currentDateTime();
    for (const IntChannelDef &channel : channels) {
        // Every channel with a positive id gets a spectrum, even an empty one.
        if (channel.id <= 0)
            continue;
        const ChannelDef &values = channel.switchChannels.first();
        QVector<QCPGraphData> points;
        points.reserve(values.xValues.size());
        for (int k = 0; k < values.xValues.size(); ++k)
            points.append(QCPGraphData(values.xValues[k], values.yValues[k]));

        ChannelSensors spectrum;
        spectrum.intChannelId = channel.id;
        spectrum.points = QSharedPointer<QCPGraphDataContainer>::create();
        spectrum.points->add(points, false); // sorts by wavelength
        spectrum.time = now;
        spectra.append(spectrum);
    }
}
