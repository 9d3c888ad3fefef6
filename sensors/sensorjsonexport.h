#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

// The sensor configuration file of one configuration version: its active
// sensors grouped by formula, each with its coefficient values and its
// dependencies, every link by name or channel number, never by id, so the
// file can be read into another version or another database. Members of
// every object sorted by key, four spaces a level. Reads `db` only; any
// thread that owns the connection.

// The document; false with the message in *errorText when a statement fails.
bool sensorJsonDocument(QSqlDatabase db, int version, QByteArray *json, QString *errorText);

// Writes the document to `path` in one step: a failed statement or write
// keeps what the file held. Returns the message to show, naming the system's
// reason for a file not opened or not written whole, or an empty text.
QString exportSensorJson(QSqlDatabase db, int version, const QString &path);
