/*
 * Brings one sensor's coefficient-value rows and dependency rows into line with a formula's
 * declared names. It uses four statements under one savepoint. The helper run prepares each
 * statement, binds its values by position and executes it, keeping the database's error text when
 * it fails.
 */
#include "sensorformulasync.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>

namespace {

// The prepare result carries into ok, so a statement that fails to prepare is never executed and
// still reports the query's last error.
bool run(QSqlDatabase &db, const char *sql, const QVariantList &values, QString *errorText)
{
    QSqlQuery query(db);
    bool ok = query.prepare(QLatin1String(sql));
    for (const QVariant &value : values)
        query.addBindValue(value);
    ok = ok && query.exec();
    if (!ok && errorText)
        *errorText = query.lastError().text();
    return ok;
}

} // namespace

bool syncSensorFormula(QSqlDatabase &db, int sensorId, int formulaId, QString *errorText)
{
    // A savepoint nests in a transaction the caller may have open.
    if (!run(db, "SAVEPOINT sensor_formula", {}, errorText))
        return false;
    // The && chain stops at the first failing statement, so errorText holds that statement's
    // error. Each table is cleaned before it is filled: rows whose name is NULL or not among the
    // formula's names go, then each missing name gets a row. When no name row has fk_formula equal
    // to formulaId, the NOT IN set is empty, so every row of the sensor is deleted and nothing is
    // inserted.
    const bool ok
            = run(db,
                  "DELETE FROM coeffvalues WHERE fk_sensor = ? AND (fk_coeffname IS NULL OR "
                  "fk_coeffname NOT IN (SELECT idcoeffname FROM coeffnames WHERE fk_formula = ?))",
                  {sensorId, formulaId}, errorText)
            && run(db,
                   "INSERT INTO coeffvalues (fk_coeffname, fk_sensor, value) "
                   "SELECT c.idcoeffname, ?, CASE WHEN c.name = 'offset' THEN 0 END "
                   "FROM coeffnames c WHERE c.fk_formula = ? AND NOT EXISTS (SELECT 1 FROM "
                   "coeffvalues v WHERE v.fk_sensor = ? AND v.fk_coeffname = c.idcoeffname) "
                   "ORDER BY c.idcoeffname",
                   {sensorId, formulaId, sensorId}, errorText)
            && run(db,
                   "DELETE FROM sensordepends WHERE fk_owner = ? AND (fk_varname IS NULL OR "
                   "fk_varname NOT IN (SELECT idvarname FROM varnames WHERE fk_formula = ?))",
                   {sensorId, formulaId}, errorText)
            && run(db,
                   "INSERT INTO sensordepends (fk_varname, fk_owner) "
                   "SELECT v.idvarname, ? FROM varnames v WHERE v.fk_formula = ? AND NOT EXISTS "
                   "(SELECT 1 FROM sensordepends d WHERE d.fk_owner = ? "
                   "AND d.fk_varname = v.idvarname) ORDER BY v.idvarname",
                   {sensorId, formulaId, sensorId}, errorText);
    if (ok)
        return run(db, "RELEASE sensor_formula", {}, errorText);
    // ROLLBACK TO undoes this call's statements but leaves the savepoint open, so RELEASE follows
    // to close it. Errors from both are ignored so the first error stays in errorText.
    run(db, "ROLLBACK TO sensor_formula", {}, nullptr);
    run(db, "RELEASE sensor_formula", {}, nullptr);
    return false;
}
