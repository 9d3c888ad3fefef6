/*
 * Fills a tree model with one row per interrogator channel, switch-channel rows below switched
 * channels, and one row per sensor record below those; the tab's tree view shows it.
 * setChannelModel() builds the channel rows and invalidates the layout. On the draw tick,
 * treeDataTable() rebuilds the sensor rows when any record's parent row differs from the last
 * rebuild. Otherwise it rewrites the existing cells with model signals blocked. lastParents and
 * lastRows tie record positions to tree rows between rebuilds.
 */
#include "views/sensorscurrentdata.h"

#include "views/datatableview.h"
#include "views/peakparameters.h"

#include "ui_sensorscurrentdata.h"

#include <QSignalBlocker>
#include <QStandardItemModel>

#include <array>
#include <cmath>

namespace {

constexpr int defaultChannelCount = 8; // rows of an empty scheme
constexpr int scrollBarRoom = 20; // pixels left for the scroll area's vertical bar
constexpr int frameRoom = 2; // pixels of the scroll area's frame

const Qt::Alignment rightAligned = Qt::AlignRight | Qt::AlignVCenter;

// The seven sensor cells of a row, columns 1 to 7.
using SensorCells = std::array<QStandardItem *, SensorsCurrentData::columnCount - 1>;

void writeCells(const SensorCells &cells, const SensorDef &sensor, const QIcon &red,
                const QIcon &green)
{
    // A red icon marks a record whose wavelength equals its error value; every other record gets a
    // green one.
    cells[0]->setIcon(sensor.wavelength == sensor.errorValue ? red : green);
    cells[0]->setText(sensor.name);
    cells[1]->setText(QString::number(sensor.wavelength, 'f', 4));
    // A NaN value shows the not-found text instead of a number.
    cells[2]->setText(std::isnan(sensor.value) ? QStringLiteral("Датчик не найден!")
                                               : QString::number(sensor.value, 'f', 4));
    cells[3]->setText(sensor.units);
    cells[4]->setText(QString::number(sensor.power, 'f', 2));
    double width = 0;
    // The helpers report through their result and the out argument; a false result shows a
    // question mark.
    cells[5]->setText(halfMaximumWidth(sensor, width) ? QString::number(width, 'f', 4)
                                                      : QStringLiteral("?"));
    double slsr = 0;
    cells[6]->setText(sideLobeSuppression(sensor, slsr) ? QString::number(slsr, 'f', 2)
                                                        : QStringLiteral("?"));
}

QList<QStandardItem *> channelRow(const QString &text)
{
    QList<QStandardItem *> row{new QStandardItem(text)};
    // Only column 0 gets an item; the other columns of a channel row stay without items.
    for (int i = 1; i < SensorsCurrentData::columnCount; ++i)
        row.append(nullptr);
    return row;
}

} // namespace

SensorsCurrentData::SensorsCurrentData(QWidget *parent)
    : SensorsDataWidget(parent)
    , model(std::make_unique<QStandardItemModel>())
    , ui(new Ui_SensorsCurrentData)
    , table(new DataTableView(this))
{
    // The icons live in the library's resources.
    Q_INIT_RESOURCE(varnex);
    redIcon = QIcon(QStringLiteral(":/images/red_small.png"));
    greenIcon = QIcon(QStringLiteral(":/images/green_small.png"));
    ui->setupUi(this);
    ui->scrollArea->setWidget(table);
    model->setColumnCount(columnCount);
    const QStringList titles = {QObject::tr("Канал ОРНИК"),
                                QObject::tr("Название датчика"),
                                QObject::tr("Длина волны, нм"),
                                QObject::tr("Инженерное значение"),
                                QObject::tr("Единицы измерения"),
                                QObject::tr("Мощность пика, дБм"),
                                QObject::tr("Ширина на полувысоте, нм"),
                                QObject::tr("Подавление (SLSR), дБ")};
    for (int i = 0; i < columnCount; ++i)
        model->setHeaderData(i, Qt::Horizontal, titles.at(i), Qt::EditRole);
    ui->treeViewSensorData->setModel(model.get());
    // Only the tree view shows; the data table, its button and the scroll area start hidden.
    table->hide();
    ui->pushButton->hide();
    ui->scrollArea->hide();
}

// The tree view lets go of the model before the model goes.
SensorsCurrentData::~SensorsCurrentData()
{
    // Members are destroyed before the base widget deletes its children, so otherwise the model
    // would go while the view still points to it.
    ui->treeViewSensorData->setModel(nullptr);
    delete ui;
}

QTreeView *SensorsCurrentData::treeView() const
{
    return ui->treeViewSensorData;
}

void SensorsCurrentData::clear()
{
    table->clear();
}

void SensorsCurrentData::restart(const QDateTime &)
{
    table->clear();
}

void SensorsCurrentData::setConfigurationSensors(ConfigurationSensors sensors)
{
    table->setConfigurationSensors(std::move(sensors));
}

void SensorsCurrentData::setChannelModel(ChannelsDefinition scheme)
{
    model->removeRows(0, model->rowCount());
    channelItems.clear();
    // The next vector rebuilds the sensor rows, since their old parents are gone.
    layoutValid = false;
    skipLogged = false;
    defaultRows = scheme.isEmpty();
    // An empty scheme gives rows labelled 0 to 7 and keeps the previous scheme in channels.
    if (defaultRows) {
        for (int k = 0; k < defaultChannelCount; ++k) {
            const QList<QStandardItem *> row = channelRow(QString::number(k));
            channelItems.append(row.first());
            model->appendRow(row);
        }
    } else {
        channels = std::move(scheme);
        for (const IntChannelDef &channel : qAsConst(channels)) {
            // A switched channel is labelled with its number and switch name, and it gets one
            // child row per switch channel, labelled like 3.1 and 3.2 for channel 3.
            const QString text = channel.switchId > 0
                    ? QStringLiteral("%1 (%2)").arg(channel.number).arg(channel.switchName)
                    : QString::number(channel.number);
            const QList<QStandardItem *> row = channelRow(text);
            channelItems.append(row.first());
            model->appendRow(row);
            if (channel.switchId <= 0)
                continue;
            for (const ChannelDef &switchChannel : channel.switchChannels) {
                row.first()->appendRow(channelRow(
                        QStringLiteral("%1.%2").arg(channel.number).arg(switchChannel.number)));
            }
        }
    }
    QTreeView *view = ui->treeViewSensorData;
    // The constructor already attached the model, so this matters only after it was detached.
    if (view->model() != model.get())
        view->setModel(model.get());
    for (int i = 0; i < columnCount; ++i)
        view->resizeColumnToContents(i);
    view->expandAll();
}

void SensorsCurrentData::processSensorDefs()
{
    // Draw-tick hook: while refilling is off, the tree keeps its last contents.
    if (refillEnabled)
        treeDataTable();
}

void SensorsCurrentData::testDataTable()
{
    // Does nothing when there are no channel rows.
    if (!channelItems.isEmpty())
        channelItems.first()->setIcon(QIcon(QStringLiteral(":/images/red-ind.png")));
}

// Channel rows of a scheme have switch-channel rows below them when the
// channel has a switch; rows past the scheme and the 8 rows of an empty
// scheme never do.
bool SensorsCurrentData::hasSwitch(int row) const
{
    return !defaultRows && row < channels.size() && channels.at(row).switchId > 0;
}

// The row a record's row goes under: its channel's (modulo 8 in the rows of
// an empty scheme), or its switch channel's below that. Null when there is
// no such row.
QStandardItem *SensorsCurrentData::parentRow(const SensorDef &sensor) const
{
    // In the 8 default rows, channel 11 goes to row 3; in a scheme, the channel number is used
    // directly as the row index.
    const int row
            = defaultRows ? sensor.intChannelNumber % defaultChannelCount : sensor.intChannelNumber;
    if (row < 0 || row >= channelItems.size())
        return nullptr;
    QStandardItem *channel = channelItems.at(row);
    if (!sensor.useSwitch)
        return channel;
    // child() yields null for a switch channel number past the children, so such a record gets no
    // row.
    return hasSwitch(row) ? channel->child(sensor.switchChannelNumber) : nullptr;
}

void SensorsCurrentData::treeDataTable()
{
    const SensorDefVector sensors = getSensorsDefs();
    if (!sensors.isEmpty()) {
        // The first record's measurement time stands for the whole vector.
        ui->lineEdit_meastime->setText(
                sensors.first().measureTime.toString(QStringLiteral("hh:mm:ss dd.MM.yyyy")));
    }
    // A different count, or any record whose parent row changed, forces a rebuild; an invalid
    // layout always does.
    bool sameRows = layoutValid && sensors.size() == lastParents.size();
    for (int i = 0; sameRows && i < sensors.size(); ++i)
        sameRows = parentRow(sensors.at(i)) == lastParents.at(i);
    if (sameRows)
        rewriteSensorRows(sensors);
    else
        rebuildSensorRows(sensors);
}

void SensorsCurrentData::rebuildSensorRows(const SensorDefVector &sensors)
{
    for (int i = 0; i < channelItems.size(); ++i) {
        QStandardItem *channel = channelItems.at(i);
        if (hasSwitch(i)) {
            // Switch-channel rows stay; only the sensor rows under them go.
            for (int j = 0; j < channel->rowCount(); ++j)
                channel->child(j)->removeRows(0, channel->child(j)->rowCount());
        } else {
            channel->removeRows(0, channel->rowCount());
        }
    }
    lastParents.resize(sensors.size());
    lastRows.resize(sensors.size());
    for (int i = 0; i < sensors.size(); ++i) {
        const SensorDef &sensor = sensors.at(i);
        QStandardItem *parent = parentRow(sensor);
        lastParents[i] = parent;
        // The parent's row count before appending is the new row's index; -1 marks a record
        // without a row.
        lastRows[i] = parent ? parent->rowCount() : -1;
        if (!parent) {
            if (!skipLogged) {
                emit logMessage(tr("Sensor %1 (channel %2, switch channel %3) has no row in the "
                                   "device scheme and is not shown.")
                                        .arg(sensor.name)
                                        .arg(sensor.intChannelNumber)
                                        .arg(sensor.switchChannelNumber));
            }
            // Later records without a row are skipped silently until the next scheme.
            skipLogged = true;
            continue;
        }
        SensorCells cells;
        // Column 0 stays empty; the seven cells fill columns 1 to 7.
        QList<QStandardItem *> row{nullptr};
        for (QStandardItem *&cell : cells) {
            cell = new QStandardItem;
            row.append(cell);
        }
        // Wavelength, value, power and width are right-aligned.
        for (int column : {2, 3, 5, 6})
            row.at(column)->setTextAlignment(rightAligned);
        writeCells(cells, sensor, redIcon, greenIcon);
        parent->appendRow(row);
        // The channel row is the parent itself or, for a switch-channel row, the parent's parent;
        // its label becomes the record's interrogator channel number.
        channelItems.at(parent->parent() ? parent->parent()->row() : parent->row())
                ->setText(QString::number(sensor.intChannelNumber));
    }
    layoutValid = true;
    // Rows are hidden or shown only here, since a rewrite never changes which rows hold records.
    updateVisibility();
}

// The same rows as the last rebuild: only the cells change. The model stays
// silent while they are written and the tree view, its only viewer, repaints
// its visible rows once: a dataChanged over thousands of rows would make it
// measure every row again.
void SensorsCurrentData::rewriteSensorRows(const SensorDefVector &sensors)
{
    {
        const QSignalBlocker blocker(model.get());
        for (int i = 0; i < sensors.size(); ++i) {
            QStandardItem *parent = lastParents.at(i);
            if (!parent)
                continue;
            const int row = lastRows.at(i);
            SensorCells cells;
            for (int k = 0; k < int(cells.size()); ++k)
                cells[k] = parent->child(row, k + 1);
            writeCells(cells, sensors.at(i), redIcon, greenIcon);
            channelItems.at(parent->parent() ? parent->parent()->row() : parent->row())
                    ->setText(QString::number(sensors.at(i).intChannelNumber));
        }
    }
    // With the model silent, this repaint is what makes the new text visible.
    ui->treeViewSensorData->viewport()->update();
}

void SensorsCurrentData::updateVisibility()
{
    QTreeView *view = ui->treeViewSensorData;
    for (int i = 0; i < model->rowCount(); ++i) {
        QStandardItem *channel = i < channelItems.size() ? channelItems.at(i) : nullptr;
        // A switched channel always has its switch-channel rows as children, so it shows while any
        // exist; those rows hide when they hold no sensors.
        const bool empty = !channel || !channel->hasChildren();
        view->setRowHidden(i, QModelIndex(), empty);
        if (empty || !hasSwitch(i))
            continue;
        for (int j = 0; j < channel->rowCount(); ++j)
            view->setRowHidden(j, channel->index(), !channel->child(j)->hasChildren());
    }
}

void SensorsCurrentData::resizeEvent(QResizeEvent *event)
{
    SensorsDataWidget::resizeEvent(event);
    resizeTableWidget();
}

void SensorsCurrentData::resizeTableWidget()
{
    const int height = table->needHeight();
    const QWidget *area = ui->scrollArea;
    // The width leaves 20 pixels when the table is taller than the area and the bar appears, and 2
    // for the frame otherwise. For example, an area 300 wide and 400 high with a table needing 500
    // gives a width of 280.
    const int room = height > area->height() ? scrollBarRoom : frameRoom;
    table->resize(area->width() - room, height);
}
