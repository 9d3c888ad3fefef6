#pragma once

#include "core/coreglobal.h"
#include "core/zodataarray.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QVariantList>

class ModLocker;

// The channel through which two wired modules exchange data. The kernel
// creates the working variants, fills their lockers and installs them into
// the modules' name tables; it never deletes them.
class ZO_CORE_EXPORT Propagator : public QObject
{
    Q_OBJECT

public:
    enum PropagatorType { Direct = 0, Concurrent = 1, Null = 2 };

    Propagator(PropagatorType type, QObject *parent = nullptr);
    ~Propagator() override;

    // Chains a child that hears what this propagator sends; only a direct
    // stream propagator accepts one.
    virtual bool setChild(Propagator *p) = 0;

    const PropagatorType type;
    Propagator *child = nullptr; // not owned; set at most once
    QMutex mutex; // serialises the sends through one stream propagator
    // Lockers of the receiving modules in the order the wiring added them;
    // owned by their modules.
    QList<ModLocker *> lockers;
};

// One-way data: the sender calls send/sendList, receivers hear trySend and
// trySendList.
class ZO_CORE_EXPORT PropagatorStream : public Propagator
{
    Q_OBJECT

public:
    PropagatorStream(PropagatorType type, QObject *parent = nullptr);
    ~PropagatorStream() override;

signals:
    void trySend(QByteArray byteArray);
    void trySendList(QVariantList list);
    void streamSendList(QVariantList list);

public slots:
    virtual void send(const QByteArray &byteArray) = 0;
    virtual void sendList(const QVariantList &list) = 0;
    // Whole arrays travel as their list form through sendList.
    void sendArray(const ZoDataArray &array);
    void sendList(const ZoDataArray &array);

protected slots:
    // Deliveries that arrive from another propagator the wiring joined to
    // this one.
    virtual void recvSend(const QByteArray &byteArray) = 0;
    virtual void recvSendList(const QVariantList &list) = 0;
};

// Request and answer: the client reads or writes, the serving module hears
// tryRead/tryReadList/tryWrite/tryWriteList and answers exactly once on the
// same propagator.
class ZO_CORE_EXPORT PropagatorFeedback : public Propagator
{
    Q_OBJECT

public:
    PropagatorFeedback(PropagatorType type, QObject *parent = nullptr);
    // Copies the request fields only (not child, lockers or semaphores).
    PropagatorFeedback(PropagatorType type, const PropagatorFeedback &other,
                       QObject *parent = nullptr);
    ~PropagatorFeedback() override;

    bool setChild(Propagator *p) override;

    virtual QByteArray read(qint64 maxSize) = 0;
    virtual QVariantList readList(qint64 maxSize) = 0;
    virtual bool readLater(qint64 maxSize) = 0;
    virtual bool readListLater(qint64 maxSize) = 0;
    virtual qint64 write(const QByteArray &byteArray) = 0;
    virtual qint64 writeList(const QVariantList &list) = 0;
    virtual void readReturn(const QByteArray &byteArray) = 0;
    virtual void readListReturn(const QVariantList &list) = 0;
    virtual void writeReturn(qint64 written) = 0;
    virtual void writeListReturn(qint64 written) = 0;
    virtual bool waitForBytesWritten(int msecs) = 0;
    virtual QByteArray waitLaterRead(int msecs, bool *ok) = 0;
    virtual QVariantList waitLaterReadList(int msecs, bool *ok) = 0;

    // Array forms over the list operations above: the conversion runs in the
    // calling thread, the locking and blocking are the list operation's.
    ZoDataArray readArray(qint64 maxSize);
    ZoDataArray waitLaterReadArray(int msecs, bool *ok);
    qint64 writeArray(const ZoDataArray &array);
    void readArrayReturn(const ZoDataArray &array);

    // The count asked for by the last read, or the result of the last
    // write; -1 until a request or an answer sets it.
    qint64 size = -1;
    QByteArray data; // byte answer of a read, or the bytes handed to a write
    QVariantList dataList; // list answer of a list read, or the list of a list write

signals:
    void tryRead(qint64 maxSize);
    void tryReadList(qint64 maxSize);
    void tryWrite(QByteArray byteArray);
    void tryWriteList(QVariantList list);
};
