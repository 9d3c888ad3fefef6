#pragma once

#include <QHash>
#include <QTableWidget>
#include <QVector>

class ConfigProvider;

// The health status strip: one row of 10 px cells, one per health flag,
// coloured by AlarmItem. Sixteen system cells (flag codes 0 to 15) come
// first, then one per interrogator channel, one per position of every switch
// with more than one position, and one per configured sensor. The layout
// follows the provider (rebuilt on its updated()); the supervisor's signals
// set the colours. GUI thread only; the provider is not owned.
class AlarmView : public QTableWidget
{
    Q_OBJECT

public:
    static constexpr int systemCellCount = 16;
    static constexpr int cellSizePx = 10;

    AlarmView(bool flag, ConfigProvider *provider, QWidget *parent = nullptr);
    ~AlarmView() override;

    // The widget's repaint requests stay reachable beside the rebuild slot.
    using QTableWidget::update;

public slots:
    // Rebuilds the layout from the provider; every cell starts grey.
    void update();

    void setDeviceConnected(bool value);
    void setCommandConnected(bool value);
    void setDeviceValid(bool value);
    void setSwitchesValid(bool value);
    void setAcquisitionState(bool value);
    void setDataWriting(bool value);
    void setDataReceived(bool value);
    void setSpectrumWriting(bool value);
    void setSpectrumReceived(bool value);
    void setModbusWriting(bool value);
    void setExtDbWriting(bool value);
    void setChannelsValid(bool value);
    void setSensorsFound(bool value);
    void setSensorsCalculated(bool value);
    void setSensorsValid(bool value);
    void setTcpAbort(bool value);

    // `channel` and `intChannel`/`channel` are the numbers of the scheme the
    // supervisor tests (the provider's device scheme, or its plain channel
    // list when there is no switch); a number not in it changes nothing.
    void setIntChannelValid(int channel, bool valid);
    void setSwitchChannelValid(int intChannel, int channel, bool valid);
    // `sensor` is the position in the provider's getConfigSensors().
    void setSensorValid(int intChannel, int switchChannel, int sensor, bool found, bool calculated);
    // Greys groups of cells: device flags (0-3, 6, 8, 15), state flags (4,
    // 5, 7, 9, 10), configuration flags (11-14 and every channel, switch and
    // sensor cell).
    void resetState(bool device, bool state, bool config);
    void clearState();

private:
    void setSystemFlag(int code, bool value);
    void setCellState(int column, int state);
    void rereadLayout();
    void addCell(int column, const QString &toolTip);

    bool flag; // stored for the callers; it changes nothing here
    ConfigProvider *provider;

    quint16 systemCount = systemCellCount;
    quint16 intChannelCount = 0;
    quint16 switchChannelCount = 0;
    quint16 sensorCount = 0;
    // Entries of each scheme channel's switch-position list, in scheme order.
    QVector<quint16> switchChannelCounts;

    int systemBlock = 0;
    int intChannelBlock = systemCellCount;
    int switchChannelBlock = systemCellCount;
    int sensorBlock = systemCellCount;

    // Scheme numbers to positions, kept with the counts they index.
    QHash<int, int> intChannelPositions; // channel number -> scheme position
    // Per scheme position: switch-position number -> index in its list.
    QVector<QHash<int, int>> switchChannelPositions;
    // Per scheme position: its first cell relative to the switch block.
    QVector<int> switchChannelOffsets;
};
