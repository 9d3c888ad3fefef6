#pragma once

#include <QDateTime>
#include <QPair>
#include <QQueue>
#include <QSharedPointer>
#include <QString>
#include <QVector>

// The plotting library's point container, declared here so that the records
// do not pull the plotting header into every view that keeps them.
class QCPGraphData;
template<class DataType>
class QCPDataContainer;
typedef QCPDataContainer<QCPGraphData> QCPGraphDataContainer;

// Room for the histories that grow by one point per curve and tick for as
// long as a view runs: the FFT tab's maxima and the chart's curves. A
// vector that grows only when full copies all of it at once, and every
// curve of the same age is full at the same tick: a day's histories of a
// hundred sensors made one tick of more than half a second, and a day's
// chart of 32 curves one of almost half a second. Each tick instead gives at
// most one history its next room, once it is three quarters full (the
// chart's curves hold their points in HistoryPoints).
namespace HistoryRoom {
// Below this the copy costs less than a tick's other work.
constexpr int minimumCapacity = 4096;

// Whether a history of `size` values in room for `capacity` is due for
// more room (twice the capacity).
inline bool due(int size, int capacity)
{
    return capacity >= minimumCapacity && size >= capacity - capacity / 4;
}
} // namespace HistoryRoom

// The series of one sensor in the FFT analysis. Always held through a
// QSharedPointer: the FFT tab's record and the FFT plot share one object.
template<typename DataType>
struct FftData
{
    QVector<DataType> values; // physical values since the previous update tick
    QVector<DataType> wavelengths; // wavelengths (nm) since the previous update tick
    QVector<DataType> maxima; // one spectrum maximum per update tick
    QVector<DataType> auxiliary; // working array of the exports
    QVector<DataType> spectrum; // amplitude spectrum of the latest update tick
    QVector<QPair<DataType, DataType>> peaks;
};

// Identity of one plotted sensor. Copies share fftData.
struct SensorData
{
    int sensorId = -1;
    int switchId = -1;
    int switchChannelId = -1;
    int intChannelId = -1;
    bool useSwitch = false;
    QString name = QStringLiteral("Unknown");
    QDateTime time;
    QSharedPointer<FftData<double>> fftData;
    int intChannelNumber = -1;
    int switchChannelNumber = -1;
    QString switchName = QStringLiteral("Unknown");
};

// A sensor of a value-over-time plot. graphData is the very container its
// curve draws, so a point added here is on the curve at the next redraw.
struct GraphSensorData : SensorData
{
    QSharedPointer<QCPGraphDataContainer> graphData;
    // Newest raw values, from which the chart smooths a plotted point.
    QQueue<double> approxQueue;
};
