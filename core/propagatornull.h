#pragma once

#include "core/propagator.h"

// The stand-by stream propagator a name table hands out for a name with no
// channel: every send vanishes.
class ZO_CORE_EXPORT PropagatorStreamNull : public PropagatorStream
{
    Q_OBJECT

public:
    explicit PropagatorStreamNull(QObject *parent = nullptr);
    ~PropagatorStreamNull() override;

    bool setChild(Propagator *p) override;

public slots:
    void send(const QByteArray &byteArray) override;
    void sendList(const QVariantList &list) override;

protected slots:
    void recvSend(const QByteArray &byteArray) override;
    void recvSendList(const QVariantList &list) override;
};

// The stand-by feedback propagator: answers every request at once with
// empty data, false or -1, drops answers, never emits and never changes its
// fields, so it is safe from any thread.
class ZO_CORE_EXPORT PropagatorFeedbackNull : public PropagatorFeedback
{
    Q_OBJECT

public:
    explicit PropagatorFeedbackNull(QObject *parent = nullptr);
    ~PropagatorFeedbackNull() override;

    QByteArray read(qint64 maxSize) override;
    QVariantList readList(qint64 maxSize) override;
    bool readLater(qint64 maxSize) override;
    bool readListLater(qint64 maxSize) override;
    qint64 write(const QByteArray &byteArray) override;
    qint64 writeList(const QVariantList &list) override;
    void readReturn(const QByteArray &byteArray) override;
    void readListReturn(const QVariantList &list) override;
    void writeReturn(qint64 written) override;
    void writeListReturn(qint64 written) override;
    bool waitForBytesWritten(int msecs) override;
    // Leave the caller's flag as it was.
    QByteArray waitLaterRead(int msecs, bool *ok) override;
    QVariantList waitLaterReadList(int msecs, bool *ok) override;
};
