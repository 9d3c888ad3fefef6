/*
 * Dock over `coeffvalues` rows for one sensor. The coefficient name column maps to
 * `coeffnames.name` through a relation and is read-only. The value column is edited through
 * SpinBoxDelegate. Headers are swapped so the name stands left of the value. changeFormula
 * rebuilds the rows through syncSensorFormula and always reselects. enableEdit switches the
 * table's edit triggers.
 */
#include "formulcoefficientswidget.h"

#include "config/qsqlreadonlydelegate.h"
#include "sensorformulasync.h"
#include "spinboxdelegate.h"
#include "ui_formulcoefficientswidget.h"

#include <QHeaderView>
#include <QSqlRelationalTableModel>

namespace {
const QString coefficientsSuffix = QStringLiteral(" [Coefficients Widget]");
// The triggers used while editing is on. Selecting a cell alone does not open an editor.
constexpr QAbstractItemView::EditTriggers coefficientEditTriggers = QAbstractItemView::DoubleClicked
        | QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed
        | QAbstractItemView::AnyKeyPressed;
} // namespace

FormulCoefficientsWidget::FormulCoefficientsWidget(QWidget *parent)
    : SensorDockWidget(QStringLiteral("coeffvalues"), QStringLiteral("fk_sensor"), parent)
    , ui(std::make_unique<Ui::FormulCoefficientsWidget>())
{
    ui->setupUi(this);
    const int nameColumn = model->fieldIndex(QStringLiteral("fk_coeffname"));
    const int valueColumn = model->fieldIndex(QStringLiteral("value"));
    model->setRelation(nameColumn,
                       QSqlRelation(QStringLiteral("coeffnames"), QStringLiteral("idcoeffname"),
                                    QStringLiteral("name")));
    model->setHeaderData(nameColumn, Qt::Horizontal, tr("Name"));
    model->setHeaderData(valueColumn, Qt::Horizontal, tr("Value"));
    // Rows are ordered by the table's first column.
    model->setSort(0, Qt::AscendingOrder);

    QTableView *view = ui->tableViewSensorCoefficients;
    attachView(view);
    view->setColumnHidden(model->fieldIndex(QStringLiteral("idcoeffvalue")), true);
    view->setColumnHidden(model->fieldIndex(QStringLiteral("fk_sensor")), true);
    view->setItemDelegateForColumn(nameColumn, new QSqlReadonlyDelegate(view));
    view->setItemDelegateForColumn(valueColumn, new SpinBoxDelegate(15, view));
    QHeaderView *header = view->horizontalHeader();
    // Only the visual order changes. The delegates and hidden columns are keyed by model column,
    // so they still apply.
    header->swapSections(header->visualIndex(valueColumn), header->visualIndex(nameColumn));
}

FormulCoefficientsWidget::~FormulCoefficientsWidget() = default;

void FormulCoefficientsWidget::setSensorId(int _id, const QString &_name)
{
    if (parentWidget() && parentWidget()->isWindow())
        parentWidget()->setWindowTitle(tr("Coefficients [Sensor: %1]").arg(_name));
    showSensor(_id, _name);
}

void FormulCoefficientsWidget::changeFormula(int _id_formula)
{
    QString error;
    // Unlike the dependencies widget, nothing is skipped here when the same formula comes again.
    if (!syncSensorFormula(db, sensorId, qMax(0, _id_formula), &error))
        emit logMessage(error + coefficientsSuffix);
    // Runs even after a failed sync, so the table shows what the database now holds.
    reselect();
}

void FormulCoefficientsWidget::enableEdit(bool enable)
{
    // Off removes every trigger, but the rows and their delegates stay as they are.
    ui->tableViewSensorCoefficients->setEditTriggers(enable ? coefficientEditTriggers
                                                            : QAbstractItemView::NoEditTriggers);
}
