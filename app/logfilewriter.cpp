#include "app/logfilewriter.h"

#include <QMutexLocker>
#include <QReadWriteLock>

#include <cstdio>

namespace {

constexpr qint64 openRetryIntervalMs = 1000;

// The handler's target. Read-locked while a message is queued and
// write-locked while the target changes, so a writer is never deleted under
// a producer's feet.
QReadWriteLock handlerLock;
LogFileWriter *installedWriter = nullptr; // guarded by handlerLock
QtMessageHandler previousHandler = nullptr; // guarded by handlerLock

const char headerLine[] = "Time\tLevel\tSource\tMessage\n";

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
    queue.append(LogQuantum{time, type, category, message});
    wakeUp.wakeAll();
}

void LogFileWriter::abort()
{
    QMutexLocker locker(&mutex);
    abortRequested = true;
    queue.append(LogQuantum{QDateTime::currentDateTime(), QtInfoMsg,
                            QStringLiteral("LogFileWriter"), QStringLiteral("Abort requested")});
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

void LogFileWriter::mainLoop()
{
    QVector<LogQuantum> batch;
    for (;;) {
        bool stop = false;
        {
            QMutexLocker locker(&mutex);
            if (queue.isEmpty() && !abortRequested)
                wakeUp.wait(&mutex);
            stop = abortRequested;
            batch.swap(queue);
        }
        for (const LogQuantum &record : qAsConst(batch))
            write(record);
        batch.clear();
        if (stop)
            break;
    }
    file.close();
    emit finished();
}

void LogFileWriter::write(const LogQuantum &record)
{
    if (record.type == QtDebugMsg)
        return;
    if (disabledCategories.contains(record.category))
        return;

    const QDateTime local = record.time.toLocalTime();
    if (!file.isOpen()) {
        if (!openFile(local, false))
            return;
    } else if (fileSize > sizeLimit) {
        file.close();
        if (!openFile(local, true))
            return;
    }

    const QString line = local.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))
            + QLatin1Char('\t') + levelText(record.type) + QLatin1Char('\t') + record.category
            + QLatin1Char('\t') + record.message + QLatin1Char('\n');
    // UTF-8 whatever the locale: operator texts are Russian.
    writeBytes(line.toUtf8());
}

bool LogFileWriter::openFile(const QDateTime &time, bool forceHeader)
{
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    if (nowMs < nextOpenAttemptMs)
        return false;

    file.setFileName(QStringLiteral("./%1_%2.log")
                             .arg(name, time.toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss"))));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        // Never through the message handler: it would queue the failure to
        // this very writer again.
        if (!openFailureReported) {
            std::fprintf(stderr, "LogFileWriter: cannot open %s: %s\n", qPrintable(file.fileName()),
                         qPrintable(file.errorString()));
            openFailureReported = true;
        }
        nextOpenAttemptMs = nowMs + openRetryIntervalMs;
        return false;
    }
    openFailureReported = false;
    nextOpenAttemptMs = 0;
    fileSize = file.size();
    if (forceHeader || fileSize == 0)
        writeBytes(QByteArray::fromRawData(headerLine, sizeof(headerLine) - 1));
    return true;
}

void LogFileWriter::writeBytes(const QByteArray &bytes)
{
    const qint64 written = file.write(bytes);
    if (written > 0)
        fileSize += written;
    file.flush();
}
