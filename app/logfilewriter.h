#pragma once

#include "app/messagethrottle.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QVector>
#include <QWaitCondition>

#include <limits>

class QThread;

// Drains every diagnostic message of the process into size-limited,
// tab-separated log files. Producers on any thread only queue a record under
// a short lock; formatting and disk writes happen in the writer's own thread
// (mainLoop), so no producer ever waits for the disk. Each batch is written
// with one write as it leaves the queue.
//
// A file is named after the time of its first record, to the second. A run
// started within the same second as the one before (a restart after a kill)
// appends to that run's file, as a restart always did: the lines of both runs
// stay in time order in one file. Its first line starts on a line of its own
// even when the kill cut the last line of the file.
//
// A safety net against floods: records of one level, category and text
// pass up to repeatsPerInterval times per repeatIntervalMs of record time;
// the repeats held back are counted, and the count is written with the next
// record of the text that passes, once the interval is over while the writer
// waits, or when it stops. The queue holds at most maxQueuedRecords: records
// pushed past it are dropped and counted, and a line of the writer's own
// says how many, at once and then at most once per repeatIntervalMs.
class LogFileWriter : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 repeatIntervalMs = 1000;
    // Twice the measurement rate of the 5 Hz interrogators, whose readers
    // trace every measurement: a healthy stream is never cut.
    static constexpr int repeatsPerInterval = 10;
    // The program logs tens of lines a second, so this is minutes of a
    // stalled disk; the writer takes it in a fraction of a second. Only a
    // storm that outruns the writer fills it, and memory then stays at some
    // 20 MB (a record with its texts is about 200 bytes).
    static constexpr int maxQueuedRecords = 100000;

    struct LogQuantum
    {
        QDateTime time;
        QtMsgType type = QtDebugMsg;
        QString category;
        QString message;
    };

    LogFileWriter(const QString &name, qint64 sizeLimit, const QStringList &disabledCategories,
                  QObject *parent = nullptr);
    ~LogFileWriter() override;

    // Both callable from any thread; abort's record is queued even when the
    // queue is full.
    void push(const QDateTime &time, QtMsgType type, const QString &category,
              const QString &message);
    void abort();

    // The process-wide message handler: queues the message to the installed
    // writer; with none installed it hands the message to the handler that
    // was in place before.
    static void messageHandler(QtMsgType type, const QMessageLogContext &context,
                               const QString &message);
    // Makes `writer` the target of messageHandler and installs the handler.
    static void install(LogFileWriter *writer);
    // Restores the previous handler. When it returns no thread is inside
    // push() of the writer that was installed, so it may be deleted.
    static void uninstall();

    static QString levelText(QtMsgType type);

    // Moves the writer into `thread`, runs mainLoop there once it starts and
    // ends the thread when the loop finishes; then starts the thread.
    void startIn(QThread *thread);

public slots:
    void mainLoop();

signals:
    void finished();

private:
    void write(const LogQuantum &record);
    void append(const LogQuantum &record);
    // Writes the counts of held-back repeats: those due, or all of them.
    void writeOwedCounts(bool all);
    // Writes the count of dropped records, when one is owed and the interval
    // since the last such line is over (or `now`).
    void writeDropCount(bool now);
    bool openFile(bool forceHeader);
    void flushPending();

    QString name;
    qint64 sizeLimit;
    QStringList disabledCategories;
    bool abortRequested = false;
    QFile file;
    // Bytes in the file plus those pending for it.
    qint64 fileSize = 0;
    // Lines of the current batch not yet written to the file.
    QByteArray pending;
    qint64 cachedSecond = std::numeric_limits<qint64>::min();
    QDateTime cachedLocalSecond;
    QByteArray cachedSecondText;
    // While the file cannot be opened records are dropped; the next attempt
    // is made no earlier than this (ms since epoch).
    qint64 nextOpenAttemptMs = 0;
    bool openFailureReported = false;
    // Keyed by level, category and text, timed by the records' own times:
    // a batch the writer reaches late is not mistaken for a flood.
    qint64 repeatClockMs = 0;
    MessageThrottle repeats{repeatIntervalMs, repeatsPerInterval, [this] { return repeatClockMs; }};
    // Dropped records not yet written as a count, and the time since the
    // last count line (invalid before the first).
    qint64 droppedUnwritten = 0;
    QElapsedTimer sinceDropLine;
    QVector<LogQuantum> queue;
    qint64 droppedRecords = 0; // pushed while the queue was full, since the last batch
    bool writerWaiting = false;
    QMutex mutex; // guards queue, droppedRecords, abortRequested and writerWaiting
    QWaitCondition wakeUp;
};
