#include "app/logfilewriter.h"

#include "app/fullwrite.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QReadWriteLock>
#include <QThread>

#include <cstdio>
#include <utility>

namespace {

constexpr qint64 openRetryIntervalMs = 1000;
// Lines are collected and written once per batch, or when this much is pending.
constexpr int flushThresholdBytes = 64 * 1024;

const QString ownCategory = QStringLiteral("LogFileWriter");

// The handler's target. Read-locked while a message is queued and
// write-locked while the target changes, so a writer is never deleted under
// a producer's feet.
QReadWriteLock handlerLock;
LogFileWriter *installedWriter = nullptr; // guarded by handlerLock
QtMessageHandler previousHandler = nullptr; // guarded by handlerLock

const char headerLine[] = "Time\tLevel\tSource\tMessage\n";

// Whether the file of `size` bytes ends with a line end (or cannot be read,
// when nothing is known to be cut).
bool endsWithLineEnd(const QString &fileName, qint64 size)
{
    QFile reader(fileName);
    char last = '\n';
    if (reader.open(QIODevice::ReadOnly) && reader.seek(size - 1))
        reader.getChar(&last);
    return last == '\n';
}

// Call with handlerLock write-locked.
void restorePreviousHandler()
{
    installedWriter = nullptr;
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
}

} // namespace

LogFileWriter::LogFileWriter(const QString &name, qint64 sizeLimit,
                             const QStringList &disabledCategories, QObject *parent)
    : QObject(parent)
    , name(name)
    , sizeLimit(sizeLimit)
    , disabledCategories(disabledCategories)
{ }

LogFileWriter::~LogFileWriter()
{
    {
        QWriteLocker locker(&handlerLock);
        if (installedWriter == this)
            restorePreviousHandler();
    }
    QMutexLocker locker(&mutex);
    abortRequested = true;
    queue.clear();
    wakeUp.wakeAll();
}

void LogFileWriter::push(const QDateTime &time, QtMsgType type, const QString &category,
                         const QString &message)
{
    QMutexLocker locker(&mutex);
    if (queue.size() >= maxQueuedRecords) {
        ++droppedRecords;
        return;
    }
    queue.append(LogQuantum{time, type, category, message});
    if (writerWaiting)
        wakeUp.wakeAll();
}

void LogFileWriter::abort()
{
    QMutexLocker locker(&mutex);
    abortRequested = true;
    queue.append(LogQuantum{QDateTime::currentDateTime(), QtInfoMsg, ownCategory,
                            QStringLiteral("Abort requested")});
    wakeUp.wakeAll();
}

void LogFileWriter::messageHandler(QtMsgType type, const QMessageLogContext &context,
                                   const QString &message)
{
    QReadLocker locker(&handlerLock);
    if (installedWriter) {
        // UTC is cheap to take on the producer's thread; the writer turns it
        // into local time when it formats the line.
        installedWriter->push(QDateTime::currentDateTimeUtc(), type,
                              QString::fromLatin1(context.category), message);
        return;
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

void LogFileWriter::install(LogFileWriter *writer)
{
    QWriteLocker locker(&handlerLock);
    installedWriter = writer;
    const QtMessageHandler old = qInstallMessageHandler(&LogFileWriter::messageHandler);
    if (old != &LogFileWriter::messageHandler)
        previousHandler = old;
}

void LogFileWriter::uninstall()
{
    QWriteLocker locker(&handlerLock);
    if (installedWriter)
        restorePreviousHandler();
}

QString LogFileWriter::levelText(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("DBG");
    case QtWarningMsg:
        return QStringLiteral("WRN");
    case QtCriticalMsg:
        return QStringLiteral("CRT");
    case QtFatalMsg:
        return QStringLiteral("FTL");
    case QtInfoMsg:
        return QStringLiteral("INF");
    }
    return QString();
}

QString LogFileWriter::takeNotice()
{
    QMutexLocker locker(&mutex);
    return std::exchange(notice, QString());
}

void LogFileWriter::startIn(QThread *thread)
{
    moveToThread(thread);
    connect(thread, &QThread::started, this, &LogFileWriter::mainLoop);
    connect(this, &LogFileWriter::finished, thread, &QThread::quit, Qt::DirectConnection);
    thread->start();
}

void LogFileWriter::mainLoop()
{
    QVector<LogQuantum> batch;
    for (;;) {
        bool stop = false;
        qint64 dropped = 0;
        {
            QMutexLocker locker(&mutex);
            if (queue.isEmpty() && !abortRequested) {
                writerWaiting = true;
                // Counts owed for a flood that stopped are written once its
                // interval is over, even when nothing else comes.
                if (repeats.owesCounts() || droppedUnwritten > 0 || refusedUnwritten > 0)
                    wakeUp.wait(&mutex, static_cast<unsigned long>(repeatIntervalMs));
                else
                    wakeUp.wait(&mutex);
                writerWaiting = false;
            }
            stop = abortRequested;
            batch.swap(queue);
            dropped = std::exchange(droppedRecords, 0);
        }
        // The disk refused records of an earlier write: their count goes
        // first.
        writeRefusedCount();
        // Records were dropped only once the queue was full: their count
        // follows the records queued before them, and precedes an abort's.
        const int beforeDrops = qMin(batch.size(), maxQueuedRecords);
        for (int i = 0; i < beforeDrops; ++i)
            write(batch.at(i));
        droppedUnwritten += dropped;
        writeDropCount(stop);
        for (int i = beforeDrops; i < batch.size(); ++i)
            write(batch.at(i));
        batch.clear();
        writeOwedCounts(stop);
        flushPending();
        if (stop)
            break;
    }
    settleRefusedCount();
    closeFile();
    emit finished();
}

void LogFileWriter::write(const LogQuantum &record, qint64 records)
{
    if (record.type == QtDebugMsg)
        return;
    if (disabledCategories.contains(record.category))
        return;
    repeatClockMs = record.time.toMSecsSinceEpoch();
    const QString kind = QString::number(int(record.type)) + QLatin1Char('\t') + record.category
            + QLatin1Char('\t') + record.message;
    qint64 suppressed = 0;
    const QString line = repeats.line(kind, record.message, &suppressed);
    if (line.isEmpty())
        return;
    if (suppressed == 0) {
        append(record, records);
        return;
    }
    // The line stands for the repeats it counts too.
    LogQuantum counted = record;
    counted.message = line;
    append(counted, records + suppressed);
}

void LogFileWriter::writeRefusedCount()
{
    if (refusedUnwritten == 0)
        return;
    // Should this line be refused too, append() counts the whole count again.
    const qint64 count = std::exchange(refusedUnwritten, 0);
    writeCountLine(QStringLiteral("%1 messages dropped: cannot write the log file: %2")
                           .arg(count)
                           .arg(refusedReason),
                   count);
}

void LogFileWriter::writeCountLine(const QString &text, qint64 records)
{
    // The writer's own lines are switched off: the count still reaches the
    // operator, on stderr.
    if (disabledCategories.contains(ownCategory)) {
        std::fprintf(stderr, "LogFileWriter: %s\n", qPrintable(text));
        return;
    }
    // Not through the repeat throttle: a count held back there would be lost.
    append(LogQuantum{QDateTime::currentDateTimeUtc(), QtWarningMsg, ownCategory, text}, records);
}

void LogFileWriter::settleRefusedCount()
{
    if (refusedUnwritten == 0)
        return;
    // Room may have come back since the last attempt: one more, at once.
    nextOpenAttemptMs = 0;
    writeRefusedCount();
    flushPending();
    if (refusedUnwritten == 0)
        return;
    // The operator's last place to read it: the log has none.
    std::fprintf(stderr, "LogFileWriter: %lld messages dropped: cannot write the log file %s: %s\n",
                 static_cast<long long>(refusedUnwritten), qPrintable(file.fileName()),
                 qPrintable(refusedReason));
    refusedUnwritten = 0;
}

void LogFileWriter::writeDropCount(bool now)
{
    if (droppedUnwritten == 0)
        return;
    if (!now && sinceDropLine.isValid() && sinceDropLine.elapsed() < repeatIntervalMs)
        return;
    sinceDropLine.start();
    // Should the disk refuse the line, the records it counts are counted
    // with those the disk refused.
    const qint64 count = std::exchange(droppedUnwritten, 0);
    writeCountLine(QStringLiteral("%1 messages dropped: the log queue was full").arg(count), count);
}

void LogFileWriter::writeOwedCounts(bool all)
{
    if (!repeats.owesCounts())
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    repeatClockMs = now.toMSecsSinceEpoch();
    for (const MessageThrottle::Tail &tail : all ? repeats.takeAll() : repeats.takeDue()) {
        // The kind is "level<TAB>category<TAB>text".
        LogQuantum record;
        record.time = now;
        record.type = QtMsgType(tail.kind.section(QLatin1Char('\t'), 0, 0).toInt());
        record.category = tail.kind.section(QLatin1Char('\t'), 1, 1);
        record.message = tail.line;
        append(record, tail.suppressed);
    }
}

void LogFileWriter::append(const LogQuantum &record, qint64 records)
{
    // Local-time conversion and formatting are the dear part of a line; do
    // them once per second of record time.
    const qint64 ms = record.time.toMSecsSinceEpoch();
    const qint64 second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    if (second != cachedSecond) {
        cachedSecond = second;
        cachedLocalSecond = QDateTime::fromMSecsSinceEpoch(second * 1000);
        cachedSecondText
                = cachedLocalSecond.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toLatin1();
    }

    if (!file.isOpen()) {
        if (!openFile(false)) {
            refusedUnwritten += records;
            return;
        }
    } else if (fileSize > sizeLimit) {
        flushPending();
        closeFile();
        if (!openFile(true)) {
            refusedUnwritten += records;
            return;
        }
    }

    if (lineEndOwed)
        addSegment(Segment::LineEnd, QByteArray(1, '\n'), 0);
    if (headerOwed)
        addSegment(Segment::Header,
                   QByteArray::fromRawData(headerLine, int(sizeof(headerLine) - 1)), 0);

    const int before = pending.size();
    const int millis = int(ms - second * 1000);
    pending += cachedSecondText;
    pending += '.';
    pending += char('0' + millis / 100);
    pending += char('0' + millis / 10 % 10);
    pending += char('0' + millis % 10);
    pending += '\t';
    pending += levelText(record.type).toLatin1();
    pending += '\t';
    // UTF-8 whatever the locale: operator texts are Russian.
    pending += record.category.toUtf8();
    pending += '\t';
    pending += record.message.toUtf8();
    pending += '\n';
    fileSize += pending.size() - before;
    segments.append(Segment{Segment::Line, pending.size(), records});
    if (pending.size() >= flushThresholdBytes)
        flushPending();
}

bool LogFileWriter::openFile(bool forceHeader)
{
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    if (nowMs < nextOpenAttemptMs)
        return false;

    file.setFileName(
            QStringLiteral("./%1_%2.log")
                    .arg(name, cachedLocalSecond.toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss"))));
    // Unbuffered: each batch goes to the system in one write, and a write
    // the disk cuts short is seen at once.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text
                   | QIODevice::Unbuffered)) {
        // The records of the attempt are counted as refused, for this reason.
        refusedReason = file.errorString();
        if (!openFailureReported) {
            tellFailure("open", refusedReason);
            openFailureReported = true;
        }
        nextOpenAttemptMs = nowMs + openRetryIntervalMs;
        return false;
    }
    openFailureReported = false;
    nextOpenAttemptMs = 0;
    fileSize = file.size();
    fileHoldsRecord = fileSize > 0;
    // A run killed while writing may have left its last line cut: this run's
    // first line must not be glued onto it.
    lineEndOwed = fileSize > 0 && !endsWithLineEnd(file.fileName(), fileSize);
    headerOwed = forceHeader || fileSize == 0;
    return true;
}

void LogFileWriter::closeFile()
{
    if (!file.isOpen())
        return;
    file.close();
    // A full disk that refused every line would otherwise leave an empty
    // file behind, one per start.
    if (!fileHoldsRecord)
        file.remove();
}

void LogFileWriter::addSegment(Segment::Kind kind, const QByteArray &bytes, qint64 records)
{
    pending += bytes;
    fileSize += bytes.size();
    segments.append(Segment{kind, pending.size(), records});
    if (kind == Segment::LineEnd)
        lineEndOwed = false;
    else if (kind == Segment::Header)
        headerOwed = false;
}

void LogFileWriter::flushPending()
{
    if (pending.isEmpty())
        return;
    if (file.isOpen()) {
        const qint64 start = file.pos();
        qint64 written = 0;
        QString reason;
        if (writeEveryByte(file, pending, &reason, &written)) {
            writeFailing = false;
            for (const Segment &segment : qAsConst(segments))
                fileHoldsRecord = fileHoldsRecord || segment.kind == Segment::Line;
        } else {
            keepWholeSegments(start, written, reason);
        }
    } else {
        for (const Segment &segment : qAsConst(segments))
            refusedUnwritten += segment.records;
    }
    pending.clear();
    segments.clear();
}

void LogFileWriter::keepWholeSegments(qint64 start, qint64 written, const QString &reason)
{
    int refusedFrom = 0;
    qint64 kept = 0;
    while (refusedFrom < segments.size() && segments.at(refusedFrom).end <= written) {
        fileHoldsRecord = fileHoldsRecord || segments.at(refusedFrom).kind == Segment::Line;
        kept = segments.at(refusedFrom++).end;
    }
    qint64 end = start + written;
    if (written > kept) {
        if (file.resize(start + kept))
            end = start + kept;
        else // the cut segment stays: the next line starts on a line of its own
            lineEndOwed = true;
    }
    fileSize = end;
    for (int i = refusedFrom; i < segments.size(); ++i) {
        const Segment &segment = segments.at(i);
        refusedUnwritten += segment.records;
        if (segment.kind == Segment::LineEnd)
            lineEndOwed = true;
        else if (segment.kind == Segment::Header)
            headerOwed = true;
    }
    refusedReason = reason;

    if (!writeFailing
        && (!sinceWriteFailureReport.isValid()
            || sinceWriteFailureReport.elapsed() >= writeFailureReportIntervalMs)) {
        tellFailure("write", reason);
        sinceWriteFailureReport.start();
    }
    writeFailing = true;
}

void LogFileWriter::tellFailure(const char *what, const QString &reason)
{
    // Never through the message handler: it would queue the failure to this
    // very writer again.
    std::fprintf(stderr,
                 "LogFileWriter: cannot %s %s: %s; messages are dropped and counted until it "
                 "can\n",
                 what, qPrintable(file.fileName()), qPrintable(reason));
    const QString path = QDir::toNativeSeparators(QFileInfo(file.fileName()).absoluteFilePath());
    {
        QMutexLocker locker(&mutex);
        notice = tr("The log file %1 cannot be written: %2. Its messages are dropped and "
                    "counted until it can be written.")
                         .arg(path, reason);
    }
    emit noticeWaiting();
}
