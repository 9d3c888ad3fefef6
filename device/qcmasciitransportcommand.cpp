/*
 * Drives one run of a command over a byte transport that the derived class supplies. executeAsync
 * resets the run and asks the derived class to connect. sendCommand builds the request and writes
 * it part by part, onBytesWritten advances through the parts as the transport reports them, and
 * readAnswer collects the answer until the complete function accepts it. The started and finished
 * flags gate every entry point, so notifications after an outcome are ignored. A silence longer
 * than the time-out, seen by timerEvent, leads to tryAgain, which either starts a fresh attempt or
 * fails the run.
 */
#include "device/qcmasciitransportcommand.h"

#include <QTimerEvent>

#include <climits>
#include <utility>

QcmAsciiTransportCommand::QcmAsciiTransportCommand(const QByteArray &command,
                                                   RequestFunction requestPreMod,
                                                   CompleteFunction answerComplete,
                                                   AnswerFunction answerPostMod, bool waitResult,
                                                   qint64 timeout, int tryCount,
                                                   const QByteArray &attach, QObject *parent)
    : QcmAsciiCommand(command, std::move(requestPreMod), std::move(answerComplete),
                      std::move(answerPostMod), waitResult, timeout, tryCount, attach, parent)
{ }

void QcmAsciiTransportCommand::startInactivityTimer()
{
    // The check ticks at a tenth of the time-out; at least every millisecond,
    // so that a time-out below 10 ms does not turn into a check on every pass
    // of the event loop.
    silence = SilenceClock(qBound<qint64>(1, timeout() / 10, INT_MAX));
    // The timer keeps running across attempts and runs; timerEvent acts on its ticks only while a
    // run is active.
    timerId = startTimer(static_cast<int>(silence.tickInterval()), Qt::CoarseTimer);
}

void QcmAsciiTransportCommand::executeAsync()
{
    // A run in progress is not restarted, but a finished one may be run again from attempt 0.
    if (started && !finished)
        return;
    if (!hasTransport() || !hasProcessingFunctions()) {
        qCCritical(logCategory()) << "The command cannot run without a transport and its"
                                  << "processing functions:" << shortForm(command());
        emit failed(attach());
        return;
    }
    // Whatever an earlier run left in the transport is dropped before the first attempt connects.
    dropTransport();
    started = true;
    finished = false;
    attempt = 0;
    beginAttempt();
    qCInfo(logCategory()) << "Start executing the command:" << shortForm(command()) << ", attempt N"
                          << attempt;
    connectDevice();
}

// Resets the per-attempt state. Raising writeGeneration turns any part write still queued from the
// previous attempt into a no-op, and the fresh copy of the complete function starts its search
// from scratch.
void QcmAsciiTransportCommand::beginAttempt()
{
    silence.restart();
    answer.clear();
    attemptComplete = answerCompleteFunction();
    pendingRequest.clear();
    partInFlight = false;
    unreportedPartBytes = 0;
    ++writeGeneration;
}

void QcmAsciiTransportCommand::sendCommand()
{
    if (finished || !started)
        return;
    qCInfo(logCategory()) << "Start sending the command:" << shortForm(command()) << ", attempt N"
                          << attempt;
    // Every connection sends the whole request from its start.
    pendingRequest = requestPreModFunction()(command());
    // A new generation here too, so a send made after a reconnect does not also resume a part
    // write queued by an earlier send.
    ++writeGeneration;
    emit writeCommandProcessChanged(0);
    writeNextPart();
}

void QcmAsciiTransportCommand::writeNextPart()
{
    const QByteArray part = pendingRequest.left(partSize);
    qCDebug(logCategory()) << "Start sendind part of command:" << shortForm(part) << ", attempt N"
                           << attempt;
    partInFlight = true;
    // The transport may report one part in several bytesWritten calls; the part is done when their
    // sum reaches its size.
    unreportedPartBytes = part.size();
    // A datagram socket reports the write from inside this call.
    writePart(part);
}

void QcmAsciiTransportCommand::onBytesWritten(qint64 bytes)
{
    // Notifications after the outcome, or without a part in flight, belong
    // to no write of this run.
    if (finished || !started || !partInFlight)
        return;
    // For example, a 1024-byte part reported as 600 and then 424 bytes leaves 424 after the first
    // call, which returns; the second call reaches 0.
    unreportedPartBytes -= bytes;
    if (unreportedPartBytes > 0)
        return;
    partInFlight = false;

    qCDebug(logCategory()) << "Part has been written:" << shortForm(pendingRequest.left(partSize))
                           << ", attempt N" << attempt;
    silence.restart();
    pendingRequest.remove(0, partSize);
    // For a 2500-byte request, 1476 bytes remain after the first part, giving (2500-1476)*100/2500
    // = 40 %; the next part gives 81 %, and the last gives 100 %.
    const qint64 total = requestPreModFunction()(command()).size();
    const qint64 remaining = pendingRequest.size();
    // An empty request has nothing left to write: it is complete.
    const int percent = total == 0 ? 100 : static_cast<int>((total - remaining) * 100 / total);
    emit writeCommandProcessChanged(percent);
    // A slot connected to the progress signal can end the run before control returns here.
    if (finished)
        return;

    if (!pendingRequest.isEmpty()) {
        // Written from the event loop, not from inside this notification: a
        // datagram socket does not report a write made while it is reporting.
        const quint64 generation = writeGeneration;
        QMetaObject::invokeMethod(
                this,
                [this, generation] {
                    if (!finished && generation == writeGeneration)
                        writeNextPart();
                },
                Qt::QueuedConnection);
        return;
    }
    // Without an expected answer, the run succeeds as soon as the last part is reported written.
    if (!waitResult()) {
        finished = true;
        closeTransport();
        emit succeed(QByteArray(), attach());
    }
}

void QcmAsciiTransportCommand::readAnswer()
{
    if (finished || !started || !waitResult())
        return;
    // Nothing past the limit is taken from the transport.
    const QByteArray received = readReceived(maxAnswerBytes - answer.size());
    if (received.isEmpty())
        return;
    silence.restart();
    answer += received;
    qCDebug(logCategory()) << "Data for the command:" << shortForm(command()) << ", attempt N"
                           << attempt
                           << "has been partially read, current answer =" << shortForm(answer);
    // The complete function sees the whole accumulated answer on every call, and the post-mod
    // function runs only once the answer is complete.
    if (!attemptComplete(answer)) {
        if (answer.size() >= maxAnswerBytes)
            failOverlongAnswer();
        return;
    }
    answer = answerPostModFunction()(answer);
    qCInfo(logCategory()) << "Data for the command:" << shortForm(command()) << ", attempt N"
                          << attempt
                          << "has been completely read, current answer =" << shortForm(answer);
    // finished is set before the transport closes and the signal goes out, so readAnswer and the
    // timer ignore anything that arrives in between.
    finished = true;
    closeTransport();
    emit succeed(answer, attach());
}

void QcmAsciiTransportCommand::failOverlongAnswer()
{
    qCCritical(logCategory()) << "The answer to the command:" << shortForm(command())
                              << ", attempt N" << attempt << "is not complete within"
                              << maxAnswerBytes << "bytes, so the command fails";
    finished = true;
    // Dropping the transport ends the stream; what it still buffers goes too.
    dropTransport();
    answer = QByteArray();
    emit failed(attach());
}

void QcmAsciiTransportCommand::timerEvent(QTimerEvent *event)
{
    // Timers other than the inactivity check belong to the base class.
    if (event->timerId() != timerId) {
        QcmAsciiCommand::timerEvent(event);
        return;
    }
    const qint64 silentMs = silence.tick();
    if (!started || finished)
        return;
    // A silence equal to the time-out is still allowed; only a longer one ends the attempt.
    if (silentMs <= timeout())
        return;
    qCWarning(logCategory()) << "Time for the command:" << shortForm(command()) << ", attempt N"
                             << attempt << "is over";
    tryAgain();
}

void QcmAsciiTransportCommand::tryAgain()
{
    if (!started || finished)
        return;
    ++attempt;
    // attempt counts from 0, so a try count of 3 gives attempts 0, 1 and 2. A try count of 0 or 1
    // fails the run after the first time-out.
    if (attempt < tryCount()) {
        qCWarning(logCategory()) << "Trying again for the command:" << shortForm(command())
                                 << ", attempt N" << attempt;
        // The transport is dropped and the attempt state reset before reconnecting, so bytes and
        // queued writes of the failed attempt cannot reach the new one.
        dropTransport();
        beginAttempt();
        connectDevice();
        return;
    }
    qCCritical(logCategory()) << "All attempts are elapsed for the command:" << shortForm(command())
                              << ", attempt N" << attempt;
    finished = true;
    dropTransport();
    emit failed(attach());
}
