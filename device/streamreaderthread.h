#pragma once

#include <QLoggingCategory>
#include <QObject>

class QThread;
class QcmTcpStreamReader;

Q_DECLARE_LOGGING_CATEGORY(logStreamReaderThread)

// Runs a stream reader's blocking loop in a thread of its own and stops it
// the one way every owner must: abort, wait up to the reader's latency,
// and only then, as a last resort, terminate and wait once more.
//
// Lives in the owner's thread; connect to reader()->newData before start()
// and the chunks arrive queued in the receiver's thread.
class StreamReaderThread : public QObject
{
    Q_OBJECT

public:
    enum State { Idle, Running, Stopped };

    // Takes `reader` (built without parent) and moves it to the new thread.
    explicit StreamReaderThread(QcmTcpStreamReader *reader, QObject *parent = nullptr);
    // Stops the reader (see stop()).
    ~StreamReaderThread() override;

    // Null once stop() or finishLater() has been called: the reader ends
    // with its thread.
    QcmTcpStreamReader *reader() const { return streamReader; }
    State state() const { return current; }

    // Starts the reading loop with the owner's priority; only from Idle.
    void start();
    // Blocks until the loop has ended, at most twice the reader's latency.
    // Safe to call again, also before start() and from teardown. Returns
    // false when the thread had to be terminated.
    bool stop();
    // Asks the loop to end and returns at once, so that the owner's thread
    // does not wait for it; the object deletes itself once the thread has
    // ended. Should its parent go first, the destructor waits as stop() does.
    void finishLater();

private:
    // Running only: asks the loop to end and lets the reader go.
    void abortLoop();

    QcmTcpStreamReader *streamReader; // owned; deleted in its thread as it ends
    QThread *thread; // child; null once let go by stop()
    unsigned long latencyMs; // the reader's, for each of the two waits of stop()
    State current = Idle;
};
