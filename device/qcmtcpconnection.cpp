#include "device/qcmtcpconnection.h"

#include "device/qcmasciicommand.h"

#include <QMutexLocker>
#include <QTcpSocket>

#include <limits>

Q_LOGGING_CATEGORY(logQcmTcpConnection, "QcmTcpConnection", QtDebugMsg)

namespace {

constexpr int writeBlockBytes = 1024; // the most written before waiting for it to go out

// Socket waits take int ms.
int waitMs(qint64 timeout)
{
    return static_cast<int>(qBound<qint64>(0, timeout, std::numeric_limits<int>::max()));
}

} // namespace

QcmTcpConnection::QcmTcpConnection(const QHostAddress &host, quint16 port, QObject *parent)
    : QObject(parent)
    , host(host)
    , port(port)
    , socket(new QTcpSocket(this))
{
    // The results reach commands in other threads queued.
    qRegisterMetaType<QcmAsciiCommand *>();
}

QcmTcpConnection::~QcmTcpConnection()
{
    abort();
}

void QcmTcpConnection::push(QcmAsciiCommand *command)
{
    QMutexLocker lock(&mutex);
    queue.append(command);
    wakeUp.wakeAll();
}

void QcmTcpConnection::abort()
{
    QMutexLocker lock(&mutex);
    abortRequested = true;
    wakeUp.wakeAll();
}

bool QcmTcpConnection::takeWork(QList<QcmAsciiCommand *> &work)
{
    QMutexLocker lock(&mutex);
    work.append(queue);
    queue.clear();
    if (work.isEmpty() && !abortRequested) {
        wakeUp.wait(&mutex);
        work.append(queue);
        queue.clear();
    }
    return abortRequested;
}

void QcmTcpConnection::mainLoop()
{
    QList<QcmAsciiCommand *> work;
    while (!takeWork(work)) {
        if (!work.isEmpty())
            run(work.takeFirst());
    }
    socket->close();
    emit finished();
}

void QcmTcpConnection::run(QcmAsciiCommand *command)
{
    if (!command->requestPreModFunction() || !command->answerCompleteFunction()
        || !command->answerPostModFunction()) {
        // Calling a missing function would end the loop's thread.
        qCCritical(logQcmTcpConnection) << "The command lacks a processing function:"
                                        << QcmAsciiCommand::shortForm(command->command());
        emit failed(command, command->attach());
        return;
    }
    // At least one attempt, whatever the try count says: a command taken
    // from the queue always gets a result.
    const int tries = qMax(1, command->tryCount());
    for (int number = 1; number <= tries; ++number) {
        const Attempt outcome = attempt(command, number);
        if (outcome == Attempt::Answered)
            return;
        if (outcome == Attempt::GiveUp)
            break;
    }
    emit failed(command, command->attach());
}

bool QcmTcpConnection::ensureConnected(QcmAsciiCommand *command, int number)
{
    if (socket->isOpen() && socket->state() == QAbstractSocket::ConnectedState)
        return true;
    socket->close();
    socket->connectToHost(host, port, QIODevice::ReadWrite);
    socket->waitForConnected(waitMs(command->timeout()));
    if (socket->isOpen() && socket->state() == QAbstractSocket::ConnectedState)
        return true;
    qCWarning(logQcmTcpConnection)
            << "Can not open socket for the command:"
            << QcmAsciiCommand::shortForm(command->command()) << ", attempt N" << number;
    return false;
}

void QcmTcpConnection::discardStaleBytes()
{
    // A late answer to an earlier attempt or command, or bytes the device
    // sent unasked, must not be taken as the answer to the next request.
    // One zero wait pulls in all that the system holds for the socket.
    socket->waitForReadyRead(0);
    const QByteArray stale = socket->readAll();
    if (!stale.isEmpty())
        qCDebug(logQcmTcpConnection)
                << "Stale bytes discarded:" << QcmAsciiCommand::shortForm(stale);
}

QcmTcpConnection::Attempt QcmTcpConnection::attempt(QcmAsciiCommand *command, int number)
{
    const QByteArray shortCommand = QcmAsciiCommand::shortForm(command->command());
    qCInfo(logQcmTcpConnection) << "Start executing the command:" << shortCommand << ", attempt N"
                                << number;
    if (socket->isOpen())
        discardStaleBytes();
    if (!ensureConnected(command, number))
        return Attempt::TryAgain;

    const QByteArray request = command->requestPreModFunction()(command->command());
    emit writeCommandProcessChanged(command, 0);
    int sent = 0;
    while (sent < request.size()) {
        const QByteArray block = request.mid(sent, writeBlockBytes);
        qCDebug(logQcmTcpConnection)
                << "Start sendind part of command:" << QcmAsciiCommand::shortForm(block)
                << ", attempt N" << number;
        socket->write(block);
        if (!socket->waitForBytesWritten(waitMs(command->timeout()))) {
            qCWarning(logQcmTcpConnection)
                    << "Can not write to the socket for the command:" << shortCommand
                    << ", block =" << QcmAsciiCommand::shortForm(request.mid(sent)) << ", attempt N"
                    << number;
            return Attempt::TryAgain;
        }
        qCDebug(logQcmTcpConnection)
                << "Part has been written:" << QcmAsciiCommand::shortForm(block) << ", attempt N"
                << number;
        sent += block.size();
        emit writeCommandProcessChanged(command,
                                        static_cast<int>(qint64(sent) * 100 / request.size()));
    }

    if (!command->waitResult()) {
        emit succeed(command, QByteArray(), command->attach());
        return Attempt::Answered;
    }

    QByteArray answer; // never more than maxAnswerBytes
    // A copy for this attempt: it may keep track of how far it has searched.
    const QcmAsciiCommand::CompleteFunction complete = command->answerCompleteFunction();
    while (!complete(answer)) {
        if (answer.size() >= QcmAsciiCommand::maxAnswerBytes) {
            qCCritical(logQcmTcpConnection)
                    << "The answer to the command:" << shortCommand << ", attempt N" << number
                    << "is not complete within" << QcmAsciiCommand::maxAnswerBytes
                    << "bytes, so the command fails";
            // The rest of the stream must not pass for the next command's answer.
            socket->abort();
            return Attempt::GiveUp;
        }
        if (!socket->waitForReadyRead(waitMs(command->timeout()))
            && socket->bytesAvailable() == 0) {
            qCWarning(logQcmTcpConnection) << "Time to answer for the command:" << shortCommand
                                           << ", attempt N" << number << " is over";
            break;
        }
        // Asking only for what is there: read() sets aside the whole count.
        answer += socket->read(qMin<qint64>(QcmAsciiCommand::maxAnswerBytes - answer.size(),
                                            socket->bytesAvailable()));
        qCDebug(logQcmTcpConnection) << "Data for the command:" << shortCommand << ", attempt N"
                                     << number << " has been partially read, current answer ="
                                     << QcmAsciiCommand::shortForm(answer);
    }
    if (!complete(answer))
        return Attempt::TryAgain;

    answer = command->answerPostModFunction()(answer);
    qCInfo(logQcmTcpConnection) << "Data for the command:" << shortCommand << ", attempt N"
                                << number << " has been completely read, current answer ="
                                << QcmAsciiCommand::shortForm(answer);
    emit succeed(command, answer, command->attach());
    return Attempt::Answered;
}
