#pragma once

#include "device/streamextractor.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QMutex>
#include <QObject>

class QTcpSocket;

Q_DECLARE_LOGGING_CATEGORY(logQcmTcpStreamReader)

// Keeps one TCP connection to an interrogator's data port open and cuts what
// arrives into chunks with an extractor. A worker object: move it to a thread
// of its own and start mainLoop() there (StreamReaderThread does this); the
// loop blocks that thread until abort(). Chunks leave by newData, queued to
// the receiver's thread.
class QcmTcpStreamReader : public QObject
{
    Q_OBJECT

public:
    // Bounds of one blocking wait, and the least time between the starts of
    // two connection attempts, in ms.
    static constexpr int connectWaitMs = 1000;
    static constexpr int dataWaitMs = 1000;
    static constexpr int reconnectDelayMs = 1000;
    // A device that keeps dropping the connection is reported at most once
    // in this many ms, with the number of drops since the last report.
    static constexpr int dropReportIntervalMs = 10000;

    QcmTcpStreamReader(const QHostAddress &host, quint16 port, StreamExtractor extractor,
                       QObject *parent = nullptr);
    ~QcmTcpStreamReader() override;

    // Ends the loop within latencyTime() ms; any thread, any number of times.
    void abort();
    // How long an owner waits for the loop to end after abort(), in ms.
    int latencyTime() const { return 2500; }

public slots:
    // Reads until abort(); runs once per reader.
    void mainLoop();

signals:
    void newData(QByteArray data);
    void finished();

private:
    enum class State { Disconnected, Connected };

    bool abortRequested();
    // Sleeps in short steps until `until` (ms since the loop started) or abort.
    void pause(qint64 untilMs, const QElapsedTimer &clock);
    bool connectToDevice(QByteArray &buffer);
    void reportDrop();
    void readAndExtract(QByteArray &buffer);

    QHostAddress host;
    quint16 port;
    StreamExtractor extractor; // the pristine copy; each connection uses a fresh one
    StreamExtractor active;
    bool aborting = false;
    QElapsedTimer attemptClock; // since the start of the last connection attempt
    QElapsedTimer dropReportClock; // since the last report of dropped connections
    int dropsSinceReport = 0;
    QTcpSocket *socket; // child: follows the reader into its thread
    QMutex mutex; // guards aborting
};
