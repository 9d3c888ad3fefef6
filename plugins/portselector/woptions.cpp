/*
 * Shows the module's options and writes the edited ones back. readOptions copies the table out,
 * rebuilds the checkbox rows through setChanNum and sets the delay, switch type and channel limit
 * widgets; writeOptions gathers the checkboxes into selection and stores the four edited values.
 * When a module is set, both go through its withOptions, so the table is touched only under its
 * guard; without one they use options directly. changedChanNumMax enables only rows below the
 * limit.
 */
#include "plugins/portselector/woptions.h"

#include "core/zomifound.h"
#include "plugins/portselector/channelwidget.h"
#include "plugins/portselector/portselector.h"
#include "ui_woptions.h"

#include <QCheckBox>

WOptions::WOptions(QWidget *parent)
    : WAbstractOptions(parent)
    , ui(std::make_unique<Ui::WOptions>())
{
    ui->setupUi(this);
    QTableWidget *table = ui->tableWidget;
    table->setColumnCount(1);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    cellPalette = makeCellPalette(table);
    connect(ui->channummax, qOverload<int>(&QSpinBox::valueChanged), this,
            &WOptions::changedChanNumMax);
}

WOptions::~WOptions() = default;

void WOptions::setModule(ZoMIFound *owner)
{
    module = owner;
}

ModuleOptions WOptions::copyOptions() const
{
    // The lambda returns a copy, so nothing is held once the guard is released.
    if (module)
        return module->withOptions([](ModuleOptions &table) { return table; });
    return options ? *options : ModuleOptions();
}

void WOptions::readOptions()
{
    const ModuleOptions table = copyOptions();
    const int num = table.value(PortSelector::chanNumKey).toInt();
    selection = table.value(PortSelector::selectedKey).toBitArray();
    // The stored selection is fitted to the channel count: a count of 4 with 6 stored bits drops
    // the last two, one with 2 bits adds two unselected rows, and a missing or negative count
    // gives no rows.
    selection.resize(qMax(num, 0));
    setChanNum(selection.size());
    ui->delay->setValue(table.value(PortSelector::delayKey).toInt());
    const int type = ui->switchtype->findText(table.value(PortSelector::switchTypeKey).toString(),
                                              Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A missing or unknown switch type falls back to the first entry, since findText answers -1.
    ui->switchtype->setCurrentIndex(qMax(type, 0));
    const int max = table.value(PortSelector::chanNumMaxKey).toInt();
    // The maximum is set before the value, so a stored limit above the channel count is clamped to
    // that count.
    ui->channummax->setMaximum(num);
    ui->channummax->setValue(max);
    // Called directly, because valueChanged does not fire when the spin box already held this
    // value.
    changedChanNumMax(max);
}

void WOptions::writeOptions()
{
    QTableWidget *table = ui->tableWidget;
    // Rows past the size of selection are skipped, and a cell that is not a checkbox reads as
    // unselected.
    for (int row = 0; row < table->rowCount() && row < selection.size(); ++row) {
        const auto *box = qobject_cast<QCheckBox *>(table->cellWidget(row, 0));
        selection.setBit(row, box && box->isChecked());
    }
    const int delay = ui->delay->value();
    const QBitArray selected = selection;
    const QString type = ui->switchtype->currentText();
    const int max = ui->channummax->value();
    // The values are read from the widgets before the guard is taken, so the lambda only inserts
    // them; the channel count itself is never written here.
    auto store = [&](ModuleOptions &options) {
        options.insert(PortSelector::delayKey, delay);
        options.insert(PortSelector::selectedKey, selected);
        options.insert(PortSelector::switchTypeKey, type);
        options.insert(PortSelector::chanNumMaxKey, max);
    };
    if (module)
        module->withOptions(store);
    else if (options)
        store(*options);
}

void WOptions::setChanNum(int num)
{
    QTableWidget *table = ui->tableWidget;
    if (num <= 0) {
        table->setRowCount(0);
        selection.resize(0);
        return;
    }
    // Resized before the rows are built, so each new checkbox takes its mark from its row's bit;
    // added rows start unchecked.
    selection.resize(num);
    // Row and column counts drop to zero first, so every old row is removed before the new cells
    // are set.
    table->setRowCount(0);
    table->setRowCount(num);
    table->setColumnCount(0);
    table->setColumnCount(1);
    for (int row = 0; row < num; ++row) {
        auto *box = new QCheckBox(tr("Channel %1").arg(row + 1));
        table->setCellWidget(row, 0, box);
        box->setChecked(selection.testBit(row));
        box->setPalette(cellPalette);
    }
    table->resizeColumnToContents(0);
    // The limit comes from the stored table rather than the spin box.
    changedChanNumMax(copyOptions().value(PortSelector::chanNumMaxKey).toInt());
}

void WOptions::changedChanNumMax(int max)
{
    QTableWidget *table = ui->tableWidget;
    for (int row = 0; row < table->rowCount(); ++row) {
        // Rows without a widget are skipped; a limit of 3 leaves rows 0 to 2 enabled.
        if (QWidget *box = table->cellWidget(row, 0))
            box->setEnabled(row < max);
    }
}
