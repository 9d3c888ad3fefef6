#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVector>

#include <initializer_list>

// Reads a sensor configuration file (as sensorJsonDocument() writes it)
// into one configuration version: formulas checked and matched to the
// catalogue or stored, then the sensors with their coefficient values, then
// their dependencies, which may name any sensor of the file. All in one
// transaction: the first problem is reported and everything rolls back.
// Only adds; sensors already in the version stay. Every value is bound.
// Plain QtSql, no widgets: the caller shows the messages. One run per
// object; the thread that owns the connection.
class SensorJsonImport
{
public:
    struct Message
    {
        QString text;
        // The formula compiler's report, which the operator sees in a box
        // of its own before the stage's message.
        bool compileReport = false;
    };

    enum Outcome {
        Imported, // committed (a file without formulas stores nothing)
        Refused, // nothing of the file stays; messages() says why
    };

    SensorJsonImport(QSqlDatabase db, int version);

    Outcome run(const QByteArray &json);
    const QVector<Message> &messages() const { return reported; }

    // The row-storing steps; each returns the row's id, or -1 after it
    // reported its problem. Exposed for the tests of the matching rules.
    int insertFormula(const QString &name, const QString &comments, const QString &original);
    int insertCoefficient(const QString &name, double value, int formulaId, int sensorId);

private:
    // One sensor of the file as the first pass stored it.
    struct Placed
    {
        int sensorId = -1;
        int formulaId = -1;
        QJsonValue depends;
    };

    bool storeFile(const QJsonObject &root);
    bool storeFormula(const QJsonObject &formula);
    bool storeSensor(const QJsonObject &sensor, int formulaId);
    int insertSensor(const QJsonObject &sensor, int formulaId);
    bool storeDependencies(const Placed &placed);
    int insertDependence(const QString &sensorName, const QString &varName, const QString &typeName,
                         int formulaId, int ownerId);
    // The statement `sql`, prepared once per run, with `values` bound; run
    // it with execute().
    QSqlQuery &bound(const char *sql, std::initializer_list<QVariant> values);
    // Runs what bound() gave; false with `failure` set, the prepare's
    // error when the statement did not prepare.
    bool execute(QSqlQuery &query);
    // The id in the first row `query` selects; -1 after reporting `what`,
    // followed by ": " and the error text when the statement fails.
    int foundId(QSqlQuery &query, const QString &what);
    // Runs an insert; its row id, or -1 after reporting as foundId() does.
    int insertedId(QSqlQuery &query, const QString &what);
    bool report(const QString &text, bool compileReport = false);

    QSqlDatabase db;
    int version;
    QVector<Message> reported;
    QVector<Placed> placed;
    // The file's own sensors by name: the first stored wins as supplier.
    QHash<QString, int> fileSensors;
    QHash<const char *, QSqlQuery> statements; // prepared once per run
    QSqlQuery unprepared; // what bound() gives when the prepare failed
    QSqlError prepareError; // of the latest bound(); invalid when it prepared
    QString failure; // the database's text of the latest failed execute()
};
