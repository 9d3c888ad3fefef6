#pragma once

#include "acquisition/datasender.h"
#include "app/messagethrottle.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>

Q_DECLARE_LOGGING_CATEGORY(logDbDataSender)

// Writes the processed results of one acquisition to the external PostgreSQL
// database: registers the configured sensors in `sensorsinfo` when its thread
// starts, then appends one `sensorsdata` row per sensor and result vector,
// batching everything queued since the last write into one COPY. A batch is
// written so that its oldest result is in the database by the time it is
// `intervalMs` old.
//
// While the server is away (the connection broke or cannot be opened again)
// the rows are kept and written once it is back, up to a bound; rows dropped
// past the bound are counted and reported.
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
    // How much waits for the database at most: results queued for the writer
    // and rows kept while the server is away. Defaults suit a plant; a test
    // sets small ones before the thread starts.
    void setLimits(qint64 maxQueuedRows, qint64 maxHeldBytes);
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
    // Rows in COPY's text format, kept until the server has them.
    struct HeldRows
    {
        QByteArray data;
        qint64 rows = 0;
    };

    bool registerSensors(QSqlDatabase &db);
    void writeLoop(QSqlDatabase &db);
    // Under `mutex`: whether a turn is due now, else when to look again.
    bool turnDue(QDeadlineTimer *next) const;
    // Formats `batch` behind the rows already held, dropping the oldest past
    // the bound.
    void hold(const std::deque<SensorDefVector> &batch);
    // Writes every held row in one COPY; opens the connection first when it
    // is closed and `mayReconnect`.
    void writeHeld(QSqlDatabase &db, bool mayReconnect);
    bool ensureOpen(QSqlDatabase &db);
    // Counts rows dropped past a bound and reports them, throttled.
    void countDropped(qint64 rows);
    void reportDropped();
    void reportOwedCounts(bool all);

    const QString databaseName;
    const QString hostName;
    const QString userName;
    const QString password; // never logged or shown
    const int port;
    const QStringList names;
    const QStringList serials;
    const quint64 intervalMs;
    const quint64 senderSerial;

    // Guarded by `mutex`. A vector without a time is queued: the writer
    // takes the queue at once.
    bool untimedQueued = false;
    qint64 queuedRows = 0;
    qint64 droppedFromQueue = 0; // rows dropped by push() past the bound
    qint64 maxQueuedRows;
    qint64 maxHeldBytes;

    // Writer thread only, valid for one run(): the database id of sensor k,
    // -1 when its look-up failed (its values are not written).
    QVector<int> ids;
    bool extraElementsLogged = false;
    std::deque<HeldRows> held;
    qint64 heldBytes = 0;
    qint64 lastWriteMs = 0; // how long the last COPY took
    // Reconnection attempts wait for this while the server is away.
    QDeadlineTimer reconnectAt{0};
    qint64 droppedUnreported = 0;
    MessageThrottle failures;
};
