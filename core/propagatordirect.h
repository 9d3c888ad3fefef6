#pragma once

#include "core/propagator.h"

// Joins modules of one thread: every delivery is a synchronous emission in
// the caller's thread, holding only the propagator's mutex.
class ZO_CORE_EXPORT PropagatorStreamDirect : public PropagatorStream
{
    Q_OBJECT

public:
    explicit PropagatorStreamDirect(QObject *parent = nullptr);
    ~PropagatorStreamDirect() override;

    // Chains p once: it then hears what send and sendList deliver, after
    // this propagator's own receivers. True when both connections hold.
    bool setChild(Propagator *p) override;

signals:
    void childSend(QByteArray byteArray);
    void childSendList(QVariantList list);

public slots:
    void send(const QByteArray &byteArray) override;
    void sendList(const QVariantList &list) override;

protected slots:
    // Reach this propagator's receivers only, never the child.
    void recvSend(const QByteArray &byteArray) override;
    void recvSendList(const QVariantList &list) override;
};

// The serving module's slot runs inside the request's emission and stores
// its answer before the request returns.
class ZO_CORE_EXPORT PropagatorFeedbackDirect : public PropagatorFeedback
{
    Q_OBJECT

public:
    explicit PropagatorFeedbackDirect(QObject *parent = nullptr);
    ~PropagatorFeedbackDirect() override;

    QByteArray read(qint64 maxSize) override;
    QVariantList readList(qint64 maxSize) override;
    // Only record the request; the following waitLaterRead(List) asks.
    bool readLater(qint64 maxSize) override;
    bool readListLater(qint64 maxSize) override;
    // -1 when no server answers.
    qint64 write(const QByteArray &byteArray) override;
    qint64 writeList(const QVariantList &list) override;
    void readReturn(const QByteArray &byteArray) override;
    void readListReturn(const QVariantList &list) override;
    void writeReturn(qint64 written) override;
    void writeListReturn(qint64 written) override;
    bool waitForBytesWritten(int msecs) override;
    // msecs is ignored: the answer comes within the emission.
    QByteArray waitLaterRead(int msecs, bool *ok) override;
    QVariantList waitLaterReadList(int msecs, bool *ok) override;
};
