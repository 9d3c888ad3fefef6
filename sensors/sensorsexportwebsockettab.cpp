/*
 * Fills one interrogator channel's table with sensors, limits how many rows may be checked, and
 * packs the checked rows into one channel block of the sensor-table format. FillTable sorts its
 * own copy of the list and appends one row per sensor. Any later item change in the table goes to
 * recount(), which counts the checked rows, updates the label and locks or unlocks the unchecked
 * boxes through toggleCheckBoxes(). getSensorsFromTab() reads the checked rows' displayed texts
 * back into numbers, so it depends on the texts FillTable wrote. The table owns every item created
 * here.
 */
#include "sensorsexportwebsockettab.h"

#include "sensortableformat.h"
#include "ui_sensorsexportwebsockettab.h"

#include <QHeaderView>
#include <QTableWidgetItem>

#include <algorithm>

// The id column is filled for every row but hidden at the end of the constructor, so the operator
// never sees it.
SensorsExportWebSocketTab::SensorsExportWebSocketTab(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::SensorsExportWebSocketTab>())
{
    ui->setupUi(this);
    QTableWidget *table = ui->tableWidget;
    table->setColumnCount(ColumnCount);
    table->setHorizontalHeaderLabels({tr("id"), tr("Экспортировать"), tr("Имя датчика"),
                                      tr("Серийный номер"), tr("Граница слева"),
                                      tr("Граница справа"), tr("Ширина датчика")});
    table->setShowGrid(true);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setColumnHidden(IdColumn, true);
}

SensorsExportWebSocketTab::~SensorsExportWebSocketTab() = default;

void SensorsExportWebSocketTab::FillTable(QVector<SensorDef> sensors)
{
    // Sorts by bottom, largest first, and keeps the input order of equal bottoms: bottoms 1540,
    // 1560, 1550 become rows 1560, 1550, 1540.
    std::stable_sort(sensors.begin(), sensors.end(),
                     [](const SensorDef &a, const SensorDef &b) { return a.bottom > b.bottom; });
    QTableWidget *table = ui->tableWidget;
    // Only editing is cleared. A new QTableWidgetItem is user-checkable by default, so the export
    // box can still be ticked while its text stays fixed.
    const auto readOnly = [](const QString &text) {
        auto *item = new QTableWidgetItem(text);
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        return item;
    };
    // Fixed 4 decimals, so 1549.56789 shows as "1549.5679". The packed values are parsed from
    // these texts and keep only this precision.
    const auto nm = [](double value) { return QString::number(value, 'f', 4); };
    for (const SensorDef &sensor : qAsConst(sensors)) {
        // Rows are appended after any that are already in the table.
        const int row = table->rowCount();
        table->insertRow(row);
        table->setItem(row, IdColumn, new QTableWidgetItem(QString::number(sensor.sensorId)));
        QTableWidgetItem *box = readOnly(QString());
        box->setCheckState(Qt::Unchecked);
        table->setItem(row, ExportColumn, box);
        table->setItem(row, NameColumn, readOnly(sensor.name));
        table->setItem(row, SerialColumn, readOnly(sensor.serialNum));
        table->setItem(row, BottomColumn, readOnly(nm(sensor.bottom)));
        table->setItem(row, TopColumn, readOnly(nm(sensor.top)));
        table->setItem(row, WindowColumn, readOnly(nm(sensor.wlWindow)));
    }
    // The connection is made after the rows exist, so the setItem calls above do not run
    // recount(). UniqueConnection stops a second fill from connecting twice. An empty list makes
    // no connection and leaves the label unchanged.
    if (!sensors.isEmpty())
        connect(table, &QTableWidget::itemChanged, this, &SensorsExportWebSocketTab::recount,
                Qt::UniqueConnection);
}

int SensorsExportWebSocketTab::checkedRows() const
{
    int checked = 0;
    for (int row = 0; row < ui->tableWidget->rowCount(); ++row) {
        // Any state other than Unchecked counts, partially checked included.
        if (ui->tableWidget->item(row, ExportColumn)->checkState() != Qt::Unchecked)
            ++checked;
    }
    return checked;
}

void SensorsExportWebSocketTab::recount(QTableWidgetItem *)
{
    // The changed item is ignored: every call counts all rows, whichever column changed.
    const int checked = checkedRows();
    ui->label_senscount->setText(tr("Выбрано датчиков: ") + QString::number(checked)
                                 + QStringLiteral("/16"));
    // The flag makes the lock change once per crossing: the flag changes
    // that toggleCheckBoxes() makes come back here and change nothing more.
    if (checked >= SensorTableFormat::maxTickedPerBlock && checkBoxesEnabled) {
        checkBoxesEnabled = false;
        toggleCheckBoxes(false);
    } else if (checked < SensorTableFormat::maxTickedPerBlock && !checkBoxesEnabled) {
        checkBoxesEnabled = true;
        toggleCheckBoxes(true);
    }
}

// Checked rows keep their flag, so the operator can still untick one while the rest are locked,
// which brings the count below 16 and unlocks them again.
void SensorsExportWebSocketTab::toggleCheckBoxes(bool on)
{
    for (int row = 0; row < ui->tableWidget->rowCount(); ++row) {
        QTableWidgetItem *box = ui->tableWidget->item(row, ExportColumn);
        if (box->checkState() != Qt::Unchecked)
            continue;
        box->setFlags(on ? box->flags() | Qt::ItemIsUserCheckable
                         : box->flags() & ~Qt::ItemIsUserCheckable);
    }
}

QByteArray SensorsExportWebSocketTab::getSensorsFromTab()
{
    // The block starts zeroed, so every slot left unwritten has centre 0 and reads back as empty.
    QByteArray block(SensorTableFormat::blockBytes, '\0');
    const QTableWidget *table = ui->tableWidget;
    int number = 1;
    // Never more than the operator can check, whatever set the states.
    for (int row = 0; row < table->rowCount() && number <= SensorTableFormat::maxTickedPerBlock;
         ++row) {
        if (table->item(row, ExportColumn)->checkState() == Qt::Unchecked)
            continue;
        // Example: bottom "1549.5000", top "1550.5000", window "1.0000" give centre 1550.0, left
        // -0.5 and right 0.5.
        const double bottom = table->item(row, BottomColumn)->text().toDouble();
        const double top = table->item(row, TopColumn)->text().toDouble();
        const float window = table->item(row, WindowColumn)->text().toFloat();
        // number 1 to 16 fills slots 0 to 15 in table order.
        SensorTableFormat::writeRecord(block.data(), number,
                                       {(bottom + top) * 0.5, -window * 0.5f, window * 0.5f});
        ++number;
    }
    return block;
}
