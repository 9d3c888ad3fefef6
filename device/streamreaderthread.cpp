#include "device/streamreaderthread.h"

#include "device/qcmtcpstreamreader.h"

#include <QThread>

#include <utility>

Q_LOGGING_CATEGORY(logStreamReaderThread, "StreamReaderThread", QtDebugMsg)

StreamReaderThread::StreamReaderThread(QcmTcpStreamReader *reader, QObject *parent)
    : QObject(parent)
    , streamReader(reader)
    , thread(new QThread(this))
    , latencyMs(static_cast<unsigned long>(reader->latencyTime()))
{
    streamReader->moveToThread(thread);
    connect(thread, &QThread::started, streamReader, &QcmTcpStreamReader::mainLoop);
    // quit() from the reader's own thread as soon as the loop returns.
    connect(streamReader, &QcmTcpStreamReader::finished, thread, &QThread::quit,
            Qt::DirectConnection);
    // The thread ends by deleting what was posted for deletion in it.
    connect(thread, &QThread::finished, streamReader, &QObject::deleteLater, Qt::DirectConnection);
}

StreamReaderThread::~StreamReaderThread()
{
    stop();
}

void StreamReaderThread::start()
{
    if (current != Idle)
        return;
    current = Running;
    thread->start(QThread::InheritPriority);
}

void StreamReaderThread::abortLoop()
{
    // The reader is deleted in its thread once the loop has ended; after
    // abort() it is never touched here again. Null once asked.
    if (QcmTcpStreamReader *ending = std::exchange(streamReader, nullptr))
        ending->abort();
}

void StreamReaderThread::finishLater()
{
    if (current != Running) {
        stop();
        deleteLater();
        return;
    }
    abortLoop();
    // finished() comes from the ending thread; the deletion is queued here.
    connect(thread, &QThread::finished, this, &QObject::deleteLater);
    if (thread->isFinished()) // ended before the connection was made
        deleteLater();
}

bool StreamReaderThread::stop()
{
    if (current == Stopped)
        return true;
    const bool wasRunning = current == Running;
    current = Stopped;
    if (!wasRunning) {
        // Never started: no thread will ever delete it.
        delete streamReader;
        streamReader = nullptr;
        return true;
    }

    abortLoop();
    if (thread->wait(latencyMs))
        return true;
    // The loop did not see the abort in time. Terminating may leave locks
    // held and the reader undeleted; it is the only way left to free the
    // owner.
    qCCritical(logStreamReaderThread)
            << "The reader did not stop within" << latencyMs << "ms; its thread is terminated";
    thread->terminate();
    if (!thread->wait(latencyMs)) {
        // Not even ended by termination (a starved machine, or a wait that
        // cannot be cancelled): destroying a running thread would abort the
        // program, so the thread is let go and deletes itself once it ends.
        qCCritical(logStreamReaderThread)
                << "The terminated reader thread has not ended; it is left to end by itself";
        thread->setParent(nullptr);
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        if (thread->isFinished()) // ended since the wait
            thread->deleteLater();
        thread = nullptr;
    }
    return false;
}
