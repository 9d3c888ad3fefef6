/*
 * Builds the sensor configuration JSON of one version and writes it to a file. DocumentBuilder
 * prepares four statements, then walks every formula. For each formula it collects the version's
 * active sensors of that formula, each with its coefficient values and named dependencies. A
 * formula with no such sensor is left out of the file. sensorJsonDocument serialises the root
 * object. exportSensorJson opens a QSaveFile first, builds the document, and commits the bytes
 * only when both steps succeeded.
 */
#include "sensorjsonexport.h"

#include "views/tracefiles.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Translates in the "SensorsConfigurator" context, the same context the import's messages use.
QString jsonExportTr(const char *text)
{
    return QCoreApplication::translate("SensorsConfigurator", text);
}

// The program version the file names; readers do not compare it.
const QString fileVersion = QStringLiteral("2.13.3");

// Sensors on an interrogator channel, then those behind a switch, whose
// interrogator channel is the one their switch hangs on.
const char *const sensorsSql
        = "SELECT s.idsensor, s.name, s.bottom, s.top, s.wl_window, s.alertthreshold, "
          "s.avarageperiod, s.preciseaverage, s.error_value, s.units, s.serialnum, "
          "s.adjustableBounds, ich.number, s.finderAlgId, NULL "
          "FROM sensors AS s INNER JOIN intchannels AS ich ON s.fk_intchannel = ich.idchannel "
          "WHERE s.fk_version = :version AND s.use_switch = 0 AND s.active = 1 "
          "AND s.fk_formula = :formula "
          "UNION "
          "SELECT s.idsensor, s.name, s.bottom, s.top, s.wl_window, s.alertthreshold, "
          "s.avarageperiod, s.preciseaverage, s.error_value, s.units, s.serialnum, "
          "s.adjustableBounds, ich.number, s.finderAlgId, sch.number "
          "FROM sensors AS s INNER JOIN switches AS sw ON s.fk_switch = sw.idswitch "
          "INNER JOIN intchannels AS ich ON sw.fk_intchannel = ich.idchannel "
          "INNER JOIN channels AS sch ON s.fk_channel = sch.idchannel "
          "WHERE s.fk_version = :version AND s.use_switch = 1 AND s.active = 1 "
          "AND s.fk_formula = :formula";

// Chooses how member() converts a column: Number to double, Whole to int, Text to string.
enum class Kind { Number, Whole, Text };

// The sensor object's members from the statement's columns 1 to 13; column
// 14, the switch channel, only for a sensor behind a switch.
const struct
{
    // The member's key in the sensor object, written as given.
    const char *key;
    Kind kind;
} sensorMembers[] = {
        {"name", Kind::Text},
        {"bottom", Kind::Number},
        {"top", Kind::Number},
        {"wl_window", Kind::Number},
        {"alertthreshold", Kind::Number},
        {"avarageperiod", Kind::Whole},
        {"preciseaverage", Kind::Whole},
        {"error_value", Kind::Number},
        {"units", Kind::Text},
        {"serialnum", Kind::Text},
        {"adjustableBounds", Kind::Whole},
        {"intChannel", Kind::Whole},
        {"finderAlgId", Kind::Whole},
};

// A value the row does not hold is written as 0 or "".
QJsonValue member(const QVariant &value, Kind kind)
{
    // Text breaks out of the switch into the string conversion below. For example, a NULL
    // avarageperiod (Whole) becomes 0, and a NULL units (Text) becomes "".
    switch (kind) {
    case Kind::Number:
        return value.toDouble();
    case Kind::Whole:
        return value.toInt();
    case Kind::Text:
        break;
    }
    return value.toString();
}

// Only the values of the sensor's own formula's coefficient names.
const char *const coefficientsSql
        = "SELECT cfn.name, cfv.value FROM coeffvalues AS cfv "
          "INNER JOIN coeffnames AS cfn ON cfv.fk_coeffname = cfn.idcoeffname "
          "WHERE cfv.fk_sensor = ? AND cfn.fk_formula = ?";

// Dependencies that name a supplier, a variable and a type.
const char *const dependenciesSql
        = "SELECT s_thermo.name, vn.name, tt.name FROM sensordepends AS sd "
          "INNER JOIN sensors AS s_thermo ON sd.fk_thermo = s_thermo.idsensor "
          "INNER JOIN varnames AS vn ON sd.fk_varname = vn.idvarname "
          "INNER JOIN thermotypes AS tt ON sd.fk_type = tt.idtype WHERE sd.fk_owner = ?";

class DocumentBuilder
{
public:
    explicit DocumentBuilder(QSqlDatabase db)
        : formulas(db)
        , sensors(db)
        , coefficients(db)
        , dependencies(db)
    { }

    // All four statements are prepared before any runs, so a faulty statement fails before any
    // output. root is written only after the last formula, so on false *root is left as it was.
    bool build(int version, QJsonObject *root)
    {
        // fail() records the message and returns false, so the lambda yields true only for a
        // statement that prepared.
        const auto prepared = [this](QSqlQuery &query, const char *sql) {
            return query.prepare(QLatin1String(sql)) || fail(query);
        };
        if (!prepared(formulas,
                      "SELECT f.idformula, f.name, f.comments, f.original FROM formuls AS f")
            || !prepared(sensors, sensorsSql) || !prepared(coefficients, coefficientsSql)
            || !prepared(dependencies, dependenciesSql))
            return false;
        // The formula rows are read once, front to back, while the other three statements execute
        // inside the loop.
        formulas.setForwardOnly(true);
        if (!formulas.exec())
            return fail(formulas);
        QJsonArray formulaArray;
        while (formulas.next()) {
            QJsonArray sensorArray;
            // Column 0 is the formula id. The same prepared sensor statement is executed again
            // with this id.
            if (!addSensors(version, formulas.value(0).toInt(), &sensorArray))
                return false;
            if (sensorArray.isEmpty())
                continue;
            QJsonObject formula;
            formula.insert(QStringLiteral("name"), formulas.value(1).toString());
            formula.insert(QStringLiteral("comments"), formulas.value(2).toString());
            formula.insert(QStringLiteral("original"), formulas.value(3).toString());
            formula.insert(QStringLiteral("sensorsArray"), sensorArray);
            formulaArray.append(formula);
        }
        // next() returning false can mean either the end of the rows or an error; lastError tells
        // the two apart.
        if (formulas.lastError().isValid())
            return fail(formulas);
        // fileVersion is written as the program version; only the presence of this group is
        // checked on import.
        root->insert(QStringLiteral("generalSettings"),
                     QJsonObject{{QStringLiteral("Varnex_Version"), fileVersion}});
        root->insert(QStringLiteral("formulsArray"), formulaArray);
        return true;
    }

    QString error;

private:
    // Keeps only the latest failure's text, prefixed with the translated "Can not get
    // configuration".
    bool fail(const QSqlQuery &query)
    {
        error = jsonExportTr("Can not get configuration: ") + query.lastError().text();
        return false;
    }

    // Appends one object per sensor row to out. It returns false at the first statement that
    // fails; objects appended before that stay in out, but build() then discards everything.
    bool addSensors(int version, int formulaId, QJsonArray *out)
    {
        sensors.bindValue(QStringLiteral(":version"), version);
        sensors.bindValue(QStringLiteral(":formula"), formulaId);
        if (!sensors.exec())
            return fail(sensors);
        while (sensors.next()) {
            QJsonObject sensor;
            // Column 0 is the sensor id, which the file does not carry, so members start at column
            // 1. After the 13 members, column is 14: the switch channel, NULL for a sensor wired
            // straight to an interrogator channel, and then no swChannel key is written.
            int column = 1;
            for (const auto &field : sensorMembers)
                sensor.insert(QLatin1String(field.key),
                              member(sensors.value(column++), field.kind));
            if (!sensors.value(column).isNull())
                sensor.insert(QStringLiteral("swChannel"), sensors.value(column).toInt());

            const int sensorId = sensors.value(0).toInt();
            QJsonArray values;
            // Binding formulaId as well leaves out values whose name belongs to another formula,
            // such as rows left from a formula the sensor used before.
            coefficients.addBindValue(sensorId);
            coefficients.addBindValue(formulaId);
            if (!coefficients.exec())
                return fail(coefficients);
            while (coefficients.next()) {
                values.append(
                        QJsonObject{{QStringLiteral("name"), coefficients.value(0).toString()},
                                    {QStringLiteral("value"), coefficients.value(1).toDouble()}});
            }
            QJsonArray depends;
            dependencies.addBindValue(sensorId);
            if (!dependencies.exec())
                return fail(dependencies);
            // Rows whose supplier, variable or type does not join are dropped by the inner joins,
            // so they never reach the file.
            while (dependencies.next()) {
                depends.append(QJsonObject{
                        {QStringLiteral("sensorName"), dependencies.value(0).toString()},
                        {QStringLiteral("varName"), dependencies.value(1).toString()},
                        {QStringLiteral("type"), dependencies.value(2).toString()}});
            }
            sensor.insert(QStringLiteral("coefficientsArray"), values);
            sensor.insert(QStringLiteral("dependsArray"), depends);
            out->append(sensor);
        }
        return true;
    }

    QSqlQuery formulas;
    QSqlQuery sensors;
    QSqlQuery coefficients;
    QSqlQuery dependencies;
};

} // namespace

// On failure *json is not touched and *errorText holds the builder's message.
bool sensorJsonDocument(QSqlDatabase db, int version, QByteArray *json, QString *errorText)
{
    QJsonObject root;
    DocumentBuilder builder(db);
    if (!builder.build(version, &root)) {
        *errorText = builder.error;
        return false;
    }
    *json = QJsonDocument(root).toJson(QJsonDocument::Indented);
    return true;
}

QString exportSensorJson(QSqlDatabase db, int version, const QString &path)
{
    // QSaveFile writes to a temporary file; the target is replaced only when the write is
    // committed.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return jsonExportTr("Can not open file for saving") + QLatin1String(": ")
                + file.errorString();
    QByteArray json;
    QString errorText;
    if (!sensorJsonDocument(db, version, &json, &errorText)) {
        // Discards the pending output, so the target keeps what it held.
        file.cancelWriting();
        return errorText;
    }
    QString reason;
    // On failure, reason carries the explanation that is appended to the message.
    if (!SpectrumFiles::commitWhole(file, json, &reason))
        return jsonExportTr("Can not write file: ") + reason;
    // An empty text tells the caller the export succeeded.
    return QString();
}
