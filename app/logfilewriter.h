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
//
// On a full disk a batch may go in cut short: the file is cut back to the
// last whole line that went in, so no line is ever cut or glued to the next.
// The records the disk refused, or that no file could be opened for, are
// dropped and counted, and a line of the writer's own says how many and why,
// in the system's words, with the next batch (tried again at least once per
// repeatIntervalMs); a count line the disk refuses carries its whole count
// on, into whatever file can next be written. A count still owed when the
// writer stops goes to stderr, as does every count while the category of the
// writer's own lines is disabled. The failure is told on stderr, as the log
// cannot tell it, and to the operator through takeNotice(): once per run of
// failed writes, at most once per writeFailureReportIntervalMs. A file that
// no record went into is removed when the writer moves on or stops.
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
    // A disk that fills and frees by turns would otherwise put a line on
    // stderr with every other batch.
    static constexpr qint64 writeFailureReportIntervalMs = 60 * 1000;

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

    // The operator's line about a log file that cannot be written, taken
    // once: empty when none waits. Callable from any thread; a newer
    // failure replaces one not yet taken.
    QString takeNotice();

    // Moves the writer into `thread`, runs mainLoop there once it starts and
    // ends the thread when the loop finishes; then starts the thread.
    void startIn(QThread *thread);

public slots:
    void mainLoop();

signals:
    void finished();
    // Emitted in the writer's thread when a notice waits for takeNotice().
    void noticeWaiting();

private:
    // Bytes of pending that go into the file whole or not at all.
    struct Segment
    {
        enum Kind { LineEnd, Header, Line };
        Kind kind = Line;
        int end = 0; // offset in pending just past the segment
        qint64 records = 0; // records lost, and counted, when the disk refuses it
    };

    // `records` is what the line stands for: 1 for a record, the count for
    // a line that counts dropped records.
    void write(const LogQuantum &record, qint64 records = 1);
    void append(const LogQuantum &record, qint64 records);
    // Writes the count of records the disk refused, when one is owed.
    void writeRefusedCount();
    // A line of the writer's own that counts `records` lost records.
    void writeCountLine(const QString &text, qint64 records);
    // Writes the counts of held-back repeats: those due, or all of them.
    void writeOwedCounts(bool all);
    // Writes the count of dropped records, when one is owed and the interval
    // since the last such line is over (or `now`).
    void writeDropCount(bool now);
    // Tells stderr and the operator why the file cannot be written.
    void tellFailure(const char *what, const QString &reason);
    // Before the writer stops: the count still owed gets one more try at a
    // file, else it goes to stderr.
    void settleRefusedCount();
    bool openFile(bool forceHeader);
    // Closes the file and removes it when no record went into it.
    void closeFile();
    void addSegment(Segment::Kind kind, const QByteArray &bytes, qint64 records);
    void flushPending();
    // Cuts the file back to the segments that went in whole and counts the
    // records of the rest; `written` bytes of pending went in.
    void keepWholeSegments(qint64 start, qint64 written, const QString &reason);

    QString name;
    qint64 sizeLimit;
    QStringList disabledCategories;
    bool abortRequested = false;
    QFile file;
    // Bytes in the file plus those pending for it.
    qint64 fileSize = 0;
    // Lines of the current batch not yet written to the file, and their
    // segments in order.
    QByteArray pending;
    QVector<Segment> segments;
    // Owed to the file before its next record: a line end after a cut last
    // line, a header for a new file (or one the disk refused).
    bool lineEndOwed = false;
    bool headerOwed = false;
    qint64 cachedSecond = std::numeric_limits<qint64>::min();
    QDateTime cachedLocalSecond;
    QByteArray cachedSecondText;
    // While the file cannot be opened records are dropped; the next attempt
    // is made no earlier than this (ms since epoch).
    qint64 nextOpenAttemptMs = 0;
    bool openFailureReported = false;
    // Whether the file holds a record: its bytes from before it was opened,
    // or a line that went in since.
    bool fileHoldsRecord = false;
    // Keyed by level, category and text, timed by the records' own times:
    // a batch the writer reaches late is not mistaken for a flood.
    qint64 repeatClockMs = 0;
    MessageThrottle repeats{repeatIntervalMs, repeatsPerInterval, [this] { return repeatClockMs; }};
    // Dropped records not yet written as a count, and the time since the
    // last count line (invalid before the first).
    qint64 droppedUnwritten = 0;
    QElapsedTimer sinceDropLine;
    // Records the disk refused and not yet written as a count, and the
    // system's words for the last refusal.
    qint64 refusedUnwritten = 0;
    QString refusedReason;
    // Whether the last write failed, and the time since its failure was
    // last told on stderr (invalid before the first).
    bool writeFailing = false;
    QElapsedTimer sinceWriteFailureReport;
    QVector<LogQuantum> queue;
    qint64 droppedRecords = 0; // pushed while the queue was full, since the last batch
    bool writerWaiting = false;
    QString notice; // for takeNotice()
    QMutex mutex; // guards queue, droppedRecords, abortRequested, writerWaiting and notice
    QWaitCondition wakeUp;
};
