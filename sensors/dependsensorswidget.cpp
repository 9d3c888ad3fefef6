#include "dependsensorswidget.h"

#include "config/qsqlreadonlydelegate.h"
#include "sensorformulasync.h"
#include "ui_dependsensorswidget.h"

#include <QHeaderView>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRelationalDelegate>
#include <QSqlRelationalTableModel>

namespace {
const QString suffix = QStringLiteral(" [Dependencies Widget]");
}

DependSensorsWidget::DependSensorsWidget(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::DependSensorsWidget>())
    , db(QSqlDatabase::database())
{
    ui->setupUi(this);
    model = new QSqlRelationalTableModel(this, db);
    model->setTable(QStringLiteral("sensordepends"));
    model->setEditStrategy(QSqlTableModel::OnFieldChange);
    model->setJoinMode(QSqlRelationalTableModel::LeftJoin);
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
    const int idColumn = model->fieldIndex(QStringLiteral("iddepend"));
    const int ownerColumn = model->fieldIndex(QStringLiteral("fk_owner"));
    model->setFilter(QStringLiteral("fk_owner = %1").arg(sensorId));

    QTableView *view = ui->tableView;
    view->setModel(model);
    view->setItemDelegate(new QSqlRelationalDelegate(view));
    view->setItemDelegateForColumn(varColumn, new QSqlReadonlyDelegate(view));
    view->setColumnHidden(idColumn, true);
    view->setColumnHidden(ownerColumn, true);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    reselect();
}

DependSensorsWidget::~DependSensorsWidget() = default;

void DependSensorsWidget::setSensorId(int _id, const QString &_name)
{
    sensorId = _id;
    sensorName = _name;
    if (parentWidget() && parentWidget()->isWindow())
        parentWidget()->setWindowTitle(tr("Dependencies of %1").arg(_name));
    model->setFilter(QStringLiteral("fk_owner = %1").arg(sensorId));
    reselect();
    version = getSensorVersion(sensorId);
    // Suppliers come from the sensor's own version, the sensor included.
    QSqlTableModel *suppliers = model->relationModel(thermoColumn);
    suppliers->setFilter(QStringLiteral("sensors.fk_version = %1").arg(version));
    suppliers->select();
    rememberedFormula = formulaId();
}

void DependSensorsWidget::changeFormula(int _id_formula)
{
    if (_id_formula > 0 && _id_formula == rememberedFormula)
        return;
    QString error;
    if (!syncSensorFormula(db, sensorId, qMax(0, _id_formula), &error)) {
        emit logMessage(error + suffix);
        return;
    }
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
        emit logMessage(query.lastError().text() + suffix);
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
        emit logMessage(query.lastError().text() + suffix + QLatin1Char('.'));
        return -1;
    }
    return query.next() ? query.value(0).toInt() : -1;
}

void DependSensorsWidget::setVisibleDock(bool _visible)
{
    if (QWidget *holder = parentWidget(); holder && holder->parentWidget())
        holder->parentWidget()->setVisible(_visible);
}

void DependSensorsWidget::reselect()
{
    model->select();
    ui->tableView->horizontalHeader()->setVisible(model->rowCount() > 0);
}
