#pragma once

#include <QByteArray>
#include <QObject>

#include <functional>

// One request to a device and, when asked for, its answer, run without
// blocking. The framing of the device family comes in through the three
// processing functions; the transport lives in the derived classes.
//
// Lifetime: a command never deletes itself; its creator connects succeed and
// failed to deleteLater when it wants the command to go after one run.
class QcmAsciiCommand : public QObject
{
    Q_OBJECT

public:
    // Turns the command into the bytes written; must give the same bytes for
    // the same command every time it is applied.
    using RequestFunction = std::function<QByteArray(const QByteArray &)>;
    // True when the bytes received so far make a whole answer. Within one
    // attempt it is handed the same answer growing by appends, so it may
    // remember how far it has searched; each attempt calls a fresh copy.
    using CompleteFunction = std::function<bool(const QByteArray &)>;
    // Turns a whole answer into the result handed to the caller.
    using AnswerFunction = std::function<QByteArray(const QByteArray &)>;

    // The most bytes of one answer, framing included, that a command takes
    // from the device. The longest real answers are the peak lists of the
    // dynamic interrogators: at most one peak per two samples of the
    // 0.005 nm grid over 1500-1600 nm, that is 10000 peaks of up to 17 bytes
    // ("1599.995,-65.535,"), about 170 KB; the other answers are a few
    // hundred bytes (the network-settings block, 701). Six times the peak
    // list, and the longest line the stream readers keep. An answer that is
    // not complete within it ends the run as failed, whatever the tries
    // left: the device is streaming, not silent.
    static constexpr int maxAnswerBytes = 1024 * 1024;

    QcmAsciiCommand(const QByteArray &command, RequestFunction requestPreMod,
                    CompleteFunction answerComplete, AnswerFunction answerPostMod, bool waitResult,
                    qint64 timeout, int tryCount, const QByteArray &attach,
                    QObject *parent = nullptr);

    virtual QByteArray command() const;
    virtual RequestFunction requestPreModFunction() const;
    virtual CompleteFunction answerCompleteFunction() const;
    virtual AnswerFunction answerPostModFunction() const;
    virtual bool waitResult() const;
    virtual qint64 timeout() const; // ms of silence an attempt may last
    virtual int tryCount() const;
    virtual QByteArray attach() const;

    // How commands, parts and answers appear in log lines: arrays longer
    // than 79 bytes are cut to their first and last 40 bytes and their size.
    static QByteArray shortForm(const QByteArray &bytes);

public slots:
    // Starts a run and returns at once; ignored while a run is going on.
    virtual void executeAsync() = 0;

signals:
    // Exactly one of these two ends every run. failed comes when the last
    // attempt has timed out, or at once when an answer outgrows
    // maxAnswerBytes; the log says which.
    void succeed(QByteArray data, QByteArray attach);
    void failed(QByteArray attach);
    // Percentage of the request handed to the transport.
    void writeCommandProcessChanged(int percent);

protected:
    // False when a processing function is missing; such a command cannot run.
    bool hasProcessingFunctions() const;

private:
    QByteArray commandBytes;
    RequestFunction requestPreMod;
    CompleteFunction answerComplete;
    AnswerFunction answerPostMod;
    bool waitsForResult;
    qint64 timeoutMs;
    int tries;
    QByteArray attachment;
};
