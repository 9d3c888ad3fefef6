#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The sensor catalogue "sensors_coeffs.sqlite": per serial number a sensor
// type (named like the formula its sensors use), a peak wavelength (nm) and
// one column per coefficient. The look-up centres each sensor's window on
// the catalogue's peak, gives it the type's formula and replaces its
// coefficient values; one transaction per sensor. The catalogue is opened
// read-only under the connection "db_sensors_coeffs", which exists only
// while the look-up runs. Thread of the configuration connection.
namespace sensorcatalogue {

constexpr const char *fileName = "sensors_coeffs.sqlite";
constexpr const char *connectionName = "db_sensors_coeffs";

// The catalogue in the working directory, else beside the executable;
// empty when neither holds one.
QString findFile();

// Fills the sensors of `version` that have a serial number from the
// catalogue at `cataloguePath` (empty: none found), writing through
// `config`. Returns the messages for the operator, in order.
QStringList lookUp(QSqlDatabase config, int version, const QString &cataloguePath);

} // namespace sensorcatalogue
