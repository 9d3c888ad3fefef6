#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QLoggingCategory>
#include <QMutex>
#include <QObject>
#include <QWaitCondition>

class QTcpSocket;
class QcmAsciiCommand;

Q_DECLARE_LOGGING_CATEGORY(logQcmTcpConnection)

// One TCP connection to a device, kept open across commands, that runs the
// commands pushed to it strictly one after another. mainLoop() blocks its
// thread until abort(): move the connection to a thread of its own and start
// the loop there. Results name the command they belong to and are emitted
// from the loop's thread.
//
// A pushed command must stay alive and unchanged until its result (or the
// end of the loop); the connection must outlive its running loop.
class QcmTcpConnection : public QObject
{
    Q_OBJECT

public:
    QcmTcpConnection(const QHostAddress &host, quint16 port, QObject *parent = nullptr);
    ~QcmTcpConnection() override;

    // Queues a command; any thread. Never waits for the command in hand.
    void push(QcmAsciiCommand *command);
    // Ends the loop after the command in hand; queued commands get no result.
    void abort();

public slots:
    void mainLoop();

signals:
    void finished();
    void succeed(QcmAsciiCommand *_cmd, const QByteArray &_data, const QByteArray &_attach);
    void failed(QcmAsciiCommand *_cmd, const QByteArray &_attach);
    void writeCommandProcessChanged(QcmAsciiCommand *_cmd, int _proc);

private:
    // Takes the queued commands into `work`; waits while there is nothing to
    // do. Returns whether abort has been requested.
    bool takeWork(QList<QcmAsciiCommand *> &work);
    // How an attempt ended: answered (succeed emitted), or without an
    // answer, either worth another attempt or not.
    enum class Attempt { Answered, TryAgain, GiveUp };

    void run(QcmAsciiCommand *command);
    Attempt attempt(QcmAsciiCommand *command, int number);
    bool ensureConnected(QcmAsciiCommand *command, int number);
    void discardStaleBytes();

    QHostAddress host;
    quint16 port;
    bool abortRequested = false;
    QTcpSocket *socket; // child; used only by the thread running mainLoop
    QMutex mutex; // guards queue and abortRequested
    QWaitCondition wakeUp;
    QList<QcmAsciiCommand *> queue; // not owned; oldest first
};
