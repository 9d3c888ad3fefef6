#pragma once

#include "acquisition/datasender.h"

#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>

Q_DECLARE_LOGGING_CATEGORY(logDbDataSender)

// Writes the processed results of one acquisition to the external PostgreSQL
// database: registers the configured sensors in `sensorsinfo` when its thread
// starts, then appends one `sensorsdata` row per sensor and result vector,
// batching everything queued since the last write into one COPY.
//
// The object lives in the owner's (GUI) thread: the constructor, push(),
// stop() and the destructor run there; the database connection exists only
// in the writer thread (run()). Signals from the writer reach the owner
// queued.
class DbDataSender : public DataSender
{
    Q_OBJECT

public:
    // `sensorNames` and `serialNumbers` are in configuration order: element k
    // of every pushed vector is sensor k. `intervalMs` is how old the oldest
    // queued result must be before a push wakes the writer. The thread is not
    // started here.
    DbDataSender(const QString &databaseName, const QString &hostName, int port,
                 const QString &userName, const QString &password, const QStringList &sensorNames,
                 const QStringList &serialNumbers, quint64 intervalMs, QObject *parent = nullptr);
    // Stops the writer, lets it write what is queued and waits for it.
    ~DbDataSender() override;

    // Unique within the process; dbConnectionAborted() carries it, so an
    // owner can tell a report of the sender it holds from one of a sender it
    // already replaced.
    quint64 serial() const { return senderSerial; }
    const QStringList &sensorNames() const { return names; }
    const QStringList &serialNumbers() const { return serials; }

public slots:
    // Owner's thread. Queues `values` (an empty vector is dropped), starts the
    // writer when it is not running and wakes it once the oldest queued
    // result is due.
    void push(const SensorDefVector &values) override;
    // Owner's thread. The writer writes what is queued and ends; returns at
    // once.
    void stop() override;

signals:
    // The connection could not be opened when the writer started; the writer
    // has ended.
    void dbConnectionAborted(quint64 serial);

protected:
    void run() override;

private:
    bool registerSensors(QSqlDatabase &db);
    void writeLoop(QSqlDatabase &db);
    void write(QSqlDatabase &db, const std::deque<SensorDefVector> &batch);
    bool ensureOpen(QSqlDatabase &db);

    const QString databaseName;
    const QString hostName;
    const QString userName;
    const QString password; // never logged or shown
    const int port;
    const QStringList names;
    const QStringList serials;
    const quint64 intervalMs;
    const quint64 senderSerial;

    // A vector without a time is queued: every push wakes the writer until it
    // has taken the queue. Guarded by `mutex`.
    bool untimedQueued = false;

    // Writer thread only, valid for one run(): the database id of sensor k,
    // -1 when its look-up failed (its values are not written).
    QVector<int> ids;
    bool extraElementsLogged = false;
};
