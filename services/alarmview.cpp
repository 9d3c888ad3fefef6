/*
 * Shows health states in one row of fixed-size cells: system flags first, then interrogator
 * channel, switch channel and sensor cells. update() rebuilds the columns from the provider's
 * layout, and every cell restarts at state -1. The setters map a flag code, channel number or
 * sensor index to its column and set that cell's AlarmItem state: 1 for true, 0 or -1 for false.
 * Out-of-range positions are ignored. rereadLayout must have run for channel and sensor setters to
 * reach any cell.
 */
#include "services/alarmview.h"

#include "config/configprovider.h"
#include "services/alarmitem.h"

#include <QHeaderView>

namespace {

// The system flags in code order: the cell's tool tip and the state that
// false gives (true always gives 1). Flags that only tell whether something
// runs grey out when it stops; the others turn red.
struct SystemFlag
{
    const char *toolTip;
    int falseState;
};

// The index is the code used by setSystemFlag. Example: code 5 (data writing) set false gives -1,
// so the cell greys out.
constexpr SystemFlag systemFlags[AlarmView::systemCellCount] = {
        {QT_TRANSLATE_NOOP("AlarmView", "Device is connected"), 0},
        {QT_TRANSLATE_NOOP("AlarmView", "Command is connected"), 0},
        {QT_TRANSLATE_NOOP("AlarmView", "Device is valid"), 0},
        {QT_TRANSLATE_NOOP("AlarmView", "Switches are valid"), 0},
        {QT_TRANSLATE_NOOP("AlarmView", "Acquisition State"), -1},
        {QT_TRANSLATE_NOOP("AlarmView", "Data are Writing"), -1},
        {QT_TRANSLATE_NOOP("AlarmView", "Data are received"), 0},
        {QT_TRANSLATE_NOOP("AlarmView", "Spectrums are Writing"), -1},
        {QT_TRANSLATE_NOOP("AlarmView", "Spectrums are received"), 0},
        {QT_TRANSLATE_NOOP("AlarmView", "Writing to Modbus"), -1},
        {QT_TRANSLATE_NOOP("AlarmView", "Writing to External DB"), -1},
        {QT_TRANSLATE_NOOP("AlarmView", "Channels are valid"), -1},
        {QT_TRANSLATE_NOOP("AlarmView", "Sensors are found"), -1},
        {QT_TRANSLATE_NOOP("AlarmView", "Sensors are calculated"), -1},
        {QT_TRANSLATE_NOOP("AlarmView", "Sensors are valid"), -1},
        {QT_TRANSLATE_NOOP("AlarmView", "Connection Error"), 0},
};

// System cells of the reset groups of resetState().
constexpr int deviceGroup[] = {0, 1, 2, 3, 6, 8, 15};
// Together the three groups cover codes 0 to 15, each once.
constexpr int stateGroup[] = {4, 5, 7, 9, 10};
constexpr int configSystemCells[] = {11, 12, 13, 14};

} // namespace

AlarmView::AlarmView(bool flag, ConfigProvider *provider, QWidget *parent)
    : QTableWidget(parent)
    , flag(flag)
    , provider(provider)
{
    // The prototype starts cells at state -1, matching the cells addCell creates.
    setItemPrototype(new AlarmItem(-1));
    setSelectionMode(QAbstractItemView::NoSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);

    horizontalHeader()->setMinimumSectionSize(cellSizePx);
    horizontalHeader()->setDefaultSectionSize(cellSizePx);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->hide();
    // The row would otherwise keep the header's font-based minimum height.
    verticalHeader()->setMinimumSectionSize(cellSizePx);
    verticalHeader()->setDefaultSectionSize(cellSizePx);
    verticalHeader()->hide();

    setRowCount(1);
    setRowHeight(0, cellSizePx);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    setMinimumHeight(cellSizePx);
    setMaximumHeight(cellSizePx);
    // Starts at 1000 px wide; the fixed height keeps the widget at exactly one row of cells.
    setGeometry(0, 0, 1000, cellSizePx);

    // Without a provider, update() builds columns from the layout members' initial values only.
    // QOverload selects the no-argument update among the overloads that share the name.
    if (provider)
        connect(provider, &ConfigProvider::updated, this, QOverload<>::of(&AlarmView::update));
    update();
}

AlarmView::~AlarmView() = default;

void AlarmView::rereadLayout()
{
    // Falls back to channels built from the channel ids when no definition is set.
    const ChannelsDefinition scheme = provider->channelsDefinition.isEmpty()
            ? provider->getChannelIdsAsChannels()
            : provider->channelsDefinition;

    // The interrogator count comes from channelIds, not from the scheme, so setIntChannelValid
    // bounds positions by it.
    intChannelCount = quint16(provider->channelIds.size());
    switchChannelCount = 0;
    switchChannelBlock = intChannelBlock + intChannelCount;
    switchChannelCounts.clear();
    intChannelPositions.clear();
    switchChannelPositions.clear();
    switchChannelOffsets.clear();
    for (int i = 0; i < scheme.size(); ++i) {
        const IntChannelDef &channel = scheme.at(i);
        const int positions = channel.switchChannels.size();
        switchChannelCounts.append(quint16(positions));
        // Offsets are the running switch-cell count before each channel. Example: position counts
        // 4, 1 and 3 give offsets 0, 4 and 4 and a total of 7 cells.
        switchChannelOffsets.append(switchChannelCount);
        intChannelPositions.insert(channel.number, i);
        QHash<int, int> numbers;
        for (int j = 0; j < positions; ++j)
            numbers.insert(channel.switchChannels.at(j).number, j);
        switchChannelPositions.append(numbers);
        // A switch with one position or none adds no cells; update() skips the same channels.
        if (positions > 1)
            switchChannelCount += positions;
    }
    sensorBlock = switchChannelBlock + switchChannelCount;
    sensorCount = quint16(provider->getConfigSensors().size());
}

void AlarmView::update()
{
    if (provider && provider->isValid())
        rereadLayout();

    // Every cell is recreated, so states shown before an update are lost.
    clear();
    setColumnCount(systemCount + intChannelCount + switchChannelCount + sensorCount);
    for (int code = 0; code < systemCellCount; ++code)
        addCell(systemBlock + code, tr(systemFlags[code].toolTip));
    for (int i = 0; i < intChannelCount; ++i)
        addCell(intChannelBlock + i, tr("Channel %1 is valid").arg(i));
    int column = switchChannelBlock;
    for (int i = 0; i < switchChannelCounts.size(); ++i) {
        const int positions = switchChannelCounts.at(i);
        if (positions <= 1)
            continue;
        for (int j = 0; j < positions; ++j)
            addCell(column++, tr("Switch %1, Channel %2 is valid").arg(i).arg(j));
    }
    for (int k = 0; k < sensorCount; ++k)
        addCell(sensorBlock + k, tr("Sensor %1 is valid").arg(k));
}

void AlarmView::addCell(int column, const QString &toolTip)
{
    setItem(0, column, new AlarmItem(-1, toolTip));
}

void AlarmView::setCellState(int column, int state)
{
    if (column < 0 || column >= columnCount())
        return;
    // The type check keeps the cast to AlarmItem away from cells of any other type.
    QTableWidgetItem *cell = item(0, column);
    if (cell && cell->type() == AlarmItem::itemType)
        static_cast<AlarmItem *>(cell)->setState(state);
}

void AlarmView::setSystemFlag(int code, bool value)
{
    // Codes come from the fixed setters below, 0 to 15.
    setCellState(systemBlock + code, value ? 1 : systemFlags[code].falseState);
}

void AlarmView::setDeviceConnected(bool value)
{
    setSystemFlag(0, value);
}

void AlarmView::setCommandConnected(bool value)
{
    setSystemFlag(1, value);
}

void AlarmView::setDeviceValid(bool value)
{
    setSystemFlag(2, value);
}

void AlarmView::setSwitchesValid(bool value)
{
    setSystemFlag(3, value);
}

void AlarmView::setAcquisitionState(bool value)
{
    setSystemFlag(4, value);
}

void AlarmView::setDataWriting(bool value)
{
    setSystemFlag(5, value);
}

void AlarmView::setDataReceived(bool value)
{
    setSystemFlag(6, value);
}

void AlarmView::setSpectrumWriting(bool value)
{
    setSystemFlag(7, value);
}

void AlarmView::setSpectrumReceived(bool value)
{
    setSystemFlag(8, value);
}

void AlarmView::setModbusWriting(bool value)
{
    setSystemFlag(9, value);
}

void AlarmView::setExtDbWriting(bool value)
{
    setSystemFlag(10, value);
}

void AlarmView::setChannelsValid(bool value)
{
    setSystemFlag(11, value);
}

void AlarmView::setSensorsFound(bool value)
{
    setSystemFlag(12, value);
}

void AlarmView::setSensorsCalculated(bool value)
{
    setSystemFlag(13, value);
}

void AlarmView::setSensorsValid(bool value)
{
    setSystemFlag(14, value);
}

void AlarmView::setTcpAbort(bool value)
{
    setSystemFlag(15, value);
}

void AlarmView::setIntChannelValid(int channel, bool valid)
{
    // `channel` is a channel number; its position in the scheme gives the column.
    const int position = intChannelPositions.value(channel, -1);
    if (position < 0 || position >= intChannelCount)
        return;
    setCellState(intChannelBlock + position, valid ? 1 : 0);
}

void AlarmView::setSwitchChannelValid(int intChannel, int channel, bool valid)
{
    const int position = intChannelPositions.value(intChannel, -1);
    // A channel whose switch has one position or none has no cells, and
    // its index would fall on the next channel's or a sensor's cell.
    if (position < 0 || switchChannelCounts.at(position) <= 1)
        return;
    const int index = switchChannelPositions.at(position).value(channel, -1);
    if (index < 0)
        return;
    // Example: with offsets 0, 4 and 4, switch index 1 of the channel at position 2 lands at
    // switchChannelBlock + 5.
    setCellState(switchChannelBlock + switchChannelOffsets.at(position) + index, valid ? 1 : 0);
}

void AlarmView::setSensorValid(int, int, int sensor, bool, bool calculated)
{
    if (sensor < 0 || sensor >= sensorCount)
        return;
    // Only the sensor index and the calculated flag affect the cell.
    setCellState(sensorBlock + sensor, calculated ? 1 : 0);
}

void AlarmView::resetState(bool device, bool state, bool config)
{
    if (device) {
        for (int code : deviceGroup)
            setCellState(systemBlock + code, -1);
    }
    if (state) {
        for (int code : stateGroup)
            setCellState(systemBlock + code, -1);
    }
    if (config) {
        for (int code : configSystemCells)
            setCellState(systemBlock + code, -1);
        // From intChannelBlock to the end, this covers every interrogator channel, switch and
        // sensor cell.
        for (int column = intChannelBlock; column < columnCount(); ++column)
            setCellState(column, -1);
    }
}

void AlarmView::clearState()
{
    for (int column = 0; column < columnCount(); ++column)
        setCellState(column, -1);
}
