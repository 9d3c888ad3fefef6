// The configurator's JSON export and import and its catalogue look-up: the
// dialogs and boxes here, the work in sensorjsonexport, sensorjsonimport and
// sensorcatalogue.
#include "sensorsconfigurator.h"

#include "app/userprompt.h"
#include "formula/formulaeditwidget.h"
#include "sensorcatalogue.h"
#include "sensorjsonexport.h"
#include "sensorjsonimport.h"
#include "sensorscolortablemodel.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QSqlError>

namespace {

// Shared by both file dialogs: JSON files are offered first, with all files as the fallback.
const QString jsonFilter = QStringLiteral("JSON Files (*.json);;All Files (*)");

} // namespace

void SensorsConfigurator::connectJsonActions()
{
    connect(exportAction, &QAction::triggered, this, &SensorsConfigurator::onExportToJsonClicked);
    connect(importAction, &QAction::triggered, this, &SensorsConfigurator::onImportFromJsonClicked);
    connect(catalogueAction, &QAction::triggered, this,
            &SensorsConfigurator::onGetSensParamsClicked);
}

void SensorsConfigurator::onExportToJsonClicked()
{
    QString path = prompt->getSaveFileName(this, tr("Open JSON"),
                                           QCoreApplication::applicationDirPath(), jsonFilter);
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    // "sensors" becomes "sensors.json", while a name already ending in ".json" is kept as it is.
    if (!path.endsWith(QLatin1String(".json")))
        path += QLatin1String(".json");
    // The export reports failure as text; an empty text means success.
    const QString problem = exportSensorJson(db, currentVersion, path);
    if (!problem.isEmpty())
        emit errorMessage(problem);
}

void SensorsConfigurator::onImportFromJsonClicked()
{
    const QString path = prompt->getOpenFileName(
            this, tr("Open JSON"), QCoreApplication::applicationDirPath(), jsonFilter);
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        emit errorMessage(tr("Can not open file for reading"));
        return;
    }
    const QByteArray json = file.readAll();
    file.close();

    SensorJsonImport import(db, currentVersion);
    const SensorJsonImport::Outcome outcome = import.run(json);
    // Every message is shown before the outcome is checked. Compile reports open a modal box, and
    // the rest go out through errorMessage.
    for (const SensorJsonImport::Message &message : import.messages()) {
        if (message.compileReport)
            prompt->critical(this, tr("Error"), message.text);
        else
            emit errorMessage(message.text);
    }
    // Only a completed import reselects the table and the formulas and announces the change.
    if (outcome != SensorJsonImport::Imported)
        return;
    if (!model->select())
        reportError(model->lastError().text());
    formulaEditor->doSelect();
    emit dataUpdated();
}

void SensorsConfigurator::onGetSensParamsClicked()
{
    const QString catalogue = sensorcatalogue::findFile();
    // The look-up runs even with an empty catalogue path, so its messages are always shown.
    const QStringList messages = sensorcatalogue::lookUp(db, currentVersion, catalogue);
    for (const QString &message : messages)
        emit errorMessage(message);
    // Without a catalogue file nothing can have changed, so nothing is reselected.
    if (catalogue.isEmpty())
        return;
    if (!model->select())
        reportError(model->lastError().text());
    formulaEditor->doSelect();
    emit dataUpdated();
}
