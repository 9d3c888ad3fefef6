/*
 * Wraps a QcmAsciiCommand and reruns it after a single-shot pause until the predicate accepts an
 * answer, the rejected answers reach attempts, or the command fails. The started and finished
 * flags decide which incoming signals belong to the current run, and each executeAsync resets
 * rejectedCount.
 */
#include "device/qcmasciiackcommand.h"

#include <utility>

QcmAsciiAckCommand::QcmAsciiAckCommand(Predicate predicate, QcmAsciiCommand *command, int attempts,
                                       int delay, QObject *parent)
    : QObject(parent)
    , predicate(std::move(predicate))
    , command(command)
    , attempts(attempts)
    , delay(delay)
{
    retryTimer.setSingleShot(true);
    connect(&retryTimer, &QTimer::timeout, this, &QcmAsciiAckCommand::runCommandAgain);
    if (!command)
        return;
    connect(command, &QcmAsciiCommand::succeed, this, &QcmAsciiAckCommand::onCommandSucceed);
    connect(command, &QcmAsciiCommand::failed, this, &QcmAsciiAckCommand::onCommandFailed);
}

void QcmAsciiAckCommand::executeAsync()
{
    if (started && !finished)
        return;
    started = true;
    finished = false;
    rejectedCount = 0;
    if (command)
        command->executeAsync();
}

void QcmAsciiAckCommand::onCommandSucceed(const QByteArray &data, const QByteArray &attach)
{
    // Answers outside a run of our own, or after its outcome, are not ours.
    if (!started || finished)
        return;
    if (predicate && predicate(data)) {
        finished = true;
        emit succeed(data, attach);
        return;
    }
    ++rejectedCount;
    // With attempts 3, the first two rejected answers each start the pause and the third emits
    // denied; an attempts value of 0 or less denies on the first rejection.
    if (rejectedCount >= attempts) {
        finished = true;
        emit denied(data, attach);
        return;
    }
    // A negative delay is clamped to 0, which still defers the rerun to the event loop.
    retryTimer.start(qMax(0, delay));
}

void QcmAsciiAckCommand::onCommandFailed(const QByteArray &attach)
{
    if (!started || finished)
        return;
    // A failed run is over too, so a later executeAsync starts afresh.
    finished = true;
    retryTimer.stop();
    emit failed(attach);
}

void QcmAsciiAckCommand::runCommandAgain()
{
    if (command && started && !finished)
        command->executeAsync();
}
