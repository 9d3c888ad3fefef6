/*
 * Records the raw packet sets on a thread of its own. push() appends a set to three mutex-guarded
 * queues and wakes the loop. mainLoop() swaps the queues out under the lock and writes them
 * unlocked, so pushing never waits on the disk. Spectrum and scale sets each get a new file, while
 * time-mark rows are added to one kept-open file. Write failures are counted per kind and reported
 * through a shared throttle, whose held-back counts are flushed each pass and in full on the last
 * pass after abort().
 */
#include "acquisition/tarsk/debugtarskdatasaver.h"

#include "acquisition/tarsk/tarskdatareader.h"
#include "app/fullwrite.h"

#include <QDir>
#include <QMutexLocker>
#include <QTextStream>

namespace {

// Dashes instead of colons, since file names take this format.
const QString debugFileTimeFormat = QStringLiteral("yyyy-MM-dd_hh-mm-ss-zzz");
const QString logTimeFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");

// Keeps only the newest maxQueue sets, with one warning per dropped set: 13 queued sets drop the 3
// oldest and log 3 warnings.
template<typename Queue>
void dropOldest(Queue &queue, const char *warning)
{
    while (queue.size() > DebugTarskDataSaver::maxQueue) {
        qCWarning(logTarskDataReader) << warning;
        queue.removeFirst();
    }
}

// Unbuffered: each write reaches the system at once, so a disk that is full
// fails the write of the set that does not fit, not a later flush.
bool openForWriting(QFile &file)
{
    // Truncate: a set whose path already exists replaces that file's contents.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text
                     | QIODevice::Unbuffered);
}

// Writes all of `bytes` at the file's position, or, with the system's
// reason in `reason`, cuts the bytes that did go in back off, so that the
// file ends where it ended before; whether that worked shows in the file's
// size.
bool writeWhole(QFile &file, const QByteArray &bytes, QString *reason)
{
    const qint64 before = file.pos();
    if (writeEveryByte(file, bytes, reason))
        return true;
    // The result of resize is not checked here; callers compare the size afterwards.
    file.resize(before);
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

void DebugTarskDataSaver::setMessageClock(const MessageThrottle::Clock &clockMs)
{
    // Replaces the throttle outright, dropping any counts it owed; hence the call belongs before
    // the loop starts.
    failures = MessageThrottle(failureReportIntervalMs, 1, clockMs);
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
    // Every set adds one entry to each of the three queues, even when a list is empty.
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
            // The wait comes only when there is nothing to do. A spurious wake just swaps empty
            // lists and goes round again.
            if (spectrumQueue.isEmpty() && scaleXQueue.isEmpty() && timeMarksQueue.isEmpty()
                && !stopRequested)
                wake.wait(&mutex);
            // Swapping empties the shared queues in one step under the lock. Sets pushed during
            // the writes below wait for the next pass.
            spectra.swap(spectrumQueue);
            scales.swap(scaleXQueue);
            marks.swap(timeMarksQueue);
            // Taken in the same lock as the queues. The last pass therefore writes everything
            // pushed before abort, and a set pushed after that final swap is never written.
            stopping = stopRequested;
        }

        // Throttled counts that have come due go out each pass, even when this pass's writes all
        // succeed.
        reportOwedCounts(false);
        dropOldest(spectra,
                   "DebugTarskDataSaver: Too much spectrum data to save, removing from queue");
        dropOldest(scales,
                   "DebugTarskDataSaver: Too much scaleX data to save, removing from queue");
        dropOldest(marks,
                   "DebugTarskDataSaver: Too much time marks data to save, removing from queue");
        // All spectra are written first, then all scales, then all marks, so files of one set are
        // not written back to back.
        for (const auto &set : qAsConst(spectra))
            writeSpectrum(set.first, set.second);
        for (const auto &set : qAsConst(scales))
            writeScaleX(set.first, set.second);
        for (const auto &set : qAsConst(marks))
            writeTimeMarks(set.first, set.second);

        if (stopping) {
            // Flushes every held-back count, whether due or not, before the thread is told to end.
            reportOwedCounts(true);
            emit finished();
            return;
        }
    }
}

QString DebugTarskDataSaver::filePath(const QString &pattern, const QDateTime &time) const
{
    // Sets stamped with the same millisecond map to the same path, so the later one replaces the
    // earlier file.
    return directory + QDir::separator() + pattern.arg(time.toString(debugFileTimeFormat));
}

void DebugTarskDataSaver::writeSpectrum(const QDateTime &time, const QList<SpectrumPacket> &packets)
{
    // The whole file is built in memory first, so writeWhole can apply its all-or-nothing rule to
    // one buffer.
    QByteArray bytes;
    QTextStream out(&bytes, QIODevice::WriteOnly);
    out << "Spectrum from " << time.toString(debugFileTimeFormat) << '\n';
    for (const SpectrumPacket &packet : packets)
        for (unsigned short sample : packet.data)
            out << sample << '\n';
    out.flush();
    writeSetFile(filePath(QStringLiteral("tarsk_spectrum_%1.csv"), time), bytes, time,
                 spectrumRefusals);
}

void DebugTarskDataSaver::writeScaleX(const QDateTime &time, const QList<ScaleXPacket> &packets)
{
    QByteArray bytes;
    QTextStream out(&bytes, QIODevice::WriteOnly);
    // Floats are widened to double and printed with 16 digits, so 1550.1f appears as
    // 1550.099975585938.
    out.setRealNumberNotation(QTextStream::SmartNotation);
    out.setRealNumberPrecision(16);
    out << "Scale X from " << time.toString(debugFileTimeFormat) << '\n';
    for (const ScaleXPacket &packet : packets)
        for (float value : packet.data)
            out << double(value) << '\n';
    out.flush();
    writeSetFile(filePath(QStringLiteral("tarsk_scale_x_%1.csv"), time), bytes, time,
                 scaleXRefusals);
}

void DebugTarskDataSaver::writeSetFile(const QString &path, const QByteArray &bytes,
                                       const QDateTime &time, Refusals &refusals)
{
    QFile file(path);
    // An open failure writes nothing and leaves no file behind, so only the refusal is recorded.
    if (!openForWriting(file)) {
        refuse(refusals, time, path, file.errorString());
        return;
    }
    QString reason;
    if (!writeWhole(file, bytes, &reason)) {
        // A set's file holds that set or nothing.
        file.close();
        // Removal can fail too. The reason then names the cut file that stays on disk.
        if (!file.remove())
            reason += QStringLiteral("; the cut file is left: ") + file.errorString();
        refuse(refusals, time, path, reason);
        return;
    }
    qCInfo(logTarskDataReader).noquote()
            << "DebugTarskDataSaver:" << refusals.kind
            << "data with timestamp =" << time.toString(logTimeFormat) << "has been written";
}

void DebugTarskDataSaver::writeTimeMarks(const QDateTime &time,
                                         const QList<TimeMarksPacket> &packets)
{
    // The file is named after the time of the first set that opens it. After a close, the next set
    // opens a new file under its own time and writes the header again.
    if (!timeMarksFile.isOpen()) {
        timeMarksFile.setFileName(filePath(QStringLiteral("tarsk_time_marks_%1.csv"), time));
        // On an open failure the file stays closed, so the next set retries with its own name.
        if (!openForWriting(timeMarksFile)) {
            refuse(timeMarksRefusals, time, timeMarksFile.fileName(), timeMarksFile.errorString());
            return;
        }
        timeMarksHeaderPending = true;
    }
    QByteArray bytes;
    QTextStream out(&bytes, QIODevice::WriteOnly);
    if (timeMarksHeaderPending) {
        out << "Timestamp";
        // The header is "Timestamp" followed by t[0] up to t[timeMarksValues - 1], separated by
        // ";".
        for (int i = 0; i < TarskPacket::timeMarksValues; ++i)
            out << separator << "t[" << i << ']';
        out << '\n';
    }
    // The row timestamp keeps colons, unlike the file-name format.
    out << time.toString(QStringLiteral("yyyy-MM-dd_hh:mm:ss.zzz"));
    for (const TimeMarksPacket &packet : packets)
        for (unsigned int value : packet.data)
            out << separator << value;
    out << '\n';
    out.flush();

    const qint64 before = timeMarksFile.pos();
    QString reason;
    if (!writeWhole(timeMarksFile, bytes, &reason)) {
        const QString path = timeMarksFile.fileName();
        // A cut row that could not be cut back off ends this file: the next
        // set starts a file of its own rather than run on from the cut.
        if (timeMarksFile.size() != before)
            timeMarksFile.close();
        refuse(timeMarksRefusals, time, path, reason);
        return;
    }
    // Cleared only after a row is in the file, so the header always precedes the first stored row.
    timeMarksHeaderPending = false;
    qCInfo(logTarskDataReader).noquote() << "DebugTarskDataSaver: time marks data with timestamp ="
                                         << time.toString(logTimeFormat) << "has been written";
}

void DebugTarskDataSaver::refuse(Refusals &refusals, const QDateTime &time, const QString &path,
                                 const QString &reason)
{
    // Counted before the throttle decides, so a line that does get out carries the total so far.
    ++refusals.count;
    const QString text
            = QStringLiteral("DebugTarskDataSaver: %1 data with timestamp = %2 not "
                             "written to \"%3\": %4; %5 refused so far")
                      .arg(QLatin1String(refusals.kind), time.toString(logTimeFormat), path, reason)
                      .arg(refusals.count);
    // The first arg fills %1 to %4 and the second fills %5. An empty result means the throttle
    // held the line back for this kind.
    const QString line = failures.line(QLatin1String(refusals.kind), text);
    if (!line.isEmpty())
        qCWarning(logTarskDataReader).noquote() << line;
}

void DebugTarskDataSaver::reportOwedCounts(bool all)
{
    if (!failures.owesCounts())
        return;
    // `all` empties every owed count at the end; otherwise only those whose interval has passed
    // are taken.
    for (const MessageThrottle::Tail &tail : all ? failures.takeAll() : failures.takeDue())
        qCWarning(logTarskDataReader).noquote() << tail.line;
}
