/*
 * Reads a sensor configuration JSON document into one configuration version inside a single
 * database transaction. run parses the text and checks the settings group. storeFile then walks
 * formulas and their sensors: each formula is inserted or reused, each sensor is inserted with its
 * coefficient values, and its dependency array is queued in placed. Dependencies are stored only
 * after every sensor exists, so a supplier named later in the file can still be resolved. Each
 * statement is prepared once through bound and run through execute, foundId or insertedId, which
 * turn failures into messages collected by report; the first failure stops the walk and the whole
 * import is rolled back.
 */
#include "sensorjsonimport.h"

#include "formula/formulacheck.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSqlError>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("SensorsConfigurator", text);
}

// A missing key and an explicit null both count as absent.
bool present(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return !value.isUndefined() && !value.isNull();
}

// An empty object is refused even before the keys are checked.
bool hasAll(const QJsonObject &object, std::initializer_list<const char *> keys)
{
    return !object.isEmpty() && std::all_of(keys.begin(), keys.end(), [&object](const char *key) {
        return present(object, key);
    });
}

// A value of another JSON type than the key's reads as 0 or ""; the
// fallback stands only for a missing or null key.
double number(const QJsonObject &object, const char *key, double fallback = 0.0)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return fallback;
    return value.isDouble() ? value.toDouble() : 0.0;
}

// For example, 2.5, 3e9 and the string "7" all read as 0, while a missing or null key gives the
// fallback.
int whole(const QJsonObject &object, const char *key, int fallback = 0)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return fallback;
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    if (d != std::floor(d) || d < double(INT_MIN) || d > double(INT_MAX))
        return 0;
    return int(d);
}

// A channel number as whole() reads it; a number that is no int (a
// fraction, 4294967296, 1e300) is no channel at all: invalid, so that it is
// refused rather than read as channel 0.
QVariant channelNumber(const QJsonObject &object, const char *key, int fallback)
{
    // Only a number that is not a whole int gives an invalid result. A string still falls through
    // to whole() and reads as 0, and a missing key gives the fallback: 0 for intChannel, -1 (no
    // switch) for swChannel.
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (d != std::floor(d) || d < double(INT_MIN) || d > double(INT_MAX))
            return QVariant();
    }
    return whole(object, key, fallback);
}

QString text(const QJsonObject &object, const char *key)
{
    // Never a null text: that would be stored as no value.
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString(QLatin1String("")) : QLatin1String("");
}

// Stored without a value when the key is missing or null.
QVariant optionalText(const QJsonObject &object, const char *key)
{
    // A null string variant, so the column is stored as NULL rather than as an empty text.
    if (!present(object, key))
        return QVariant(QVariant::String);
    return text(object, key);
}

// Where the parser stopped, as an editor shows it: lines from 1, columns
// from 1 in characters (UTF-8 continuation bytes are no column of their own).
QString parseFailure(const QByteArray &json, const QJsonParseError &error)
{
    const int offset = qBound(0, error.offset, json.size());
    int line = 1;
    int column = 1;
    for (int i = 0; i < offset; ++i) {
        const uchar byte = uchar(json.at(i));
        if (byte == '\n') {
            ++line;
            column = 1;
        } else if ((byte & 0xC0) != 0x80) {
            ++column;
        }
    }
    return tr("Can not parse the file as JSON: %1 at line %2, column %3 (byte %4)")
            .arg(error.errorString(), QString::number(line), QString::number(column),
                 QString::number(offset));
}

QStringList importNameList(const std::vector<std::string> &names)
{
    QStringList list;
    for (const std::string &name : names)
        list << QString::fromStdString(name);
    return list;
}

QVariant joinedOrNull(const QStringList &names)
{
    if (names.isEmpty())
        return QVariant(QVariant::String);
    return names.join(QStringLiteral(", "));
}

} // namespace

// unprepared is a query on the same connection, handed out by bound() when a statement fails to
// prepare.
SensorJsonImport::SensorJsonImport(QSqlDatabase database, int configVersion)
    : db(database)
    , version(configVersion)
    , unprepared(database)
{ }

SensorJsonImport::Outcome SensorJsonImport::run(const QByteArray &json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // A parse error refuses the file before any transaction begins, so the database is not
    // touched.
    if (parseError.error != QJsonParseError::NoError) {
        report(parseFailure(json, parseError));
        return Refused;
    }
    // A document whose root is no object lacks the group as well.
    const QJsonObject root = document.object();
    // Only the presence of Varnex_Version is checked; its value is not compared.
    const QJsonValue settings = root.value(QStringLiteral("generalSettings"));
    if (!settings.isObject() || !present(settings.toObject(), "Varnex_Version")) {
        report(tr("Can not get settings group \"generalSettings\" from the file"));
        return Refused;
    }
    if (!db.transaction()) {
        report(tr("Can not begin a transaction: ") + db.lastError().text());
        return Refused;
    }
    const bool stored = storeFile(root);
    // No statement of ours may stay open across the end of the transaction.
    statements.clear();
    // The commit is attempted only after storing succeeded.
    if (stored && db.commit())
        return Imported;
    // If storing succeeded, the failure was the commit itself; otherwise storeFile has already
    // reported why.
    if (stored)
        report(tr("Can not commit the import: ") + db.lastError().text());
    // Rolls back everything inserted so far; the rollback's own result is not checked.
    db.rollback();
    return Refused;
}

bool SensorJsonImport::storeFile(const QJsonObject &root)
{
    // A missing or non-array formulsArray reads as an empty array, so such a file imports nothing
    // and still returns Imported.
    const QJsonArray formulas = root.value(QStringLiteral("formulsArray")).toArray();
    for (const QJsonValue &formula : formulas) {
        if (!formula.isObject())
            return report(tr("Can not get formul from the file"));
        if (!storeFormula(formula.toObject()))
            return false;
    }
    // Dependencies last: a supplier may stand anywhere in the file.
    for (const Placed &sensor : qAsConst(placed)) {
        if (!storeDependencies(sensor))
            return false;
    }
    return true;
}

bool SensorJsonImport::storeFormula(const QJsonObject &formula)
{
    // The three keys must be present and non-null; values of another type still read as "".
    if (!hasAll(formula, {"name", "comments", "original"}))
        return report(tr("Can not get formul parameters from the file"));
    const int formulaId = insertFormula(text(formula, "name"), text(formula, "comments"),
                                        text(formula, "original"));
    // insertFormula has already reported the specific reason; this adds the general refusal.
    if (formulaId < 0)
        return report(tr("Restore procedure has been denied due to finding/adding formula "
                         "problems"));
    const QJsonArray sensors = formula.value(QStringLiteral("sensorsArray")).toArray();
    for (const QJsonValue &sensor : sensors) {
        if (!sensor.isObject())
            return report(tr("Can not get sensor from the file"));
        if (!storeSensor(sensor.toObject(), formulaId))
            return false;
    }
    return true;
}

bool SensorJsonImport::storeSensor(const QJsonObject &sensor, int formulaId)
{
    if (!hasAll(sensor, {"name", "bottom", "top", "intChannel"}))
        return report(tr("Can not get sensor parameters from the file"));
    const int sensorId = insertSensor(sensor, formulaId);
    if (sensorId < 0)
        return report(tr("Restore procedure has been denied due to finding/adding sensor "
                         "problems"));
    const QString name = text(sensor, "name");
    // The first sensor of a name is the one dependencies resolve to; later sensors of the same
    // name are still inserted.
    if (!fileSensors.contains(name))
        fileSensors.insert(name, sensorId);

    const QJsonArray coefficients = sensor.value(QStringLiteral("coefficientsArray")).toArray();
    for (const QJsonValue &item : coefficients) {
        if (!item.isObject())
            return report(tr("Can not get coefficient from the file"));
        const QJsonObject coefficient = item.toObject();
        if (!hasAll(coefficient, {"name", "value"}))
            return report(tr("Can not get coefficient parameters from the file"));
        // The value must be present, but a non-number reads as 0.
        if (insertCoefficient(text(coefficient, "name"), number(coefficient, "value"), formulaId,
                              sensorId)
            < 0)
            return report(tr("Restore procedure has been denied due to finding/adding "
                             "coefficients problems"));
    }
    // The raw dependsArray is kept; anything other than an array reads as empty later, giving no
    // dependencies.
    placed.append({sensorId, formulaId, sensor.value(QStringLiteral("dependsArray"))});
    return true;
}

int SensorJsonImport::insertSensor(const QJsonObject &sensor, int formulaId)
{
    const QString name = text(sensor, "name");
    // Both numbers are checked before any look-up, the interrogator channel first, so its message
    // wins when both are invalid.
    const QVariant intChannelNumber = channelNumber(sensor, "intChannel", 0);
    const QVariant swChannelNumber = channelNumber(sensor, "swChannel", -1);
    if (!intChannelNumber.isValid()) {
        report(tr("Can not find interro channel for sensor \"%1\"").arg(name));
        return -1;
    }
    const int intChannel = intChannelNumber.toInt();
    if (!swChannelNumber.isValid()) {
        report(tr("Can not find switch channel for sensor \"%1\"").arg(name));
        return -1;
    }
    const int swChannel = swChannelNumber.toInt();
    const QVariant none(QVariant::Int);
    QVariant intChannelId = none;
    QVariant switchId = none;
    QVariant switchChannelId = none;
    // Without a switch channel, the sensor takes the lowest-id interrogator channel of that number
    // among the version's devices. With one, the switch is found by the number of the interrogator
    // channel it hangs on, and the channel is then looked up on that switch.
    if (swChannel == -1) {
        const int id = foundId(
                bound("SELECT ich.idchannel FROM intchannels AS ich INNER JOIN devices AS dev "
                      "ON ich.fk_device = dev.iddevice WHERE dev.fk_version = ? AND ich.number = ? "
                      "ORDER BY ich.idchannel LIMIT 1",
                      {version, intChannel}),
                tr("Can not find interro channel for sensor \"%1\"").arg(name));
        if (id < 0)
            return -1;
        intChannelId = id;
    } else {
        const int sw = foundId(
                bound("SELECT sw.idswitch FROM switches AS sw INNER JOIN intchannels AS ich "
                      "ON sw.fk_intchannel = ich.idchannel WHERE sw.fk_version = ? "
                      "AND ich.number = ? ORDER BY sw.idswitch LIMIT 1",
                      {version, intChannel}),
                tr("Can not find switch for sensor \"%1\"").arg(name));
        if (sw < 0)
            return -1;
        const int channel = foundId(bound("SELECT sch.idchannel FROM channels AS sch "
                                          "WHERE sch.fk_switch = ? AND sch.number = ? "
                                          "ORDER BY sch.idchannel LIMIT 1",
                                          {sw, swChannel}),
                                    tr("Can not find switch channel for sensor \"%1\"").arg(name));
        if (channel < 0)
            return -1;
        switchId = sw;
        switchChannelId = channel;
    }
    // Keys that are missing or null take the fallbacks written here. use_switch is 1 only when a
    // switch channel was given, and only the matching foreign keys are filled; the others stay
    // NULL.
    return insertedId(
            bound("INSERT INTO sensors (name, bottom, top, wl_window, alertthreshold, "
                  "avarageperiod, preciseaverage, error_value, units, serialnum, "
                  "adjustableBounds, fk_version, fk_formula, use_switch, fk_intchannel, "
                  "fk_channel, fk_switch, finderAlgId) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                  {name, number(sensor, "bottom"), number(sensor, "top"),
                   number(sensor, "wl_window", 6.0), number(sensor, "alertthreshold", -1000.0),
                   whole(sensor, "avarageperiod", 1), whole(sensor, "preciseaverage", 1),
                   number(sensor, "error_value", 1450.0), optionalText(sensor, "units"),
                   optionalText(sensor, "serialnum"), whole(sensor, "adjustableBounds", 1), version,
                   formulaId, swChannel == -1 ? 0 : 1, intChannelId, switchChannelId, switchId,
                   whole(sensor, "finderAlgId")}),
            tr("Can not add sensor to the database"));
}

int SensorJsonImport::insertCoefficient(const QString &name, double value, int formulaId,
                                        int sensorId)
{
    // Names are looked up within the formula, so a coefficient the formula does not declare
    // refuses the whole import.
    const int nameId = foundId(bound("SELECT cfn.idcoeffname FROM coeffnames AS cfn "
                                     "WHERE cfn.fk_formula = ? AND cfn.name = ? "
                                     "ORDER BY cfn.idcoeffname LIMIT 1",
                                     {formulaId, name}),
                               tr("Can not find coefficient \"%1\"").arg(name));
    if (nameId < 0)
        return -1;
    return insertedId(bound("INSERT INTO coeffvalues (value, fk_coeffname, fk_sensor) "
                            "VALUES (?, ?, ?)",
                            {value, nameId, sensorId}),
                      tr("Can not add coefficient to the database"));
}

bool SensorJsonImport::storeDependencies(const Placed &sensor)
{
    const QJsonArray depends = sensor.depends.toArray();
    for (const QJsonValue &item : depends) {
        if (!item.isObject())
            return report(tr("Can not get dependences from the file"));
        const QJsonObject depend = item.toObject();
        if (!hasAll(depend, {"sensorName", "type", "varName"}))
            return report(tr("Can not get dependences parameters from the file"));
        if (insertDependence(text(depend, "sensorName"), text(depend, "varName"),
                             text(depend, "type"), sensor.formulaId, sensor.sensorId)
            < 0)
            return report(tr("Restore procedure has been denied due to finding/adding "
                             "dependence problems"));
    }
    return true;
}

int SensorJsonImport::insertDependence(const QString &sensorName, const QString &varName,
                                       const QString &typeName, int formulaId, int ownerId)
{
    const int varId = foundId(bound("SELECT vrn.idvarname FROM varnames AS vrn "
                                    "WHERE vrn.fk_formula = ? AND vrn.name = ? "
                                    "ORDER BY vrn.idvarname LIMIT 1",
                                    {formulaId, varName}),
                              tr("Can not find variable \"%1\"").arg(varName));
    if (varId < 0)
        return -1;
    const int typeId = foundId(bound("SELECT tt.idtype FROM thermotypes AS tt WHERE tt.name = ? "
                                     "ORDER BY tt.idtype LIMIT 1",
                                     {typeName}),
                               tr("Can not find dependence type \"%1\"").arg(typeName));
    if (typeId < 0)
        return -1;

    // The file's own sensor of that name first, else the version's oldest;
    // none: stored without a supplier, which the sensor table marks.
    QVariant supplier = fileSensors.value(sensorName, 0);
    if (supplier.toInt() == 0) {
        // MIN yields one row even when no sensor matches, with NULL in it. That NULL becomes the
        // supplier, and the dependency is stored without one.
        QSqlQuery &query = bound("SELECT MIN(idsensor) FROM sensors "
                                 "WHERE fk_version = ? AND name = ?",
                                 {version, sensorName});
        if (!execute(query)) {
            report(tr("Can not find sensor \"%1\": ").arg(sensorName) + failure);
            return -1;
        }
        // Because the MIN query always returns a row, next() fails here only on a database error.
        if (!query.next()) {
            report(tr("Can not find sensor \"%1\": ").arg(sensorName) + query.lastError().text());
            return -1;
        }
        supplier = query.value(0);
        // finish() frees the cached statement's result before it is used again.
        query.finish();
    }
    return insertedId(bound("INSERT INTO sensordepends (fk_owner, fk_thermo, fk_varname, fk_type) "
                            "VALUES (?, ?, ?, ?)",
                            {ownerId, supplier, varId, typeId}),
                      tr("Can not add dependence to the database"));
}

int SensorJsonImport::insertFormula(const QString &name, const QString &comments,
                                    const QString &original)
{
    // A formula text that fails the check refuses the import. report's flag marks a problem found
    // at the compile stage.
    const formula::FormulaCheck check = formula::checkFormulaText(original);
    if (!check.passed()) {
        report(check.problem, check.stage == formula::FormulaCheck::Compile);
        return -1;
    }
    const QStringList coefficients = importNameList(check.coefficients);
    const QStringList variables = importNameList(check.variables);

    QSqlQuery &lookUp = bound("SELECT f.idformula FROM formuls AS f WHERE f.name = ? "
                              "ORDER BY f.idformula LIMIT 1",
                              {name});
    if (!execute(lookUp)) {
        report(tr("Can not query formula: ") + failure);
        return -1;
    }
    // An existing formula of the same name is matched instead of adding a second one.
    if (lookUp.next()) {
        // Reused when it declares the same names, in any order; the stored
        // text and comments stay.
        const int formulaId = lookUp.value(0).toInt();
        lookUp.finish();
        // The lambda returns false only when the query fails; otherwise it writes the comparison
        // into *same. The lists are compared sorted, so {"b","a"} equals {"a","b"}, while a
        // duplicated name makes them differ.
        const auto sameNames = [this, formulaId](const char *sql, QStringList wanted,
                                                 const QString &what, bool *same) {
            QSqlQuery &query = bound(sql, {formulaId});
            if (!execute(query))
                return report(what + failure);
            QStringList stored;
            while (query.next())
                stored << query.value(0).toString();
            std::sort(stored.begin(), stored.end());
            std::sort(wanted.begin(), wanted.end());
            *same = stored == wanted;
            return true;
        };
        bool sameCoefficients = false;
        bool sameVariables = false;
        if (!sameNames("SELECT cfn.name FROM coeffnames AS cfn WHERE cfn.fk_formula = ?",
                       coefficients, tr("Can not query coefficients: "), &sameCoefficients)
            || !sameNames("SELECT vrn.name FROM varnames AS vrn WHERE vrn.fk_formula = ?",
                          variables, tr("Can not query variables: "), &sameVariables))
            return -1;
        // Both lists must match for the stored formula to be reused; any difference refuses the
        // import.
        if (sameCoefficients && sameVariables)
            return formulaId;
        report(tr("There is already formula \"%1\" in the current configuration, but it has "
                  "different variables and/or coefficients")
                       .arg(name));
        return -1;
    }

    // `original` as the file gives it, line breaks and all.
    const int formulaId = insertedId(
            bound("INSERT INTO formuls (name, formula, coefficients, variables, original, "
                  "comments) VALUES (?, ?, ?, ?, ?, ?)",
                  {name, QString::fromStdString(check.body), joinedOrNull(coefficients),
                   joinedOrNull(variables), original, comments}),
            tr("Can not add formula to the database"));
    if (formulaId < 0)
        return -1;
    for (const QString &coefficient : coefficients) {
        if (insertedId(bound("INSERT INTO coeffnames (name, fk_formula) VALUES (?, ?)",
                             {coefficient, formulaId}),
                       tr("Can not add coefficient"))
            < 0)
            return -1;
    }
    for (const QString &variable : variables) {
        if (insertedId(bound("INSERT INTO varnames (name, fk_formula) VALUES (?, ?)",
                             {variable, formulaId}),
                       tr("Can not add variables"))
            < 0)
            return -1;
    }
    return formulaId;
}

// prepareError is cleared on every call, so execute() sees only this call's prepare failure.
// Values are added by position, in the order given.
QSqlQuery &SensorJsonImport::bound(const char *sql, std::initializer_list<QVariant> values)
{
    prepareError = QSqlError();
    auto it = statements.find(sql);
    if (it == statements.end()) {
        QSqlQuery query(db);
        // A statement that does not prepare (the file locked by another
        // program) is not kept: execute() reports the database's reason.
        if (!query.prepare(QLatin1String(sql))) {
            prepareError = query.lastError();
            return unprepared;
        }
        // The prepared statement is kept under its SQL text, so later calls with the same text
        // reuse it until run() clears the cache.
        it = statements.insert(sql, query);
    }
    for (const QVariant &value : values)
        it->addBindValue(value);
    return *it;
}

// The prepare error is checked first, because the query returned for it has no error of its own.
bool SensorJsonImport::execute(QSqlQuery &query)
{
    if (prepareError.isValid()) {
        failure = prepareError.text();
        return false;
    }
    if (query.exec())
        return true;
    failure = query.lastError().text();
    return false;
}

int SensorJsonImport::foundId(QSqlQuery &query, const QString &what)
{
    if (!execute(query)) {
        report(what + QStringLiteral(": ") + failure);
        return -1;
    }
    // No row, or a NULL id, is reported with the plain message and no database reason.
    if (!query.next() || query.value(0).isNull()) {
        report(what);
        return -1;
    }
    const int id = query.value(0).toInt();
    // Frees the result so the cached statement can be executed again.
    query.finish();
    return id;
}

int SensorJsonImport::insertedId(QSqlQuery &query, const QString &what)
{
    if (!execute(query)) {
        report(what + QStringLiteral(": ") + failure);
        return -1;
    }
    // An invalid or null insert id counts as a failed insert.
    const QVariant id = query.lastInsertId();
    if (!id.isValid() || id.isNull()) {
        report(what);
        return -1;
    }
    return id.toInt();
}

// Always returns false, so callers can write return report(...) to record a message and fail in
// one step.
bool SensorJsonImport::report(const QString &message, bool compileReport)
{
    reported.append({message, compileReport});
    return false;
}
