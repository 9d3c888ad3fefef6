#pragma once

#include "device/qcmasciicommand.h"

#include <QLoggingCategory>

class QcmTcpConnection;

Q_DECLARE_LOGGING_CATEGORY(logQcmAsciiEthernetConnectedCommand)

// A device command that runs over a shared, persistent QcmTcpConnection
// instead of a socket of its own. It queues itself on the connection and
// turns the connection's results about itself into its own signals, in its
// own thread.
class QcmAsciiEthernetConnectedCommand : public QcmAsciiCommand
{
    Q_OBJECT

public:
    // `connection` is not owned and may be null (every run then fails).
    QcmAsciiEthernetConnectedCommand(const QByteArray &command, RequestFunction requestPreMod,
                                     CompleteFunction answerComplete, AnswerFunction answerPostMod,
                                     bool waitResult, qint64 timeout, int tryCount,
                                     const QByteArray &attach, QcmTcpConnection *connection,
                                     QObject *parent = nullptr);

public slots:
    // Queues a run; ignored while one is pending.
    void executeAsync() override;
    void onConnectionSucceed(QcmAsciiCommand *_cmd, const QByteArray &_data,
                             const QByteArray &_attach);
    void onConnectionFailed(QcmAsciiCommand *_cmd, const QByteArray &_attach);
    void onWriteCommandProcessChanged(QcmAsciiCommand *_cmd, int _proc);

private:
    QcmTcpConnection *connection;
    bool reported = false; // the pending run has reported its outcome
    bool started = false; // executeAsync has been called at least once
};
