/*
 * Dock over `sensordepends` rows that belong to one owner sensor. The constructor maps the
 * supplier, type and variable ids to names through relations and hides the id columns. setSensorId
 * shows a sensor, limits the supplier choices to that sensor's version and records its current
 * formula. changeFormula rebuilds the rows through syncSensorFormula unless the formula is
 * unchanged. Query and sync failures go to logMessage, tagged with this widget's suffix.
 */
#include "dependsensorswidget.h"

#include "config/qsqlreadonlydelegate.h"
#include "sensorformulasync.h"
#include "ui_dependsensorswidget.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRelationalTableModel>

namespace {
// Appended to each logged error so that the log shows which widget failed.
const QString dependenciesSuffix = QStringLiteral(" [Dependencies Widget]");
}

DependSensorsWidget::DependSensorsWidget(QWidget *parent)
    : SensorDockWidget(QStringLiteral("sensordepends"), QStringLiteral("fk_owner"), parent)
    , ui(std::make_unique<Ui::DependSensorsWidget>())
{
    ui->setupUi(this);
    // Kept as a member because setSensorId filters this column's relation model.
    thermoColumn = model->fieldIndex(QStringLiteral("fk_thermo"));
    const int typeColumn = model->fieldIndex(QStringLiteral("fk_type"));
    const int varColumn = model->fieldIndex(QStringLiteral("fk_varname"));
    model->setRelation(thermoColumn,
                       QSqlRelation(QStringLiteral("sensors"), QStringLiteral("idsensor"),
                                    QStringLiteral("name")));
    model->setRelation(typeColumn,
                       QSqlRelation(QStringLiteral("thermotypes"), QStringLiteral("idtype"),
                                    QStringLiteral("name")));
    model->setRelation(varColumn,
                       QSqlRelation(QStringLiteral("varnames"), QStringLiteral("idvarname"),
                                    QStringLiteral("name")));
    model->setHeaderData(thermoColumn, Qt::Horizontal, tr("Sensor"));
    model->setHeaderData(typeColumn, Qt::Horizontal, tr("Type"));
    model->setHeaderData(varColumn, Qt::Horizontal, tr("Var"));

    QTableView *view = ui->tableView;
    attachView(view);
    view->setColumnHidden(model->fieldIndex(QStringLiteral("iddepend")), true);
    view->setColumnHidden(model->fieldIndex(QStringLiteral("fk_owner")), true);
    // The variable comes from the formula, so it is shown but not edited.
    view->setItemDelegateForColumn(varColumn, new QSqlReadonlyDelegate(view));
}

DependSensorsWidget::~DependSensorsWidget() = default;

void DependSensorsWidget::setSensorId(int _id, const QString &_name)
{
    if (parentWidget() && parentWidget()->isWindow())
        parentWidget()->setWindowTitle(tr("Dependencies of %1").arg(_name));
    showSensor(_id, _name);
    // Passed the inherited sensorId rather than _id, so this call must follow showSensor.
    version = getSensorVersion(sensorId);
    // Suppliers come from the sensor's own version, the sensor included.
    if (QSqlTableModel *suppliers = model->relationModel(thermoColumn)) {
        // A version of -1, after a lookup failure, filters for fk_version = -1.
        suppliers->setFilter(QStringLiteral("sensors.fk_version = %1").arg(version));
        suppliers->select();
    }
    // The formula the current rows match, compared against in changeFormula.
    rememberedFormula = formulaId();
}

void DependSensorsWidget::changeFormula(int _id_formula)
{
    // Example: with 7 remembered, changeFormula(7) does nothing and keeps the chosen suppliers. A
    // value of 0 or below always resyncs.
    if (_id_formula > 0 && _id_formula == rememberedFormula)
        return;
    QString error;
    // qMax maps any negative id to 0, meaning no formula.
    if (!syncSensorFormula(db, sensorId, qMax(0, _id_formula), &error)) {
        emit logMessage(error + dependenciesSuffix);
        // The remembered formula is not updated, so a retry with the same id runs the sync again.
        return;
    }
    // Stores -1 for "no formula", which no positive id can equal.
    rememberedFormula = _id_formula > 0 ? _id_formula : -1;
    reselect();
}

int DependSensorsWidget::formulaId()
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral(
            "SELECT fk_formula FROM coeffnames, coeffvalues WHERE coeffvalues.fk_sensor = "
            ":sensor AND coeffvalues.fk_coeffname = coeffnames.idcoeffname LIMIT 1"));
    query.bindValue(QStringLiteral(":sensor"), sensorId);
    if (!query.exec()) {
        emit logMessage(query.lastError().text() + dependenciesSuffix);
        // A failure returns 0, the same value as no formula.
        return 0;
    }
    return query.next() ? query.value(0).toInt() : 0;
}

int DependSensorsWidget::getSensorVersion(int sensorId)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT fk_version FROM sensors WHERE idsensor = :id"));
    query.bindValue(QStringLiteral(":id"), sensorId);
    if (!query.exec()) {
        emit logMessage(query.lastError().text() + dependenciesSuffix + QLatin1Char('.'));
        return -1;
    }
    return query.next() ? query.value(0).toInt() : -1;
}
