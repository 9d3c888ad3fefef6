/*
 * Runs a command through a shared QcmTcpConnection. executeAsync pushes the command onto the
 * connection. The connection's succeed, failed and progress signals carry the command they concern
 * and are filtered, so each instance re-emits only its own. The started and reported flags keep
 * one run pending at a time: a new executeAsync is accepted only before the first run or after the
 * pending one has reported.
 */
#include "device/qcmasciiethernetconnectedcommand.h"

#include "device/qcmtcpconnection.h"

#include <utility>

Q_LOGGING_CATEGORY(logQcmAsciiEthernetConnectedCommand, "QcmAsciiEthernetConnectedCommand",
                   QtDebugMsg)

QcmAsciiEthernetConnectedCommand::QcmAsciiEthernetConnectedCommand(
        const QByteArray &command, RequestFunction requestPreMod, CompleteFunction answerComplete,
        AnswerFunction answerPostMod, bool waitResult, qint64 timeout, int tryCount,
        const QByteArray &attach, QcmTcpConnection *connection, QObject *parent)
    : QcmAsciiCommand(command, std::move(requestPreMod), std::move(answerComplete),
                      std::move(answerPostMod), waitResult, timeout, tryCount, attach, parent)
    , connection(connection)
{
    if (!connection)
        return;
    connect(connection, &QcmTcpConnection::succeed, this,
            &QcmAsciiEthernetConnectedCommand::onConnectionSucceed);
    connect(connection, &QcmTcpConnection::failed, this,
            &QcmAsciiEthernetConnectedCommand::onConnectionFailed);
    connect(connection, &QcmTcpConnection::writeCommandProcessChanged, this,
            &QcmAsciiEthernetConnectedCommand::onWriteCommandProcessChanged);
}

void QcmAsciiEthernetConnectedCommand::executeAsync()
{
    // Example: a second call before any answer is ignored, but a call made after succeed or failed
    // queues a new run.
    if (started && !reported)
        return;
    started = true;
    reported = false;
    if (!connection) {
        qCCritical(logQcmAsciiEthernetConnectedCommand)
                << "Can not send the command, because the connection is NULL";
        // A null connection fails at once, and reported is set before the signal so that the next
        // executeAsync is not ignored.
        reported = true;
        emit failed(attach());
        return;
    }
    connection->push(this);
}

void QcmAsciiEthernetConnectedCommand::onConnectionSucceed(QcmAsciiCommand *_cmd,
                                                           const QByteArray &_data,
                                                           const QByteArray &_attach)
{
    // Every command on the connection receives each of its signals, so the pointer comparison
    // picks out the ones for this command.
    if (_cmd != this)
        return;
    qCInfo(logQcmAsciiEthernetConnectedCommand)
            << "Command" << shortForm(command())
            << " has been succeed, answer =" << shortForm(_data);
    reported = true;
    emit succeed(_data, _attach);
}

void QcmAsciiEthernetConnectedCommand::onConnectionFailed(QcmAsciiCommand *_cmd,
                                                          const QByteArray &_attach)
{
    if (_cmd != this)
        return;
    qCCritical(logQcmAsciiEthernetConnectedCommand)
            << "Command" << shortForm(command()) << " has been failed";
    reported = true;
    emit failed(_attach);
}

void QcmAsciiEthernetConnectedCommand::onWriteCommandProcessChanged(QcmAsciiCommand *_cmd,
                                                                    int _proc)
{
    // Progress is forwarded without touching reported, so it never ends a run.
    if (_cmd == this)
        emit writeCommandProcessChanged(_proc);
}
