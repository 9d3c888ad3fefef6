#include "sensorcatalogue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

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

// Window edges keep six significant digits, as the catalogue's peaks have.
double sixDigits(double value)
{
    return QString::number(value, 'g', 6).toDouble();
}

class LookUp
{
public:
    LookUp(QSqlDatabase configDb, QSqlDatabase catalogueDb, int configVersion)
        : config(configDb)
        , catalogue(catalogueDb)
        , version(configVersion)
    { }

    void run()
    {
        QSqlQuery select(config);
        select.prepare(QStringLiteral("SELECT serialnum, idsensor, wl_window FROM sensors "
                                      "WHERE fk_version = ? AND serialnum <> ''"));
        select.addBindValue(version);
        if (!select.exec()) {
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
        for (const Wanted &sensor : qAsConst(wanted))
            fill(sensor);
        list(QStringLiteral("В базе данных отсутствуют датчики со следующими серийными "
                            "номерами:"),
             missingSerials);
        list(tr("Нет формулы для типа датчиков со следующими серийными номерами "
                "(датчики не изменены):"),
             missingFormulas);
        list(tr("В базе данных датчиков нет столбцов коэффициентов (взято значение 1):"),
             missingColumns);
    }

    QStringList messages;

private:
    void list(const QString &title, const QStringList &lines)
    {
        if (!lines.isEmpty())
            messages << title + QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
    }

    void fill(const Wanted &sensor)
    {
        QSqlQuery typeQuery(catalogue);
        typeQuery.prepare(QStringLiteral(
                "SELECT typename, peak_wavelength FROM sensors "
                "INNER JOIN types ON sensors.type = types.id WHERE sensors.serial_num = ?"));
        typeQuery.addBindValue(sensor.serial);
        if (!typeQuery.exec())
            return;
        if (!typeQuery.next()) {
            missingSerials << sensor.serial;
            return;
        }
        const Found found{typeQuery.value(0).toString(), typeQuery.value(1).toDouble()};
        typeQuery.finish();

        // The formula first: without one the sensor stays as it is.
        QSqlQuery formula(config);
        formula.prepare(QStringLiteral("SELECT coefficients, idformula FROM formuls "
                                       "WHERE name = ? ORDER BY idformula LIMIT 1"));
        formula.addBindValue(found.type);
        if (!formula.exec() || !formula.next()) {
            missingFormulas << QStringLiteral("%1 (%2)").arg(sensor.serial, found.type);
            return;
        }
        const QString coefficients = formula.value(0).toString();
        const int formulaId = formula.value(1).toInt();
        formula.finish();

        if (!config.transaction()) {
            messages << tr("Can not add coefficient to the database: ") + config.lastError().text();
            return;
        }
        if (store(sensor, found, coefficients, formulaId) && config.commit())
            return;
        config.rollback();
    }

    // The sensor's window, formula and coefficient values; false after the
    // message, the caller rolls back.
    bool store(const Wanted &sensor, const Found &found, const QString &coefficients, int formulaId)
    {
        const auto run
                = [this](const QString &sql, const QVariantList &values, const QString &failure) {
                      QSqlQuery query(config);
                      query.prepare(sql);
                      for (const QVariant &value : values)
                          query.addBindValue(value);
                      if (query.exec())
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
            if (!run(QStringLiteral("INSERT INTO coeffvalues (value, fk_coeffname, fk_sensor) "
                                    "VALUES (?, ?, ?)"),
                     {value(name, sensor.serial), nameId, sensor.sensorId},
                     tr("Can not add coefficient to the database: ")))
                return false;
        }
        return true;
    }

    // Invalid when the formula has no such name: no row can refer to it.
    QVariant coefficientId(const QString &name, int formulaId)
    {
        QSqlQuery query(config);
        query.prepare(QStringLiteral("SELECT idcoeffname FROM coeffnames WHERE name = ? "
                                     "AND fk_formula = ? ORDER BY idcoeffname LIMIT 1"));
        query.addBindValue(name);
        query.addBindValue(formulaId);
        if (!query.exec() || !query.next())
            return QVariant();
        return query.value(0);
    }

    // "mul" is 1 and "offset" 0 whatever the catalogue holds; a name with
    // no column of its own (or not a plain identifier) takes 1 and is listed.
    double value(const QString &name, const QString &serial)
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
            query.prepare(
                    QStringLiteral("SELECT [%1] FROM sensors WHERE serial_num = ?").arg(name));
            query.addBindValue(serial);
            if (query.exec())
                return query.next() ? query.value(0).toDouble() : 0.0;
        }
        missingColumns << QStringLiteral("%1: %2").arg(serial, name);
        return 1.0;
    }

    QSqlDatabase config;
    QSqlDatabase catalogue;
    int version;
    QStringList missingSerials; // in the order met
    QStringList missingFormulas;
    QStringList missingColumns;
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
        // A file that does not open shows in the statements that follow.
        catalogue.open();
        LookUp job(config, catalogue, version);
        job.run();
        messages = job.messages;
        catalogue.close();
    }
    QSqlDatabase::removeDatabase(QLatin1String(connectionName));
    return messages;
}

} // namespace sensorcatalogue
