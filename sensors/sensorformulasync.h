#pragma once

#include <QSqlDatabase>
#include <QString>

// Makes a sensor's coefficient values (`coeffvalues`) and dependencies
// (`sensordepends`) match formula `formulaId`, in one transaction on `db`:
// rows of names the formula has keep their values and suppliers, rows of
// other names go, and each missing name gets a row (a coefficient NULL, or 0
// when it is named "offset"; a dependency without supplier or type).
// `formulaId` <= 0 removes every row. Choosing the same formula again
// changes nothing; another formula's names are its own rows, so it starts
// afresh. On failure nothing changes and `errorText` gets the database's
// error. Safe inside a transaction the caller has open.
bool syncSensorFormula(QSqlDatabase &db, int sensorId, int formulaId, QString *errorText);
