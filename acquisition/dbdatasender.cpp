#include "acquisition/dbdatasender.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <cmath>

Q_LOGGING_CATEGORY(logDbDataSender, "DbDataSender")

namespace {

const QString connectionName = QStringLiteral("monitoring");
const QString logSuffix = QStringLiteral(" [Database Sender]");

std::atomic<quint64> lastSerial{0};

// A null double: bound, it gives SQL NULL.
const QVariant nullNumber = QVariant(QVariant::Double);

// A number as the database gets it: not-finite values become NULL, which
// the server would otherwise reject with the whole statement.
QVariant number(double value)
{
    return std::isfinite(value) ? QVariant(value) : nullNumber;
}

QString insertStatement(int rows)
{
    QString text = QStringLiteral(
            "INSERT INTO sensorsdata (meastime, idsensor, wavelength, power, engvalue) VALUES ");
    text.reserve(text.size() + rows * 18);
    for (int row = 0; row < rows; ++row)
        text += row == 0 ? QStringLiteral("(?, ?, ?, ?, ?)") : QStringLiteral(", (?, ?, ?, ?, ?)");
    return text;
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
    bool dueNow = false;
    if (!values.isEmpty()) {
        if (values.first().measureTime.isValid()) {
            queue.push_back(values);
        } else {
            // Without a time the vector has no age to wait for: it is written
            // with the next wake, under the time it was queued.
            SensorDefVector stamped = values;
            stamped.first().measureTime = QDateTime::currentDateTime();
            queue.push_back(stamped);
            dueNow = true;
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
    if (dueNow || ageMs > static_cast<qint64>(intervalMs))
        wakeCondition.wakeAll();
}

void DbDataSender::stop()
{
    QMutexLocker locker(&mutex);
    stopRequested = true;
    wakeCondition.wakeAll();
}

void DbDataSender::log(const QString &message)
{
    emit logMessage(message);
}

void DbDataSender::run()
{
    if (names.isEmpty()) {
        log(QStringLiteral("Error: Sensor Names not installed.") + logSuffix);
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
            log(tr("Database connection error, driver message: ") + error.driverText()
                + QStringLiteral(", ") + tr("database message: ") + error.databaseText()
                + logSuffix);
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
        }
        if (!batch.empty() && ensureOpen(db))
            write(db, batch);
    }
}

bool DbDataSender::registerSensors(QSqlDatabase &db)
{
    QSqlQuery maxQuery(db);
    if (!maxQuery.exec(QStringLiteral("SELECT MAX(id) FROM sensorsinfo")) || !maxQuery.next()) {
        log(QStringLiteral("Error: ") + maxQuery.lastError().text() + logSuffix);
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
            log(text + logSuffix);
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
            log(QStringLiteral("Error: ") + insert.lastError().text() + logSuffix);
            return false;
        }
    }
    return true;
}

bool DbDataSender::ensureOpen(QSqlDatabase &db)
{
    if (db.isOpen())
        return true;
    log(QStringLiteral("Error: Connection with external database is lost"));
    qCCritical(logDbDataSender) << "Connection with external database is lost";
    if (!db.open()) {
        log(QStringLiteral("Error: External database reconnection is failed"));
        qCCritical(logDbDataSender) << "External database reconnection is failed";
        return false;
    }
    log(QStringLiteral("External database is reconnected successfully"));
    qCCritical(logDbDataSender) << "External database is reconnected successfully";
    return true;
}

void DbDataSender::write(QSqlDatabase &db, const std::deque<SensorDefVector> &batch)
{
    struct Row
    {
        QString time; // shared by the rows of one vector
        int id;
        const SensorDef *values;
    };
    QVector<Row> rows;
    for (const SensorDefVector &vector : batch) {
        // Every row of a vector carries the time of its first element; the
        // trailing blank is part of the text the database has always got.
        const QString time
                = vector.first().measureTime.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz "));
        if (vector.size() > names.size() && !extraElementsLogged) {
            extraElementsLogged = true;
            const QString text = QStringLiteral("Error: a result holds %1 values for %2 "
                                                "sensors; the extra values are not written")
                                         .arg(vector.size())
                                         .arg(names.size());
            qCWarning(logDbDataSender).noquote() << text;
            log(text + logSuffix);
        }
        const int count = std::min<int>(vector.size(), names.size());
        for (int k = 0; k < count; ++k) {
            if (ids.at(k) >= 0)
                rows.append({time, ids.at(k), &vector.at(k)});
        }
    }
    if (rows.isEmpty())
        return;

    // One transaction: the turn's rows land together or not at all.
    db.transaction();
    QSqlQuery query(db);
    int preparedRows = 0;
    for (int first = 0; first < rows.size(); first += rowsPerStatement) {
        const int count = std::min(rowsPerStatement, rows.size() - first);
        if (count != preparedRows) {
            query.prepare(insertStatement(count));
            preparedRows = count;
        }
        for (int r = 0; r < count; ++r) {
            const Row &row = rows.at(first + r);
            const SensorDef &values = *row.values;
            // A lost sensor carries the error value as its wavelength.
            const bool lost = values.wavelength == values.errorValue;
            query.bindValue(5 * r, row.time);
            query.bindValue(5 * r + 1, row.id);
            query.bindValue(5 * r + 2, number(values.wavelength));
            query.bindValue(5 * r + 3, number(values.power));
            query.bindValue(5 * r + 4, lost ? nullNumber : number(values.value));
        }
        if (!query.exec()) {
            log(QStringLiteral("Error: ") + query.lastError().text() + logSuffix);
            qCCritical(logDbDataSender) << "Error on external database query executing";
            db.rollback();
            return;
        }
    }
    if (!db.commit()) {
        log(QStringLiteral("Error: ") + db.lastError().text() + logSuffix);
        qCCritical(logDbDataSender) << "Error on external database query executing";
        return;
    }
    qCInfo(logDbDataSender) << "External database query has been executed successfully";
}
