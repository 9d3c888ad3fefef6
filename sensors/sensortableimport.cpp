/*
 * Turns a sensor-table reply into rows of the sensors table for one version. run() checks the
 * reply's size, maps channel numbers 0-7 to the version's channel ids, and decodes every non-empty
 * record into a Row of stored texts. Only then does it open the transaction that holds the
 * optional DELETE, the optional duplicate lookups and the inserts. Any database failure rolls the
 * whole transaction back, so the caller sees either every row or none.
 */
#include "sensortableimport.h"

#include "sensortableformat.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QVector>

#include <array>
#include <cmath>

namespace {

// One window of the reply as it is stored.
struct Row
{
    int channelId = 0;
    QString bottom;
    QString top;
    QString window;
};

// `intchannels.idchannel` per channel number 0-7 of the version's device; 0
// where it has none.
bool resolveChannels(QSqlDatabase &db, int version,
                     std::array<int, SensorTableFormat::channels> *ids, QString *errorText)
{
    // Channels that the query does not return stay 0, and their records are counted as unplaced.
    ids->fill(0);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    const bool ok = query.prepare(QStringLiteral(
            "SELECT ich.number, ich.idchannel FROM intchannels AS ich INNER JOIN devices AS dev "
            "ON ich.fk_device = dev.iddevice WHERE dev.fk_version = ? ORDER BY ich.idchannel"));
    query.addBindValue(version);
    if (!ok || !query.exec()) {
        *errorText = query.lastError().text();
        return false;
    }
    while (query.next()) {
        const int number = query.value(0).toInt();
        if (number >= 0 && number < SensorTableFormat::channels && (*ids)[number] == 0)
            (*ids)[number] = query.value(1).toInt();
    }
    return true;
}

bool exec(QSqlQuery &query, QString *errorText)
{
    if (query.exec())
        return true;
    *errorText = query.lastError().text();
    return false;
}

} // namespace

QString SensorTableImport::storedText(double value)
{
    return QString::number(value, 'g', 6);
}

SensorTableImport::Result SensorTableImport::run(QSqlDatabase db, int version,
                                                 const QByteArray &reply, Mode mode)
{
    using namespace SensorTableFormat;
    Result result;
    // A longer reply is accepted; bytes past replyBytes are never read.
    if (reply.size() < replyBytes) {
        result.errorText = QStringLiteral("short reply");
        return result;
    }
    std::array<int, channels> channelIds;
    if (!resolveChannels(db, version, &channelIds, &result.errorText))
        return result;

    QVector<Row> rows;
    rows.reserve(channels * recordsPerBlock);
    for (int c = 0; c < channels; ++c) {
        const char *block = reply.constData() + replyHeaderBytes + c * blockBytes;
        for (int slot = 0; slot < recordsPerBlock; ++slot) {
            const Record record = readRecord(block, slot);
            // A centre of exactly 0 is an empty slot; it counts neither as added nor as unplaced.
            if (record.centre == 0.0)
                continue;
            // Records on an unresolved channel or with NaN or infinite values are counted and
            // dropped, and never reach the database.
            if (channelIds[c] == 0 || !std::isfinite(record.centre) || !std::isfinite(record.left)
                || !std::isfinite(record.right)) {
                ++result.unplaced;
                continue;
            }
            const double left = std::fabs(double(record.left));
            // Example: centre 1550.0, left -0.5, right 0.5 store bottom "1549.5", top "1550.5" and
            // window "1". A centre of 1550.123456 would store as "1550.12" under the 6-digit rule.
            rows.append({channelIds[c], storedText(record.centre - left),
                         storedText(record.centre + std::fabs(double(record.right))),
                         // The right offset as it is, not its absolute value.
                         storedText(double(record.right) + left)});
        }
    }

    // A reply of nothing but damaged records is no sensor table: with the
    // delete option it would leave the version without sensors. (A reply of
    // empty slots only is the device's empty table and is taken.)
    if (rows.isEmpty() && result.unplaced > 0) {
        result.nothingUsable = true;
        return result;
    }
    // From here the DELETE and every insert belong to one transaction, so the rollback below
    // restores the deleted sensors too.
    if (!db.transaction()) {
        result.errorText = db.lastError().text();
        return result;
    }
    bool ok = true;
    if (mode == Mode::Replace) {
        QSqlQuery erase(db);
        ok = erase.prepare(QStringLiteral("DELETE FROM sensors WHERE fk_version = ?"));
        erase.addBindValue(version);
        ok = ok && exec(erase, &result.errorText);
    }
    // Texts bound to REAL columns are stored, and compared, as SQLite reads
    // the decimal text.
    QSqlQuery insert(db);
    ok = ok
            && insert.prepare(QStringLiteral(
                    "INSERT INTO sensors (name, bottom, top, fk_version, fk_intchannel, "
                    "wl_window) VALUES ('Unknown', ?, ?, ?, ?, ?)"));
    QSqlQuery duplicate(db);
    duplicate.setForwardOnly(true);
    // The lookup is prepared only for SkipDuplicates. In the other modes it stays unprepared and
    // is never run.
    if (ok && mode == Mode::SkipDuplicates)
        ok = duplicate.prepare(QStringLiteral(
                "SELECT idsensor FROM sensors WHERE fk_version = ? AND bottom = ? AND top = ? "
                "AND fk_intchannel = ? LIMIT 1"));
    // When a prepare fails without setting a text, the text comes from the insert or, if that has
    // no error, from the lookup.
    if (!ok && result.errorText.isEmpty())
        result.errorText = insert.lastError().isValid() ? insert.lastError().text()
                                                        : duplicate.lastError().text();
    for (int i = 0; ok && i < rows.size(); ++i) {
        const Row &row = rows.at(i);
        // The lookup binds the same texts the insert would store, so it matches a row written by
        // an earlier import of the same record.
        if (mode == Mode::SkipDuplicates) {
            duplicate.addBindValue(version);
            duplicate.addBindValue(row.bottom);
            duplicate.addBindValue(row.top);
            duplicate.addBindValue(row.channelId);
            ok = exec(duplicate, &result.errorText);
            const bool stored = ok && duplicate.next();
            // Releases the lookup's result set before the query is run again for the next row.
            duplicate.finish();
            if (!ok || stored)
                continue;
        }
        insert.addBindValue(row.bottom);
        insert.addBindValue(row.top);
        insert.addBindValue(version);
        insert.addBindValue(row.channelId);
        insert.addBindValue(row.window);
        ok = exec(insert, &result.errorText);
        if (ok)
            ++result.added;
    }
    if (ok && !db.commit()) {
        result.errorText = db.lastError().text();
        ok = false;
    }
    // On any failure the count is reset, because the rolled-back inserts no longer exist.
    if (!ok) {
        db.rollback();
        result.added = 0;
        return result;
    }
    result.ok = true;
    return result;
}
