#pragma once

#include "device/qcmasciicommand.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

// Runs a device command again, after a pause, until a predicate accepts its
// answer or `attempts` answers have been rejected. A transport failure of the
// command ends the run at once. The wrapped command is not owned.
class QcmAsciiAckCommand : public QObject
{
    Q_OBJECT

public:
    using Predicate = std::function<bool(const QByteArray &)>;

    QcmAsciiAckCommand(Predicate predicate, QcmAsciiCommand *command, int attempts, int delay,
                       QObject *parent = nullptr);

public slots:
    // Starts a run; ignored while a run is going on.
    void executeAsync();
    void onCommandSucceed(const QByteArray &data, const QByteArray &attach);

signals:
    // Exactly one of these three ends every run.
    void succeed(QByteArray data, QByteArray attach);
    // The last rejected answer.
    void denied(QByteArray data, QByteArray attach);
    void failed(QByteArray attach);

private:
    void onCommandFailed(const QByteArray &attach);
    void runCommandAgain();

    Predicate predicate; // a missing predicate accepts no answer
    QPointer<QcmAsciiCommand> command;
    int attempts;
    int delay; // ms between a rejected answer and the next run
    bool started = false;
    bool finished = false;
    int rejectedCount = 0;
    // The one pause before the next run; restarting it replaces a pending one.
    QTimer retryTimer;
};
