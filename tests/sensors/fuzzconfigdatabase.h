#pragma once

// What the fuzz targets of the sensor imports share: an in-memory
// configuration database made from the shipped schema, with foreign keys on,
// and the statements that fill and check it. A statement that fails here is
// a fault of the target, not of the import, and stops the run at once.
#include "configfixture.h"
#include "tests/fuzzinput.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace fuzzing {

inline void exec(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(sql), qPrintable(query.lastError().text()));
        std::abort();
    }
}

// The first column of the first row, e.g. of a count.
inline qint64 scalar(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    require(query.exec(sql) && query.next(), "count statement");
    return query.value(0).toLongLong();
}

// The database of the default connection, the schema's tables filled with
// `rows` (SQL statements run in turn).
inline QSqlDatabase makeConfigDatabase(std::initializer_list<const char *> rows)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(QStringLiteral(":memory:"));
    require(db.open(), "open");
    exec(db, QStringLiteral("PRAGMA foreign_keys = ON"));
    QString error;
    if (!ConfigFixture::runSqlFile(db, ConfigFixture::schemaFilePath(), &error)) {
        std::fprintf(stderr, "schema: %s\n", qPrintable(error));
        std::abort();
    }
    for (const char *sql : rows)
        exec(db, QLatin1String(sql));
    return db;
}

} // namespace fuzzing
