#pragma once

#include "core/coreglobal.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVector>

#include <limits>

class LoggerWidget;
class QWidget;
class ZoMIFound;

// The framework's one sink for the messages of the kernel and the modules.
// Each message becomes a short line for the log view (always) and a tagged
// line in the log file (when its level is within the write level). Lives in
// the GUI thread, where every message is formatted and written. Modules in
// pool threads hand their `state` messages over through a bounded queue that
// the logger's thread drains in batches (see connectModule). Each batch
// reaches the file with one write as it is taken, so a kill of the process
// loses at most the batch being written; the file is closed at destruction,
// and at SIGTERM or SIGINT when the host installed zoInstallStopSignalHandler.
// The file never keeps part of a record: records a full disk refuses are
// dropped and counted, and the count goes into the file once it takes
// records again, or whole to stderr when the file is closed before that.
class ZO_CORE_EXPORT Logger : public QObject
{
    Q_OBJECT

public:
    // Message levels, 1 (critical) to 6 (debug). Plain integers: any other
    // value is accepted, tagged as 6 and compared by its own value.
    enum Level : int { CC = 1, EE = 2, WW = 3, II = 4, MM = 5, DD = 6 };
    Q_ENUM(Level)

    // Most messages from other threads waiting for the logger's thread. The
    // modules report up to tens of lines a second (a serial bridge tracing
    // its exchanges), so even a GUI thread stalled for minutes leaves them
    // below it; only a storm that outruns the file reaches it. Past it messages are dropped
    // and counted: memory stays at about 50000 texts of some 100 characters,
    // 10 MB, which the logger writes in a fifth of a second.
    static constexpr int maxWaitingMessages = 50000;
    // The count of dropped messages is written at once, then at most once
    // per this interval while the storm goes on, and once after it.
    static constexpr int dropReportIntervalMs = 1000;
    // Records the disk refuses (it is full) are dropped and counted; the
    // count goes into the file once it takes records again, or to stderr
    // when the file is closed first. The loss is told in the view and on
    // stderr at once, then at most once per this interval with a count: a
    // disk may stay full for hours, and the view keeps only its last few
    // hundred lines.
    static constexpr int refusalReportIntervalMs = 60000;

    explicit Logger(QObject *parent = nullptr);
    ~Logger() override;

    // Takes effect from the next message; never opens or closes the file.
    // 0 means no log file.
    void setLevelWrite(Logger::Level level);
    // Closes the open file (a count of records the disk refused goes into
    // it, or to stderr), then (unless the write level is 0) opens `name` for
    // appending and writes a banner.
    void setFile(const QString &name);
    void setMaximumBlockCount(int count);
    // Creates the view once, as a child of `parent`; later calls do nothing.
    void createWidget(QWidget *parent);
    // Logs "can't open log_file !!!" first when no file is open.
    LoggerWidget *getWidget();

    // Joins the module's `state` signal to the log. A message sent in the
    // logger's thread is dispatched at once, like append; one sent from
    // another thread waits, without a Qt event of its own, until the
    // logger's thread takes the waiting messages as one batch, and is
    // labelled then, as a queued append would be.
    void connectModule(ZoMIFound *module);

    // Writes what modules of other threads have handed over and closes the
    // file; later messages reach the view only. Logger's thread only.
    void closeFile();
    // closeFile() of every logger living in the calling thread: the last
    // words of a process about to end by a signal.
    static void closeFilesOfThisThread();

    bool isFileOpened() const { return fileOpened; }
    Logger::Level levelWrite() const { return writeLevel; }

    // "(CC)".."(DD)" and "C".."D"; any other level maps like 6.
    static QString levelTag(Logger::Level level);
    static QString levelType(Logger::Level level);

public slots:
    void append(QString strout, Logger::Level level = Logger::MM);
    // Formats and dispatches one message, labelled after the module whose
    // signal is being delivered.
    void timedAppend(QString strout, Logger::Level level);

signals:
    void print(QString text, QString type);

private:
    struct WaitingMessage
    {
        QPointer<ZoMIFound> module;
        QString text;
        Logger::Level level;
    };

    // From connectModule's connection, in the sending thread.
    void post(const QPointer<ZoMIFound> &module, const QString &text, Logger::Level level);
    void deliverWaiting();
    void reportDropped();
    // Formats one message into the view and into fileLines.
    void dispatch(const QString &text, Logger::Level level, const QString &label);
    void show(const QString &text, Logger::Level level, const QString &label);
    void appendFileLine(QByteArray *lines, const QString &text, Logger::Level level,
                        const QString &label) const;
    // Each record of fileLines stands for `handedPerRecord` records handed
    // to the log: a count line stands for the messages it counts.
    void writeFileLines(qint64 handedPerRecord = 1);
    qint64 writeRecords(const QByteArray &lines, QString *reason);
    bool writeRefusedCount();
    void closeOpenFile();
    void tellUnwrittenCount();
    void noteRefused(qint64 records, const QString &reason);
    QString senderLabel() const;
    static QString moduleLabel(ZoMIFound *module);
    void refreshStamps();

    QFile file;
    bool fileOpened = false;
    QPointer<LoggerWidget> widget; // owned; may die first with the host's window
    int maximumBlockCount = 500;
    Logger::Level writeLevel = II;

    // The clock is read per message, the stamps are formatted once per second.
    qint64 stampSecond = std::numeric_limits<qint64>::min();
    QString viewStamp; // "hh:mm:ss"
    QByteArray fileStamp; // "dd MMM hh:mm:ss", UTF-8
    QByteArray fileLines; // file lines formatted and not yet handed to the file

    QMutex waitingMutex; // guards waiting, droppedWhileWaiting and deliveryPosted
    QVector<WaitingMessage> waiting;
    qint64 droppedWhileWaiting = 0;
    bool deliveryPosted = false; // a deliverWaiting call is queued to the logger

    // The logger's thread only.
    QVector<WaitingMessage> delivering; // the batch being dispatched
    qint64 droppedUnreported = 0;
    QElapsedTimer sinceDropReport; // invalid until the first report
    QTimer dropReportTimer; // single shot; runs while a count is owed
    qint64 refusedRecords = 0; // refused by the disk since the last count line
    qint64 refusedUntold = 0; // of those, not yet told in the view and on stderr
    QString refusalReason; // the system's words for the last refusal
    QElapsedTimer sinceRefusalTold; // invalid until the first refusal is told
};

// Connections made by text spell the level "Logger::Level", qualified even
// inside Logger, or Qt refuses to match the signatures.
ZO_CORE_EXPORT void registerLoggerLevelMetaType();
