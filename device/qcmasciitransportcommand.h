#pragma once

#include "device/qcmasciicommand.h"
#include "device/silenceclock.h"

#include <QLoggingCategory>

class QTimerEvent;

// The run of a command that both byte transports share (socket and serial
// line): connect, write the request in parts of at most partSize bytes,
// collect the answer until it is complete, and treat a silence longer than
// the time-out as a failed attempt. An answer still incomplete at
// maxAnswerBytes fails the run at once: a device that streams without end is
// never silent, so the time-out alone would never end it. The derived class
// supplies the transport through the hooks below.
//
// Lives in the thread that created it (which must run an event loop) and is
// driven only by the transport's signals and a timer of its own.
class QcmAsciiTransportCommand : public QcmAsciiCommand
{
    Q_OBJECT

public:
    static constexpr int partSize = 1024; // bytes handed to the transport per write

    QcmAsciiTransportCommand(const QByteArray &command, RequestFunction requestPreMod,
                             CompleteFunction answerComplete, AnswerFunction answerPostMod,
                             bool waitResult, qint64 timeout, int tryCount,
                             const QByteArray &attach, QObject *parent = nullptr);

public slots:
    void executeAsync() override;
    virtual void connectDevice() = 0;
    void sendCommand();
    void readAnswer();
    void tryAgain();
    void onBytesWritten(qint64 bytes);

protected:
    void timerEvent(QTimerEvent *event) override;

    // False when the command was built without a usable transport.
    virtual bool hasTransport() const = 0;
    // Drops whatever the transport holds, at once.
    virtual void dropTransport() = 0;
    // Closes the transport after a success.
    virtual void closeTransport() = 0;
    virtual void writePart(const QByteArray &part) = 0;
    // What the device has sent since the last call, at most maxBytes of it
    // (maxBytes > 0); the rest stays with the transport.
    virtual QByteArray readReceived(int maxBytes) = 0;
    virtual const QLoggingCategory &logCategory() const = 0;

    // Starts the inactivity check; the derived constructor calls it once its
    // transport exists. The timer runs until the command is destroyed.
    void startInactivityTimer();

    bool isFinished() const { return finished; }
    int attemptNumber() const { return attempt; }

private:
    void writeNextPart();
    void beginAttempt();
    void failOverlongAnswer();

    int attempt = 0;
    SilenceClock silence; // since the last sign of the device in this attempt
    QByteArray answer; // never more than maxAnswerBytes
    // This attempt's copy of the answer-complete function, which may keep
    // track of how far it has searched the answer.
    CompleteFunction attemptComplete;
    bool finished = false;
    bool started = false;
    int timerId = 0;
    QByteArray pendingRequest;
    // Bytes of the part in flight that the transport has not yet reported
    // as written; a part counts as done only when all of them are reported.
    qint64 unreportedPartBytes = 0;
    bool partInFlight = false;
    // Changes with every attempt, so that a part write queued for an
    // earlier attempt is dropped.
    quint64 writeGeneration = 0;
};
