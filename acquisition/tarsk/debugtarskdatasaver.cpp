#include "acquisition/tarsk/debugtarskdatasaver.h"

#include "acquisition/tarsk/tarskdatareader.h"

#include <QDir>
#include <QMutexLocker>
#include <QTextStream>

namespace {

const QString debugFileTimeFormat = QStringLiteral("yyyy-MM-dd_hh-mm-ss-zzz");
const QString logTimeFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");

template<typename Queue>
void dropOldest(Queue &queue, const char *warning)
{
    while (queue.size() > DebugTarskDataSaver::maxQueue) {
        qCWarning(logTarskDataReader) << warning;
        queue.removeFirst();
    }
}

bool openForWriting(QFile &file)
{
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return true;
    qCWarning(logTarskDataReader) << "DebugTarskDataSaver: can not open" << file.fileName() << ":"
                                  << file.errorString();
    return false;
}

} // namespace

DebugTarskDataSaver::DebugTarskDataSaver(const QString &directory, QObject *parent)
    : QObject(parent)
    , directory(directory)
{ }

DebugTarskDataSaver::~DebugTarskDataSaver()
{
    abort();
}

void DebugTarskDataSaver::abort()
{
    QMutexLocker locker(&mutex);
    stopRequested = true;
    wake.wakeAll();
}

void DebugTarskDataSaver::push(QDateTime time, QList<SpectrumPacket> spectrumPackets,
                               QList<ScaleXPacket> scaleXPackets,
                               QList<TimeMarksPacket> timeMarksPackets)
{
    QMutexLocker locker(&mutex);
    spectrumQueue.append(qMakePair(time, spectrumPackets));
    scaleXQueue.append(qMakePair(time, scaleXPackets));
    timeMarksQueue.append(qMakePair(time, timeMarksPackets));
    wake.wakeAll();
}

void DebugTarskDataSaver::mainLoop()
{
    for (;;) {
        Queue<SpectrumPacket> spectra;
        Queue<ScaleXPacket> scales;
        Queue<TimeMarksPacket> marks;
        bool stopping = false;
        {
            QMutexLocker locker(&mutex);
            if (spectrumQueue.isEmpty() && scaleXQueue.isEmpty() && timeMarksQueue.isEmpty()
                && !stopRequested)
                wake.wait(&mutex);
            spectra.swap(spectrumQueue);
            scales.swap(scaleXQueue);
            marks.swap(timeMarksQueue);
            stopping = stopRequested;
        }

        dropOldest(spectra,
                   "DebugTarskDataSaver: Too much spectrum data to save, removing from queue");
        dropOldest(scales,
                   "DebugTarskDataSaver: Too much scaleX data to save, removing from queue");
        dropOldest(marks,
                   "DebugTarskDataSaver: Too much time marks data to save, removing from queue");
        for (const auto &set : qAsConst(spectra))
            writeSpectrum(set.first, set.second);
        for (const auto &set : qAsConst(scales))
            writeScaleX(set.first, set.second);
        for (const auto &set : qAsConst(marks))
            writeTimeMarks(set.first, set.second);

        if (stopping) {
            emit finished();
            return;
        }
    }
}

QString DebugTarskDataSaver::filePath(const QString &pattern, const QDateTime &time) const
{
    return directory + QDir::separator() + pattern.arg(time.toString(debugFileTimeFormat));
}

void DebugTarskDataSaver::writeSpectrum(const QDateTime &time, const QList<SpectrumPacket> &packets)
{
    QFile file(filePath(QStringLiteral("tarsk_spectrum_%1.csv"), time));
    if (!openForWriting(file))
        return;
    QTextStream out(&file);
    out << "Spectrum from " << time.toString(debugFileTimeFormat) << '\n';
    for (const SpectrumPacket &packet : packets)
        for (unsigned short sample : packet.data)
            out << sample << '\n';
    out.flush();
    qCInfo(logTarskDataReader).noquote()
            << "DebugTarskDataSaver: spectrum data with timestamp =" << time.toString(logTimeFormat)
            << "has been written";
}

void DebugTarskDataSaver::writeScaleX(const QDateTime &time, const QList<ScaleXPacket> &packets)
{
    QFile file(filePath(QStringLiteral("tarsk_scale_x_%1.csv"), time));
    if (!openForWriting(file))
        return;
    QTextStream out(&file);
    out.setRealNumberNotation(QTextStream::SmartNotation);
    out.setRealNumberPrecision(16);
    out << "Scale X from " << time.toString(debugFileTimeFormat) << '\n';
    for (const ScaleXPacket &packet : packets)
        for (float value : packet.data)
            out << double(value) << '\n';
    out.flush();
    qCInfo(logTarskDataReader).noquote()
            << "DebugTarskDataSaver: scale X data with timestamp =" << time.toString(logTimeFormat)
            << "has been written";
}

void DebugTarskDataSaver::writeTimeMarks(const QDateTime &time,
                                         const QList<TimeMarksPacket> &packets)
{
    if (!timeMarksFile.isOpen()) {
        timeMarksFile.setFileName(filePath(QStringLiteral("tarsk_time_marks_%1.csv"), time));
        if (!openForWriting(timeMarksFile))
            return;
        QTextStream header(&timeMarksFile);
        header << "Timestamp";
        for (int i = 0; i < TarskPacket::timeMarksValues; ++i)
            header << separator << "t[" << i << ']';
        header << '\n';
    }
    QTextStream out(&timeMarksFile);
    out << time.toString(QStringLiteral("yyyy-MM-dd_hh:mm:ss.zzz"));
    for (const TimeMarksPacket &packet : packets)
        for (unsigned int value : packet.data)
            out << separator << value;
    out << '\n';
    out.flush();
    qCInfo(logTarskDataReader).noquote()
            << "DebugTarskDataSaver: time marks data data with timestamp ="
            << time.toString(logTimeFormat) << "has been written";
}
