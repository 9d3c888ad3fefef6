/*
 * Builds and updates the channel grid: setChanNum rebuilds one ChannelWidget row per channel and
 * maps each row's click and manual selection through the two signal mappers to its row number. A
 * click therefore emits chanChanged and also lights that row at once through setChan, before the
 * module answers; later setChan calls move the lamp. Selection changes are gathered from all rows
 * into one bit array for selectedChanged, and setSeletedChannels applies an array back onto the
 * rows.
 */
#include "plugins/portselector/wmain.h"

#include "plugins/portselector/channelwidget.h"
#include "ui_wmain.h"

#include <QRadioButton>

// The lamp images live in the plug-in's own resources; a library links them
// statically, so it registers them itself.
static void initLampResources()
{
    // Kept outside the anonymous namespace, because Q_INIT_RESOURCE cannot be used inside a
    // namespace.
    Q_INIT_RESOURCE(portselector);
}

namespace {

QIcon lampIcon(const QString &path)
{
    QIcon icon;
    // Registered for the 16x16 size only, in the normal, unchecked state.
    icon.addFile(path, QSize(16, 16), QIcon::Normal, QIcon::Off);
    return icon;
}

} // namespace

WMain::WMain(QWidget *parent)
    : WAbstractMain(parent)
    , ui(std::make_unique<Ui::WMain>())
{
    ui->setupUi(this);
    connect(&switchMapper, &QSignalMapper::mappedInt, this, &WMain::chanChanged);
    connect(&switchMapper, &QSignalMapper::mappedInt, this, &WMain::setChan);
    connect(&selectionMapper, &QSignalMapper::mappedInt, this, &WMain::onSelect);
    initLampResources();
    litIcon = lampIcon(QStringLiteral(":/icons/shinebutton_16x16.png"));
    unlitIcon = lampIcon(QStringLiteral(":/icons/noshinebutton_16x16.png"));
    ui->tableWidget->setColumnCount(1);
    ui->tableWidget->horizontalHeader()->hide();
    ui->tableWidget->verticalHeader()->hide();
    cellPalette = makeCellPalette(ui->tableWidget);
}

WMain::~WMain() = default;

ChannelWidget *WMain::cell(int row) const
{
    return qobject_cast<ChannelWidget *>(ui->tableWidget->cellWidget(row, 0));
}

void WMain::setChan(int ch)
{
    const int rows = ui->tableWidget->rowCount();
    // Every lamp goes dark first, so at most the new row stays lit.
    for (int row = 0; row < rows; ++row)
        cell(row)->setIcon(unlitIcon);
    // A row in range is checked and lit; -1 from a failed switch falls through, leaving every row
    // dark and unchecked.
    if (ch >= 0 && ch < rows) {
        cell(ch)->setCheck(true);
        cell(ch)->setIcon(litIcon);
        return;
    }
    // The checked button of an exclusive group stays checked.
    for (int row = 0; row < rows; ++row)
        cell(row)->setCheck(false);
}

void WMain::setChanNum(int num)
{
    QTableWidget *table = ui->tableWidget;
    int onRow = -1;
    // The checked row is remembered before the rebuild: with row 2 checked and the count going
    // from 8 to 4, the new row 2 is checked and lit again, while a checked row past the new count
    // is lost.
    for (int row = 0; row < table->rowCount() && onRow < 0; ++row) {
        if (cell(row)->isChecked())
            onRow = row;
    }
    // Zero or a negative count, such as the module's -1 for an unreadable switch, empties the
    // grid.
    if (num <= 0) {
        table->setRowCount(0);
        return;
    }
    // A count change rebuilds every row with a new cell instead of adding or removing rows.
    table->clear();
    table->setRowCount(num);
    // The group keeps only the new rows' buttons, so exclusivity spans exactly the current grid.
    for (QAbstractButton *button : radioGroup.buttons())
        radioGroup.removeButton(button);
    for (int row = 0; row < num; ++row) {
        auto *channel = new ChannelWidget(row + 1);
        channel->setPalette(cellPalette);
        channel->setIcon(row == onRow ? litIcon : unlitIcon);
        if (row == onRow)
            channel->setCheck(true);
        radioGroup.addButton(channel->radioButton());
        connect(channel, &ChannelWidget::clicked, &switchMapper, qOverload<>(&QSignalMapper::map));
        connect(channel, &ChannelWidget::selectedManually, &selectionMapper,
                qOverload<>(&QSignalMapper::map));
        // Both mappers map the cell to its 0-based row, while the cell itself is given row + 1.
        switchMapper.setMapping(channel, row);
        selectionMapper.setMapping(channel, row);
        table->setCellWidget(row, 0, channel);
    }
    table->resizeColumnToContents(0);
}

void WMain::setSeletedChannels(QBitArray channels)
{
    // Only rows present in both are touched: a shorter array leaves later rows unchanged, and a
    // longer one is cut to the grid.
    const int rows = qMin(channels.size(), ui->tableWidget->rowCount());
    for (int row = 0; row < rows; ++row)
        cell(row)->setSelect(channels.testBit(row));
}

void WMain::onSelect(int)
{
    const int rows = ui->tableWidget->rowCount();
    // The array is rebuilt from every row on each change, so the ch argument is not needed.
    QBitArray selection(rows);
    for (int row = 0; row < rows; ++row)
        selection.setBit(row, cell(row)->isSelected());
    emit selectedChanged(selection);
}
