#include "acquisition/dbdatasender.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <libpq-fe.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <type_traits>

Q_LOGGING_CATEGORY(logDbDataSender, "DbDataSender")

namespace {

const QString connectionName = QStringLiteral("monitoring");
const QString logSuffix = QStringLiteral(" [Database Sender]");

std::atomic<quint64> lastSerial{0};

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

// One COPY of `data` into sensorsdata on the connection's own libpq handle:
// one statement, so the rows land together or not at all. Returns the
// server's error text, empty on success.
QString copyRows(QSqlDatabase &db, const QByteArray &data)
{
    const QVariant handle = db.driver()->handle();
    if (qstrcmp(handle.typeName(), "PGconn*") != 0)
        return QStringLiteral("the connection has no PostgreSQL handle");
    PGconn *connection = *static_cast<PGconn *const *>(handle.constData());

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
{ }

DbDataSender::~DbDataSender()
{
    stop();
    wait();
}

void DbDataSender::push(const SensorDefVector &values)
{
    QMutexLocker locker(&mutex);
    if (!values.isEmpty()) {
        if (values.first().measureTime.isValid()) {
            queue.push_back(values);
        } else {
            // Without a time the vector has no age to wait for: it is written
            // with the next wake, under the time it was queued.
            SensorDefVector stamped = values;
            stamped.first().measureTime = QDateTime::currentDateTime();
            queue.push_back(stamped);
            untimedQueued = true;
        }
    }
    stopRequested = false;
    if (!isRunning()) {
        start();
        return;
    }
    if (queue.empty())
        return;
    const qint64 ageMs = queue.front().first().measureTime.msecsTo(QDateTime::currentDateTime());
    if (untimedQueued || ageMs > static_cast<qint64>(intervalMs))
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
    for (;;) {
        std::deque<SensorDefVector> batch;
        {
            QMutexLocker locker(&mutex);
            // Flag test and wait under one hold, so no stop is missed; a stop
            // found here still writes what is queued, turn by turn, until the
            // queue is empty.
            if (stopRequested && queue.empty())
                return;
            if (!stopRequested)
                wakeCondition.wait(&mutex);
            batch.swap(queue);
            untimedQueued = false;
        }
        if (!batch.empty() && ensureOpen(db))
            write(db, batch);
    }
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
    emit logMessage(QStringLiteral("Error: Connection with external database is lost"));
    qCCritical(logDbDataSender) << "Connection with external database is lost";
    if (!db.open()) {
        emit logMessage(QStringLiteral("Error: External database reconnection is failed"));
        qCCritical(logDbDataSender) << "External database reconnection is failed";
        return false;
    }
    emit logMessage(QStringLiteral("External database is reconnected successfully"));
    qCCritical(logDbDataSender) << "External database is reconnected successfully";
    return true;
}

void DbDataSender::write(QSqlDatabase &db, const std::deque<SensorDefVector> &batch)
{
    // The rows in COPY's text format: tab between columns, \N for NULL. The
    // statement is fixed and the values travel as data, never as SQL.
    QByteArray data;
    data.reserve(int(std::min<size_t>(batch.size() * size_t(names.size()) * 72, 1 << 30)));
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
        }
    }
    if (data.isEmpty())
        return;

    const QString error = copyRows(db, data);
    if (!error.isEmpty()) {
        emit logMessage(QStringLiteral("Error: ") + error + logSuffix);
        qCCritical(logDbDataSender) << "Error on external database query executing";
        return;
    }
    qCInfo(logDbDataSender) << "External database query has been executed successfully";
}
