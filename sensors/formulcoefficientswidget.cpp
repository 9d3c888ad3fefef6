#include "formulcoefficientswidget.h"

#include "config/qsqlreadonlydelegate.h"
#include "sensorformulasync.h"
#include "spinboxdelegate.h"
#include "ui_formulcoefficientswidget.h"

#include <QHeaderView>
#include <QSqlRelationalDelegate>
#include <QSqlRelationalTableModel>

namespace {
const QString suffix = QStringLiteral(" [Coefficients Widget]");
constexpr QAbstractItemView::EditTriggers editTriggers = QAbstractItemView::DoubleClicked
        | QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed
        | QAbstractItemView::AnyKeyPressed;
} // namespace

FormulCoefficientsWidget::FormulCoefficientsWidget(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::FormulCoefficientsWidget>())
    , db(QSqlDatabase::database())
{
    ui->setupUi(this);
    model = new QSqlRelationalTableModel(this, db);
    model->setTable(QStringLiteral("coeffvalues"));
    model->setEditStrategy(QSqlTableModel::OnFieldChange);
    model->setJoinMode(QSqlRelationalTableModel::LeftJoin);
    const int nameColumn = model->fieldIndex(QStringLiteral("fk_coeffname"));
    const int valueColumn = model->fieldIndex(QStringLiteral("value"));
    model->setRelation(nameColumn,
                       QSqlRelation(QStringLiteral("coeffnames"), QStringLiteral("idcoeffname"),
                                    QStringLiteral("name")));
    model->setHeaderData(nameColumn, Qt::Horizontal, tr("Name"));
    model->setHeaderData(valueColumn, Qt::Horizontal, tr("Value"));
    model->setFilter(QStringLiteral("fk_sensor = %1").arg(sensorId));
    model->setSort(0, Qt::AscendingOrder);

    QTableView *view = ui->tableViewSensorCoefficients;
    view->setModel(model);
    view->setItemDelegate(new QSqlRelationalDelegate(view));
    view->setItemDelegateForColumn(nameColumn, new QSqlReadonlyDelegate(view));
    view->setItemDelegateForColumn(valueColumn, new SpinBoxDelegate(15, view));
    // The name stands left of the value.
    QHeaderView *header = view->horizontalHeader();
    header->swapSections(header->visualIndex(valueColumn), header->visualIndex(nameColumn));
    header->setSectionResizeMode(QHeaderView::Stretch);
    view->setColumnHidden(model->fieldIndex(QStringLiteral("idcoeffvalue")), true);
    view->setColumnHidden(model->fieldIndex(QStringLiteral("fk_sensor")), true);
    reselect();
}

FormulCoefficientsWidget::~FormulCoefficientsWidget() = default;

void FormulCoefficientsWidget::setSensorId(int _id, const QString &_name)
{
    sensorId = _id;
    sensorName = _name;
    if (parentWidget() && parentWidget()->isWindow())
        parentWidget()->setWindowTitle(tr("Coefficients [Sensor: %1]").arg(_name));
    model->setFilter(QStringLiteral("fk_sensor = %1").arg(sensorId));
    reselect();
}

void FormulCoefficientsWidget::changeFormula(int _id_formula)
{
    QString error;
    if (!syncSensorFormula(db, sensorId, qMax(0, _id_formula), &error))
        emit logMessage(error + suffix);
    reselect();
}

void FormulCoefficientsWidget::enableEdit(bool enable)
{
    ui->tableViewSensorCoefficients->setEditTriggers(enable ? editTriggers
                                                            : QAbstractItemView::NoEditTriggers);
}

void FormulCoefficientsWidget::setVisibleDock(bool _visible)
{
    if (QWidget *holder = parentWidget(); holder && holder->parentWidget())
        holder->parentWidget()->setVisible(_visible);
}

void FormulCoefficientsWidget::reselect()
{
    model->select();
    ui->tableViewSensorCoefficients->horizontalHeader()->setVisible(model->rowCount() > 0);
}
