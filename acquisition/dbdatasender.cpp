#include "acquisition/dbdatasender.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <libpq-fe.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

Q_LOGGING_CATEGORY(logDbDataSender, "DbDataSender")

namespace {

const QString connectionName = QStringLiteral("monitoring");
const QString logSuffix = QStringLiteral(" [Database Sender]");

std::atomic<quint64> lastSerial{0};

// Results waiting for the writer, in rows (vectors x sensors). The writer
// takes the queue at every turn, also while the server is away, so it fills
// only while a write or a connection attempt blocks and results come faster
// than the server takes them: a million rows are 100 s of 1000 sensors at
// 10 Hz, at most 320 MB of records.
constexpr qint64 defaultMaxQueuedRows = 1000000;
// Rows kept in COPY's text format while the server is away, about 60 bytes a
// row: 64 MB hold a million rows, 100 s of 1000 sensors at 10 Hz or more than
// a day of 10 sensors at 1 Hz.
constexpr qint64 defaultMaxHeldBytes = qint64(64) << 20;
// While the server is away the writer tries to reconnect once a second: a
// refused attempt costs the server nothing, and a restarted server gets the
// kept rows within a second.
constexpr int reconnectIntervalMs = 1000;
// Without it libpq waits for an unreachable host as long as TCP does,
// minutes, and a stop would wait as long.
constexpr int connectTimeoutSeconds = 5;
// The failures of one outage: the first is reported at once, the repeats in
// one line a minute with their count.
constexpr qint64 failureReportIntervalMs = 60000;
// A write starts this much before its oldest result is one interval old, on
// top of twice the last write's time: room for the writer to wake up.
constexpr qint64 wakeSlackMs = 10;

// Shortest text that reads back as the same number; not-finite values
// become NULL, which the server would otherwise reject with the whole turn.
template<typename Number>
void appendShortestNumber(QByteArray &out, Number value)
{
    if constexpr (std::is_floating_point_v<Number>) {
        if (!std::isfinite(value)) {
            out += "\\N";
            return;
        }
    }
    char text[32];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    out.append(text, int(end.ptr - text));
}

PGconn *connectionOf(QSqlDatabase &db)
{
    const QVariant handle = db.driver()->handle();
    if (qstrcmp(handle.typeName(), "PGconn*") != 0)
        return nullptr;
    return *static_cast<PGconn *const *>(handle.constData());
}

// One COPY of `data` into sensorsdata on the connection's own libpq handle:
// one statement, so the rows land together or not at all. Returns the
// server's error text, empty on success.
QString copyRows(PGconn *connection, const QByteArray &data)
{

    const auto lastError
            = [connection] { return QString::fromUtf8(PQerrorMessage(connection)).trimmed(); };
    PGresult *result = PQexec(connection,
                              "COPY sensorsdata (meastime, idsensor, wavelength, power, engvalue) "
                              "FROM STDIN");
    const bool copying = PQresultStatus(result) == PGRES_COPY_IN;
    QString error = copying ? QString() : lastError();
    PQclear(result);
    if (!copying)
        return error;

    constexpr int pieceBytes = 1 << 20;
    for (int offset = 0; offset < data.size() && error.isEmpty(); offset += pieceBytes) {
        const int bytes = std::min(pieceBytes, data.size() - offset);
        if (PQputCopyData(connection, data.constData() + offset, bytes) != 1)
            error = lastError();
    }
    if (PQputCopyEnd(connection, error.isEmpty() ? nullptr : "sending failed") != 1
        && error.isEmpty())
        error = lastError();
    while ((result = PQgetResult(connection))) {
        if (PQresultStatus(result) != PGRES_COMMAND_OK && error.isEmpty())
            error = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
        PQclear(result);
    }
    return error;
}

} // namespace

DbDataSender::DbDataSender(const QString &databaseName, const QString &hostName, int port,
                           const QString &userName, const QString &password,
                           const QStringList &sensorNames, const QStringList &serialNumbers,
                           quint64 intervalMs, QObject *parent)
    : DataSender(parent)
    , databaseName(databaseName)
    , hostName(hostName)
    , userName(userName)
    , password(password)
    , port(port)
    , names(sensorNames)
    , serials(serialNumbers)
    , intervalMs(intervalMs)
    , senderSerial(++lastSerial)
    , maxQueuedRows(defaultMaxQueuedRows)
    , maxHeldBytes(defaultMaxHeldBytes)
    , failures(failureReportIntervalMs)
{ }

void DbDataSender::setLimits(qint64 queuedRows, qint64 heldBytes)
{
    QMutexLocker locker(&mutex);
    maxQueuedRows = std::max<qint64>(1, queuedRows);
    maxHeldBytes = std::max<qint64>(1, heldBytes);
}

DbDataSender::~DbDataSender()
{
    stop();
    wait();
}

void DbDataSender::push(const SensorDefVector &values)
{
    QMutexLocker locker(&mutex);
    const bool wasEmpty = queue.empty();
    if (!values.isEmpty()) {
        if (values.first().measureTime.isValid()) {
            queue.push_back(values);
        } else {
            // Without a time the vector has no age to wait for: it is written
            // with the next turn, under the time it was queued.
            SensorDefVector stamped = values;
            stamped.first().measureTime = QDateTime::currentDateTime();
            queue.push_back(stamped);
            untimedQueued = true;
        }
        queuedRows += values.size();
        // The writer is stuck in a write or a connection attempt: the oldest
        // results give way, counted.
        while (queuedRows > maxQueuedRows && queue.size() > 1) {
            queuedRows -= queue.front().size();
            droppedFromQueue += queue.front().size();
            queue.pop_front();
        }
    }
    stopRequested = false;
    if (!isRunning()) {
        start();
        return;
    }
    if (queue.empty())
        return;
    // The writer times its own turns from the oldest result; it needs a wake
    // only when that one is new, or already due.
    const qint64 ageMs = queue.front().first().measureTime.msecsTo(QDateTime::currentDateTime());
    if (wasEmpty || untimedQueued || ageMs > static_cast<qint64>(intervalMs))
        wakeCondition.wakeAll();
}

void DbDataSender::stop()
{
    QMutexLocker locker(&mutex);
    stopRequested = true;
    wakeCondition.wakeAll();
}

void DbDataSender::run()
{
    if (names.isEmpty()) {
        emit logMessage(QStringLiteral("Error: Sensor Names not installed.") + logSuffix);
        return;
    }
    ids.fill(-1, names.size());
    extraElementsLogged = false;

    bool aborted = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
        db.setDatabaseName(databaseName);
        db.setHostName(hostName);
        db.setPort(port);
        db.setUserName(userName);
        db.setPassword(password);
        db.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(connectTimeoutSeconds));
        if (!db.open()) {
            const QSqlError error = db.lastError();
            const QString text = tr("Database connection error, driver message: ")
                    + error.driverText() + QStringLiteral(", ") + tr("database message: ")
                    + error.databaseText();
            emit logMessage(text + logSuffix);
            aborted = true;
        } else if (registerSensors(db)) {
            writeLoop(db);
        }
        db.close();
    }
    // Closed and removed in the thread that made it: no idle server
    // connection outlives the writer, and the next sender registers anew.
    QSqlDatabase::removeDatabase(connectionName);
    if (aborted)
        emit dbConnectionAborted(senderSerial);
}

void DbDataSender::writeLoop(QSqlDatabase &db)
{
    held.clear();
    heldBytes = 0;
    for (;;) {
        std::deque<SensorDefVector> batch;
        bool stopping = false;
        qint64 dropped = 0;
        {
            QMutexLocker locker(&mutex);
            // Flag test and wait under one hold, so no stop is missed; a stop
            // found here still writes what is queued, turn by turn, until the
            // queue is empty.
            if (stopRequested && queue.empty())
                break;
            QDeadlineTimer next;
            while (!stopRequested && !turnDue(&next))
                wakeCondition.wait(&mutex, next);
            stopping = stopRequested;
            batch.swap(queue);
            queuedRows = 0;
            untimedQueued = false;
            dropped = std::exchange(droppedFromQueue, 0);
        }
        countDropped(dropped);
        hold(batch);
        // A stop writes once, after the last turn.
        if (!held.empty() && !stopping)
            writeHeld(db, reconnectAt.hasExpired());
        reportOwedCounts(false);
    }
    if (!held.empty())
        writeHeld(db, true);
    qint64 lost = 0;
    for (const HeldRows &rows : held)
        lost += rows.rows;
    if (lost > 0) {
        const QString text = QStringLiteral("Error: %1 rows kept for the external database "
                                            "could not be written before the sender stopped")
                                     .arg(lost);
        qCCritical(logDbDataSender).noquote() << text;
        emit logMessage(text + logSuffix);
    }
    held.clear();
    heldBytes = 0;
    reportOwedCounts(true);
}

bool DbDataSender::turnDue(QDeadlineTimer *next) const
{
    // Looked at again at least once an interval, so a result dated in the
    // future or a clock that jumped cannot keep the writer asleep for long.
    *next = QDeadlineTimer(qint64(std::max<quint64>(intervalMs, 1)));
    if (!held.empty()) {
        if (reconnectAt.hasExpired())
            return true;
        *next = std::min(*next, reconnectAt);
    }
    if (queue.empty())
        return false;
    if (untimedQueued)
        return true;
    const qint64 allowanceMs
            = std::min<qint64>(qint64(intervalMs / 2), 2 * lastWriteMs + wakeSlackMs);
    const qint64 dueInMs = qint64(intervalMs) - allowanceMs
            - queue.front().first().measureTime.msecsTo(QDateTime::currentDateTime());
    if (dueInMs <= 0)
        return true;
    *next = std::min(*next, QDeadlineTimer(dueInMs));
    return false;
}

bool DbDataSender::registerSensors(QSqlDatabase &db)
{
    QSqlQuery maxQuery(db);
    if (!maxQuery.exec(QStringLiteral("SELECT MAX(id) FROM sensorsinfo")) || !maxQuery.next()) {
        emit logMessage(QStringLiteral("Error: ") + maxQuery.lastError().text() + logSuffix);
        return false;
    }
    int nextId = maxQuery.value(0).toInt() + 1; // NULL of an empty table counts as 0
    const QString session = QDateTime::currentDateTime().toString(Qt::ISODate);

    QSqlQuery lookUp(db);
    lookUp.prepare(QStringLiteral("SELECT id FROM sensorsinfo WHERE name = ? AND serialnum = ?"));
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral(
            "INSERT INTO sensorsinfo (session, id, name, serialnum) VALUES (?, ?, ?, ?)"));
    for (int k = 0; k < names.size(); ++k) {
        // A missing serial number is the empty text, not NULL, which no
        // look-up would ever match.
        QString serial = serials.value(k);
        if (serial.isNull())
            serial = QStringLiteral("");
        lookUp.bindValue(0, names.at(k));
        lookUp.bindValue(1, serial);
        if (!lookUp.exec()) {
            const QString text = QStringLiteral("Error: sensor \"%1\" (%2) could not be looked "
                                                "up, its values are not written: %3")
                                         .arg(names.at(k), serial, lookUp.lastError().text());
            qCWarning(logDbDataSender).noquote() << text;
            emit logMessage(text + logSuffix);
            continue;
        }
        if (lookUp.next()) {
            ids[k] = lookUp.value(0).toInt();
            continue;
        }
        ids[k] = nextId++;
        insert.bindValue(0, session);
        insert.bindValue(1, ids.at(k));
        insert.bindValue(2, names.at(k));
        insert.bindValue(3, serial);
        if (!insert.exec()) {
            emit logMessage(QStringLiteral("Error: ") + insert.lastError().text() + logSuffix);
            return false;
        }
    }
    return true;
}

bool DbDataSender::ensureOpen(QSqlDatabase &db)
{
    if (db.isOpen())
        return true;
    const auto report = [this](const QString &text) {
        const QString line = failures.line(text);
        if (line.isEmpty())
            return;
        emit logMessage(line);
        qCCritical(logDbDataSender).noquote() << line;
    };
    report(QStringLiteral("Error: Connection with external database is lost"));
    if (!db.open()) {
        report(QStringLiteral("Error: External database reconnection is failed"));
        reconnectAt.setRemainingTime(reconnectIntervalMs);
        return false;
    }
    // The repeats of this outage are told; the next one is reported at once.
    reportOwedCounts(true);
    failures = MessageThrottle(failureReportIntervalMs);
    emit logMessage(QStringLiteral("External database is reconnected successfully"));
    qCCritical(logDbDataSender) << "External database is reconnected successfully";
    return true;
}

void DbDataSender::countDropped(qint64 rows)
{
    droppedUnreported += rows;
    if (droppedUnreported > 0 && failures.allow(QStringLiteral("dropped rows")))
        reportDropped();
}

void DbDataSender::reportDropped()
{
    const QString text = QStringLiteral("Error: %1 rows for the external database were dropped: "
                                        "more were waiting than can be kept")
                                 .arg(std::exchange(droppedUnreported, 0));
    qCCritical(logDbDataSender).noquote() << text;
    emit logMessage(text + logSuffix);
}

void DbDataSender::reportOwedCounts(bool all)
{
    if (failures.owesCounts()) {
        for (const MessageThrottle::Tail &tail : all ? failures.takeAll() : failures.takeDue()) {
            qCCritical(logDbDataSender).noquote() << tail.line;
            emit logMessage(tail.line);
        }
    }
    if (droppedUnreported > 0 && (all || failures.allow(QStringLiteral("dropped rows"))))
        reportDropped();
}

void DbDataSender::hold(const std::deque<SensorDefVector> &batch)
{
    // The rows in COPY's text format: tab between columns, \N for NULL. The
    // statement is fixed and the values travel as data, never as SQL.
    HeldRows rows;
    rows.data.reserve(int(std::min<size_t>(batch.size() * size_t(names.size()) * 72, 1 << 30)));
    for (const SensorDefVector &vector : batch) {
        // Every row of a vector carries the time of its first element; the
        // trailing blank is part of the text the database has always got.
        const QByteArray time
                = vector.first()
                          .measureTime.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz "))
                          .toLatin1();
        if (vector.size() > names.size() && !extraElementsLogged) {
            extraElementsLogged = true;
            const QString text = QStringLiteral("Error: a result holds %1 values for %2 "
                                                "sensors; the extra values are not written")
                                         .arg(vector.size())
                                         .arg(names.size());
            qCWarning(logDbDataSender).noquote() << text;
            emit logMessage(text + logSuffix);
        }
        const int count = std::min<int>(vector.size(), names.size());
        for (int k = 0; k < count; ++k) {
            if (ids.at(k) < 0)
                continue;
            const SensorDef &values = vector.at(k);
            // A lost sensor carries the error value as its wavelength.
            const bool lost = values.wavelength == values.errorValue;
            QByteArray &data = rows.data;
            data += time;
            data += '\t';
            appendShortestNumber(data, ids.at(k));
            data += '\t';
            appendShortestNumber(data, values.wavelength);
            data += '\t';
            appendShortestNumber(data, values.power);
            data += '\t';
            if (lost)
                data += "\\N";
            else
                appendShortestNumber(data, values.value);
            data += '\n';
            ++rows.rows;
        }
    }
    if (rows.rows == 0)
        return;
    heldBytes += rows.data.size();
    held.push_back(std::move(rows));
    qint64 dropped = 0;
    while (heldBytes > maxHeldBytes && held.size() > 1) {
        heldBytes -= held.front().data.size();
        dropped += held.front().rows;
        held.pop_front();
    }
    countDropped(dropped);
}

void DbDataSender::writeHeld(QSqlDatabase &db, bool mayReconnect)
{
    if (!db.isOpen() && !mayReconnect)
        return;
    if (!ensureOpen(db))
        return;
    PGconn *connection = connectionOf(db);
    QString error;
    QElapsedTimer timer;
    timer.start();
    if (!connection) {
        error = QStringLiteral("the connection has no PostgreSQL handle");
    } else if (held.size() == 1) {
        error = copyRows(connection, held.front().data);
    } else {
        QByteArray data;
        data.reserve(int(std::min<qint64>(heldBytes, std::numeric_limits<int>::max())));
        for (const HeldRows &rows : held)
            data += rows.data;
        error = copyRows(connection, data);
    }
    lastWriteMs = timer.elapsed();

    if (error.isEmpty()) {
        held.clear();
        heldBytes = 0;
        qCInfo(logDbDataSender) << "External database query has been executed successfully";
        return;
    }
    if (connection && PQstatus(connection) == CONNECTION_BAD) {
        // The server went away: the rows stay and the writer reconnects at
        // once, then once a second.
        qCWarning(logDbDataSender).noquote() << "Write failed, the rows are kept:" << error;
        db.close();
        reconnectAt.setRemainingTime(0);
        return;
    }
    // The server refused the rows themselves: sending them again would fail
    // again.
    held.clear();
    heldBytes = 0;
    emit logMessage(QStringLiteral("Error: ") + error + logSuffix);
    qCCritical(logDbDataSender) << "Error on external database query executing";
}
