#pragma once

#include "services/sensorsuperviser.h"
#include "services/varsrepresentation.h"

#include <QSqlRelationalTableModel>
#include <QVector>

// The value-export map of one version as the export tab shows it: the rows
// of `sensorsupervisers` with their relations, each row whose entry the
// export server would skip painted red with a tip saying why. The marks come
// from the map and representation the tab last sent; neither slot tells the
// view, the marks show at its next paint. GUI thread only.
class ModBusColorTableModel : public QSqlRelationalTableModel
{
    Q_OBJECT

public:
    ModBusColorTableModel(QObject *parent, const QSqlDatabase &db);

    QVariant data(const QModelIndex &index, int role) const override;

public slots:
    void setSupervisers(QVector<SensorSuperviser> supervisers);
    void setVarsRepresentation(VarsRepresentation representation);

private:
    QVector<SensorSuperviser> supervisers;
    VarsRepresentation representation; // the server's defaults until the tab sends its own
};
