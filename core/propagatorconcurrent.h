#pragma once

#include "core/propagator.h"

#include <QSemaphore>

// Joins modules of different threads. Deliveries run in the sender's thread
// holding the propagator's mutex and then the receivers' lockers, taken and
// released in the order the wiring added them; only the last hop into a
// receiver's slot in another thread is queued.
class ZO_CORE_EXPORT PropagatorStreamConcurrent : public PropagatorStream
{
    Q_OBJECT

public:
    explicit PropagatorStreamConcurrent(QObject *parent = nullptr);
    ~PropagatorStreamConcurrent() override;

    bool setChild(Propagator *p) override;

public slots:
    void send(const QByteArray &byteArray) override;
    void sendList(const QVariantList &list) override;

protected slots:
    void recvSend(const QByteArray &byteArray) override;
    // Locks only the lockers of extended modules.
    void recvSendList(const QVariantList &list) override;

private:
    enum LockScope { AllModules, ExtendedModules };
    template<typename Emit>
    void deliver(LockScope scope, Emit emitSignals);
};

// Lives in the kernel's propagator thread: a request is posted to it as an
// event, emitted from that thread to the serving module, and the requesting
// thread blocks on a semaphore until the server's answer releases it. One
// request at a time: the semaphores are its only synchronisation.
class ZO_CORE_EXPORT PropagatorFeedbackConcurrent : public PropagatorFeedback
{
    Q_OBJECT

public:
    // Event types of the four requests.
    enum RequestEvent { ReadEvent = 1001, ReadListEvent, WriteEvent, WriteListEvent };

    explicit PropagatorFeedbackConcurrent(QObject *parent = nullptr);
    ~PropagatorFeedbackConcurrent() override;

    // Block without time-out until the server answers.
    QByteArray read(qint64 maxSize) override;
    QVariantList readList(qint64 maxSize) override;
    // Post the request and return at once; false, posting nothing, while an
    // earlier answer is still uncollected.
    bool readLater(qint64 maxSize) override;
    bool readListLater(qint64 maxSize) override;
    qint64 write(const QByteArray &byteArray) override;
    qint64 writeList(const QVariantList &list) override;
    void readReturn(const QByteArray &byteArray) override;
    void readListReturn(const QVariantList &list) override;
    void writeReturn(qint64 written) override;
    void writeListReturn(qint64 written) override;
    bool waitForBytesWritten(int msecs) override;
    // Wait at most msecs (-1: without limit); *ok tells whether an answer came.
    QByteArray waitLaterRead(int msecs, bool *ok) override;
    QVariantList waitLaterReadList(int msecs, bool *ok) override;

    QSemaphore readSemaphore; // one unit per read answer not yet collected
    QSemaphore writeSemaphore; // one unit per write answer not yet collected

protected:
    bool event(QEvent *e) override;

private:
    void post(RequestEvent type);
    bool waitLater(int msecs, bool *ok);
};
