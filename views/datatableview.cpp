/*
 * Keeps a tree of channel, switch, switch-channel and sensor rows and paints it as a table.
 * addSensorsData() finds or creates the path of channel rows for a sensor, using the names from
 * the configuration set by setConfigurationSensors(), and then adds or updates the sensor's row.
 * needHeight() and paintEvent() walk the same tree. Each sensor row is one line plus a one-pixel
 * gap, which both walks must count alike. Cell sizes come from the paint font through
 * resizeCellSizes().
 */
#include "views/datatableview.h"

#include "views/peakparameters.h"

#include <QPainter>

namespace {

// Plain texts, never translated; trailing and leading blanks included.
const QStringList columnTitles = {QStringLiteral("Инженерное значение "),
                                  QStringLiteral("Длина волны "),
                                  QStringLiteral("Время "),
                                  QStringLiteral("Единицы измерения "),
                                  QStringLiteral("Мощность пика "),
                                  QStringLiteral("Ширина на полувысоте"),
                                  QStringLiteral(" Подавление (SLSR) ")};

constexpr int rootX = 5; // pixels from the left edge to the root's title

// A field width of 0 adds no padding: fixed(1.5, 4) gives "1.5000".
QString fixed(double value, int decimals)
{
    return QStringLiteral("%1").arg(value, 0, 'f', decimals);
}

QString optionalFixed(bool valid, double value, int decimals)
{
    return valid ? fixed(value, decimals) : QStringLiteral("?");
}

// The first child of `parent` of the kind sought with that id.
template<class Item>
Item *childWithId(const TableChannelItem *parent, int id)
{
    // Linear scan. The dynamic_cast keeps a sensor row and a channel row that share an id apart.
    for (TableDataItem *child : parent->children) {
        auto *item = dynamic_cast<Item *>(child);
        if (item && item->id == id)
            return item;
    }
    return nullptr;
}

// The name is used only when the row is created; an existing row keeps its first name.
TableChannelItem *channelRow(TableChannelItem *parent, int id, const QString &name)
{
    if (TableChannelItem *found = childWithId<TableChannelItem>(parent, id))
        return found;
    auto *item = new TableChannelItem(parent, name, id);
    parent->children.append(item);
    return item;
}

} // namespace

// Deletion recurses, since each child channel deletes its own children.
TableChannelItem::~TableChannelItem()
{
    qDeleteAll(children);
}

// The root is named tr("Device"), and drawChannelLine() recognises it by that name alone to draw
// the column titles.
DataTableView::DataTableView(QWidget *parent)
    : QWidget(parent)
    , root(new TableChannelItem(nullptr, tr("Device"), 0))
    , paintFont(QStringLiteral("MS Shell Dlg 2"), 8)
{
    // Sizes are computed here so that needHeight() has a real lineHeight before the first paint.
    resizeCellSizes();
}

DataTableView::~DataTableView()
{
    delete root;
}

void DataTableView::setConfigurationSensors(ConfigurationSensors sensors)
{
    configSensors = std::move(sensors);
}

void DataTableView::setPaintFont(QFont font)
{
    paintFont = font;
}

// Only the rows below the root are deleted; the root itself stays.
void DataTableView::clear()
{
    qDeleteAll(root->children);
    root->children.clear();
}

int DataTableView::needHeight()
{
    // The root's own line. For a root with one channel of two sensors and lineHeight 20: 20 + 20 +
    // 21 + 21 = 82.
    int height = lineHeight;
    countLinesHeight(root, height);
    return height;
}

// Every row below `item`, plus the one-pixel gap above each sensor row.
void DataTableView::countLinesHeight(TableDataItem *item, int &height)
{
    auto *channel = dynamic_cast<TableChannelItem *>(item);
    if (!channel)
        return;
    for (TableDataItem *child : channel->children) {
        height += lineHeight;
        // The extra pixel matches the y += 1 in drawSensorLine().
        if (dynamic_cast<TableSensorItem *>(child))
            height += 1;
        else
            countLinesHeight(child, height);
    }
}

QString DataTableView::getInterrogatorChannelNumber(int intChannelId) const
{
    // The first matching sensor wins; an empty text when none matches.
    for (const ConfigSensor &sensor : configSensors) {
        if (sensor.intChannelId == intChannelId)
            return QString::number(sensor.intChannelNumber);
    }
    return QString();
}

QPair<QString, QString> DataTableView::getSwitchAndChannelNames(int switchId,
                                                                int switchChannelId) const
{
    for (const ConfigSensor &sensor : configSensors) {
        if (sensor.switchId == switchId && sensor.switchChannelId == switchChannelId)
            return {sensor.switchName, QString::number(sensor.switchChannelNumber)};
    }
    // A pair of empty texts when no sensor matches.
    return {};
}

QString DataTableView::getSensorName(int sensorId) const
{
    for (const ConfigSensor &sensor : configSensors) {
        if (sensor.sensorId == sensorId)
            return sensor.name;
    }
    return QString();
}

void DataTableView::addSensorsData(const SensorDef &sensor)
{
    // Ids below 1 are ignored entirely.
    if (sensor.sensorId < 1)
        return;
    const QString name = QLatin1Char(' ') + getSensorName(sensor.sensorId);
    TableChannelItem *channel = channelRow(root, sensor.intChannelId,
                                           getInterrogatorChannelNumber(sensor.intChannelId));
    // Without a switch, the sensor hangs directly under its channel; otherwise the path is
    // channel, switch, switch channel, sensor.
    if (!sensor.useSwitch) {
        addSensorItem(channel, name, sensor);
        return;
    }
    const QPair<QString, QString> names
            = getSwitchAndChannelNames(sensor.switchId, sensor.switchChannelId);
    TableChannelItem *opticalSwitch = channelRow(channel, sensor.switchId, names.first);
    addSensorItem(channelRow(opticalSwitch, sensor.switchChannelId, names.second), name, sensor);
}

TableSensorItem *DataTableView::addSensorItem(TableChannelItem *parent, const QString &name,
                                              const SensorDef &sensor)
{
    double width = 0;
    double slsr = 0;
    // The texts show "?" when these return false.
    const bool haveWidth = halfMaximumWidth(sensor, width);
    const bool haveSlsr = sideLobeSuppression(sensor, slsr);
    const QStringList values
            = {fixed(sensor.value, 4),
               fixed(sensor.wavelength, 4),
               sensor.measureTime.toString(QStringLiteral("hh:mm:ss.zzz ")),
               sensor.units,
               optionalFixed(sensor.peakPower.isValid(), sensor.peakPower.toDouble(), 2),
               optionalFixed(haveWidth, width, 2),
               optionalFixed(haveSlsr, slsr, 2)};
    // An existing row keeps its name; only its value texts are refreshed.
    if (TableSensorItem *row = childWithId<TableSensorItem>(parent, sensor.sensorId)) {
        if (row->values.size() == values.size())
            row->values = values;
        return row;
    }
    auto *row = new TableSensorItem(parent, name, sensor.sensorId, values);
    parent->children.append(row);
    return row;
}

void DataTableView::resizeCellSizes()
{
    const QFontMetrics metrics(paintFont);
    // For a font height of 13, 13 * 1.4 = 18.2 truncates to 18.
    lineHeight = int(metrics.height() * 1.4);
    // Every value column is as wide as the first title.
    valueColumnWidth = metrics.horizontalAdvance(columnTitles.first());
    indent = lineHeight;
    // The name column ends four line heights past one value column width, whatever the indentation
    // depth.
    nameColumnRight = valueColumnWidth + 4 * lineHeight;
    backgroundColor = QColor(QStringLiteral("gainsboro"));
    channelFillColor = QColor(QStringLiteral("silver"));
    titleColor = QColor(QStringLiteral("crimson"));
    separatorColor = QColor(QStringLiteral("dimgray"));
    evenFillColor = QColor(QStringLiteral("lightsteelblue"));
    evenNameColor = QColor(QStringLiteral("navy"));
    oddFillColor = QColor(QStringLiteral("azure"));
    oddNameColor = QColor(QStringLiteral("mediumblue"));
    valueTextColor = QColor(QStringLiteral("black"));
}

void DataTableView::paintEvent(QPaintEvent *)
{
    // Sizes are recomputed on every paint, so a font set by setPaintFont() takes effect at the
    // next paint.
    resizeCellSizes();
    QPainter painter(this);
    painter.setFont(paintFont);
    painter.fillRect(QRect(QPoint(0, 0), QPoint(width() - 1, height() - 1)), backgroundColor);
    int y = 0;
    // y is passed by reference and grows as the walk goes down the tree.
    drawTableLine(root, 0, painter, rootX, y);
}

void DataTableView::drawTableLine(TableDataItem *item, int position, QPainter &painter, int x,
                                  int &y)
{
    // Any other kind of item draws nothing.
    if (auto *sensor = dynamic_cast<TableSensorItem *>(item))
        drawSensorLine(sensor, position, painter, x, y);
    else if (auto *channel = dynamic_cast<TableChannelItem *>(item))
        drawChannelLine(channel, painter, x, y);
}

void DataTableView::drawSensorLine(TableSensorItem *item, int position, QPainter &painter, int x,
                                   int &y)
{
    // The one-pixel gap above each sensor row, counted by countLinesHeight().
    y += 1;
    // position is the row's index among its siblings, so the colours alternate within each parent.
    const bool even = position % 2 == 0;
    const QColor fill = even ? evenFillColor : oddFillColor;
    const QColor nameColor = even ? evenNameColor : oddNameColor;
    // The name cell starts at the indented x, so deeper rows get a narrower name cell.
    const QRect nameCell(QPoint(x, y), QPoint(nameColumnRight - 1, y + lineHeight - 1));
    painter.fillRect(nameCell, fill);
    painter.setFont(paintFont);
    painter.setPen(nameColor);
    painter.drawText(nameCell, Qt::AlignLeft | Qt::AlignVCenter, item->name);
    for (int k = 0; k < item->values.size(); ++k) {
        // With nameColumnRight 180 and valueColumnWidth 100, cell 1 spans pixels 280 to 379.
        const QRect cell(
                QPoint(nameColumnRight + k * valueColumnWidth, y),
                QPoint(nameColumnRight + (k + 1) * valueColumnWidth - 1, y + lineHeight - 1));
        painter.fillRect(cell, fill);
        painter.setPen(valueTextColor);
        painter.drawText(cell, Qt::AlignRight | Qt::AlignVCenter, item->values.at(k));
    }
}

void DataTableView::drawChannelLine(TableChannelItem *item, QPainter &painter, int x, int &y)
{
    // Channel rows fill the whole width, unlike sensor rows.
    painter.fillRect(QRect(QPoint(0, y), QPoint(width() - 1, y + lineHeight - 1)),
                     channelFillColor);
    painter.setFont(paintFont);
    painter.setPen(titleColor);
    painter.drawText(QRect(x, y, width() - nameColumnRight, lineHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, item->name);
    // A channel whose name equals the root's translated name would also get the titles.
    if (item->name == tr("Device")) {
        for (int k = 0; k < columnTitles.size(); ++k) {
            const QRect cell(
                    QPoint(nameColumnRight + k * valueColumnWidth, y),
                    QPoint(nameColumnRight + (k + 1) * valueColumnWidth - 1, y + lineHeight - 1));
            painter.drawText(cell, Qt::AlignRight | Qt::AlignVCenter, columnTitles.at(k));
        }
        painter.setPen(separatorColor);
    } else {
        // The root has no top line; every other channel row gets a separator at its top.
        painter.setPen(separatorColor);
        painter.drawLine(0, y, width(), y);
    }
    painter.drawLine(0, y + lineHeight, width(), y + lineHeight);
    // Each child first moves y one line down, and is indented by one more step.
    for (int j = 0; j < item->children.size(); ++j) {
        y += lineHeight;
        drawTableLine(item->children.at(j), j, painter, x + indent, y);
    }
}
