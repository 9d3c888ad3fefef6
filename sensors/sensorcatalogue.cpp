#include "sensorcatalogue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cmath>

namespace sensorcatalogue {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("SensorsConfigurator", text);
}

// One sensor of the version to look up.
struct Wanted
{
    QString serial;
    int sensorId = 0;
    double window = 0.0; // nm
};

// What the look-up of the catalogue gives for one serial number.
struct Found
{
    QString type;
    double peak = 0.0; // nm
};

// One coefficient value to store for a sensor.
struct Coefficient
{
    QVariant nameId; // coeffnames.idcoeffname
    double value = 0.0;
};

// Window edges keep six significant digits, as the catalogue's peaks have.
double sixDigits(double value)
{
    return QString::number(value, 'g', 6).toDouble();
}

// A catalogue value as SQLite stored it: an integer or a real that is
// finite. NULL, text and blobs are not numbers, whatever they would convert
// to.
bool finiteNumber(const QVariant &value)
{
    if (value.isNull())
        return false;
    switch (value.userType()) {
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
        return std::isfinite(value.toDouble());
    default:
        return false;
    }
}

class LookUp
{
public:
    LookUp(QSqlDatabase configDb, QSqlDatabase catalogueDb, int configVersion)
        : config(configDb)
        , catalogue(catalogueDb)
        , version(configVersion)
        , typeQuery(catalogueDb)
    { }

    void run()
    {
        // A file that is no database, is empty or lacks a table fails here,
        // once, before anything is read or changed.
        if (!catalogue.isOpen()) {
            unreadable(catalogue.lastError().text());
            return;
        }
        if (!typeQuery.prepare(QStringLiteral(
                    "SELECT typename, peak_wavelength FROM sensors "
                    "INNER JOIN types ON sensors.type = types.id WHERE sensors.serial_num = ?"))) {
            unreadable(typeQuery.lastError().text());
            return;
        }
        QSqlQuery select(config);
        const bool prepared = select.prepare(
                QStringLiteral("SELECT serialnum, idsensor, wl_window FROM "
                               "sensors WHERE fk_version = ? AND serialnum <> ''"));
        select.addBindValue(version);
        if (!prepared || !select.exec()) {
            messages << tr("Ошибка чтения из базы данных. Проверьте наличие датчиков с "
                           "серийными номерами в конфигурации.");
            return;
        }
        QVector<Wanted> wanted;
        while (select.next())
            wanted.append({select.value(0).toString(), select.value(1).toInt(),
                           select.value(2).toDouble()});
        if (wanted.isEmpty()) {
            messages << tr("Ошибка чтения данных из базы данных. Проверьте наличие датчиков с "
                           "серийными номерами в конфигурации.");
            return;
        }
        for (const Wanted &sensor : qAsConst(wanted)) {
            if (!fill(sensor))
                break;
        }
        list(QStringLiteral("В базе данных отсутствуют датчики со следующими серийными "
                            "номерами:"),
             missingSerials);
        list(tr("Нет формулы для типа датчиков со следующими серийными номерами "
                "(датчики не изменены):"),
             missingFormulas);
        list(tr("В базе данных датчиков нет столбцов коэффициентов (взято значение 1):"),
             missingColumns);
        list(tr("В базе данных датчиков значения не числа (датчики не изменены):"), notNumbers);
    }

    QStringList messages;

private:
    void list(const QString &title, const QStringList &lines)
    {
        if (!lines.isEmpty())
            messages << title + QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
    }

    void unreadable(const QString &errorText)
    {
        messages << tr("Ошибка чтения базы данных датчиков %1: %2")
                            .arg(QDir::toNativeSeparators(catalogue.databaseName()), errorText);
    }

    // False when the catalogue failed: the look-up ends after the message.
    bool fill(const Wanted &sensor)
    {
        typeQuery.addBindValue(sensor.serial);
        if (!typeQuery.exec()) {
            unreadable(typeQuery.lastError().text());
            return false;
        }
        if (!typeQuery.next()) {
            missingSerials << sensor.serial;
            return true;
        }
        const QString type = typeQuery.value(0).toString();
        const QVariant peak = typeQuery.value(1);
        typeQuery.finish();
        if (!finiteNumber(peak)) {
            notNumbers << QStringLiteral("%1: peak_wavelength").arg(sensor.serial);
            return true;
        }
        const Found found{type, peak.toDouble()};

        // The formula first: without one the sensor stays as it is.
        QSqlQuery formula(config);
        const bool prepared = formula.prepare(
                QStringLiteral("SELECT coefficients, idformula FROM formuls WHERE name = ? "
                               "ORDER BY idformula LIMIT 1"));
        formula.addBindValue(found.type);
        if (!prepared || !formula.exec()) {
            messages << tr("Can not query formula: ") + formula.lastError().text();
            return false;
        }
        if (!formula.next()) {
            missingFormulas << QStringLiteral("%1 (%2)").arg(sensor.serial, found.type);
            return true;
        }
        const QString coefficients = formula.value(0).toString();
        const int formulaId = formula.value(1).toInt();
        formula.finish();

        // Every value is read before anything is written: a row with a
        // value that is no number changes nothing.
        QVector<Coefficient> values;
        QStringList badColumns;
        const int missingBefore = missingColumns.size();
        QSet<QString> done;
        const QStringList names = coefficients.split(QLatin1Char(','));
        for (const QString &part : names) {
            const QString name = part.trimmed();
            // A name listed twice keeps one value; an empty one (a list
            // ending in a comma) names nothing.
            if (name.isEmpty() || done.contains(name))
                continue;
            done.insert(name);
            const QVariant nameId = coefficientId(name, formulaId);
            if (!nameId.isValid())
                continue;
            const QVariant v = value(name, sensor.serial);
            if (finiteNumber(v))
                values.append({nameId, v.toDouble()});
            else
                badColumns << name;
        }
        if (!badColumns.isEmpty()) {
            // The row is not used, so neither is a column it lacks.
            missingColumns.erase(missingColumns.begin() + missingBefore, missingColumns.end());
            notNumbers << QStringLiteral("%1: %2").arg(sensor.serial,
                                                       badColumns.join(QStringLiteral(", ")));
            return true;
        }

        if (!config.transaction()) {
            messages << tr("Can not add coefficient to the database: ") + config.lastError().text();
            return false;
        }
        if (store(sensor, found, values, formulaId) && config.commit())
            return true;
        config.rollback();
        return true;
    }

    // The sensor's window, formula and coefficient values; false after the
    // message, the caller rolls back.
    bool store(const Wanted &sensor, const Found &found, const QVector<Coefficient> &values,
               int formulaId)
    {
        const auto run
                = [this](const QString &sql, const QVariantList &bound, const QString &failure) {
                      QSqlQuery query(config);
                      const bool prepared = query.prepare(sql);
                      for (const QVariant &value : bound)
                          query.addBindValue(value);
                      if (prepared && query.exec())
                          return true;
                      messages << failure + query.lastError().text();
                      return false;
                  };
        const QString updateFailure = tr("Can not update sensor: ");
        if (!run(QStringLiteral("DELETE FROM coeffvalues WHERE fk_sensor = ?"), {sensor.sensorId},
                 updateFailure)
            || !run(QStringLiteral("UPDATE sensors SET bottom = ?, top = ?, fk_formula = ? "
                                   "WHERE idsensor = ?"),
                    {sixDigits(found.peak - sensor.window * 0.5),
                     sixDigits(sensor.window * 0.5 + found.peak), formulaId, sensor.sensorId},
                    updateFailure))
            return false;
        for (const Coefficient &coefficient : values) {
            if (!run(QStringLiteral("INSERT INTO coeffvalues (value, fk_coeffname, fk_sensor) "
                                    "VALUES (?, ?, ?)"),
                     {coefficient.value, coefficient.nameId, sensor.sensorId},
                     tr("Can not add coefficient to the database: ")))
                return false;
        }
        return true;
    }

    // Invalid when the formula has no such name: no row can refer to it.
    QVariant coefficientId(const QString &name, int formulaId)
    {
        QSqlQuery query(config);
        const bool prepared
                = query.prepare(QStringLiteral("SELECT idcoeffname FROM coeffnames WHERE name = ? "
                                               "AND fk_formula = ? ORDER BY idcoeffname LIMIT 1"));
        query.addBindValue(name);
        query.addBindValue(formulaId);
        if (!prepared || !query.exec() || !query.next())
            return QVariant();
        return query.value(0);
    }

    // "mul" is 1 and "offset" 0 whatever the catalogue holds; a name with
    // no column of its own (or not a plain identifier) takes 1 and is listed.
    // Otherwise the catalogue's value as stored, to be judged by the caller.
    QVariant value(const QString &name, const QString &serial)
    {
        if (name == QLatin1String("mul"))
            return 1.0;
        if (name == QLatin1String("offset"))
            return 0.0;
        static const QRegularExpression identifier(QStringLiteral("^[A-Za-z][A-Za-z0-9_]*$"));
        if (identifier.match(name).hasMatch()) {
            QSqlQuery query(catalogue);
            // Brackets, not double quotes: SQLite reads a double-quoted name
            // that is no column as a text literal.
            const bool prepared = query.prepare(
                    QStringLiteral("SELECT [%1] FROM sensors WHERE serial_num = ?").arg(name));
            query.addBindValue(serial);
            if (prepared && query.exec())
                return query.next() ? query.value(0) : QVariant(0.0);
        }
        missingColumns << QStringLiteral("%1: %2").arg(serial, name);
        return 1.0;
    }

    QSqlDatabase config;
    QSqlDatabase catalogue;
    int version;
    QSqlQuery typeQuery; // on the catalogue, prepared once by run()
    QStringList missingSerials; // in the order met
    QStringList missingFormulas;
    QStringList missingColumns;
    QStringList notNumbers; // "serial: columns" of rows left unchanged
};

} // namespace

QString findFile()
{
    const QString name = QLatin1String(fileName);
    if (QFileInfo(name).isFile())
        return QFileInfo(name).absoluteFilePath();
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    return QFileInfo(beside).isFile() ? beside : QString();
}

QStringList lookUp(QSqlDatabase config, int version, const QString &cataloguePath)
{
    if (cataloguePath.isEmpty() || !QFileInfo(cataloguePath).isFile())
        return {tr("Ошибка чтения базы данных. Проверьте наличие файла sensors_coeffs.sqlite в "
                   "папке с ПО Varnex.")};
    QStringList messages;
    {
        QSqlDatabase catalogue = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"),
                                                           QLatin1String(connectionName));
        catalogue.setDatabaseName(cataloguePath);
        catalogue.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        // The look-up reports a file that does not open.
        catalogue.open();
        {
            LookUp job(config, catalogue, version);
            job.run();
            messages = job.messages;
        }
        catalogue.close();
    }
    QSqlDatabase::removeDatabase(QLatin1String(connectionName));
    return messages;
}

} // namespace sensorcatalogue
