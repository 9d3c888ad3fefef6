#pragma once

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QVector>
#include <QWaitCondition>

#include <limits>

// Drains every diagnostic message of the process into size-limited,
// tab-separated log files. Producers on any thread only queue a record under
// a short lock; formatting and disk writes happen in the writer's own thread
// (mainLoop), so no producer ever waits for the disk.
class LogFileWriter : public QObject
{
    Q_OBJECT

public:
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

    // Both callable from any thread.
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

public slots:
    void mainLoop();

signals:
    void finished();

private:
    void write(const LogQuantum &record);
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
    QVector<LogQuantum> queue;
    bool writerWaiting = false;
    QMutex mutex; // guards queue, abortRequested and writerWaiting
    QWaitCondition wakeUp;
};
