#pragma once

#include "app/channelsensors.h"
#include "app/sensordef.h"
#include "config/intchanneldef.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QThread>
#include <QVector>
#include <QWaitCondition>

// The layout of a data line: which numbers are wavelengths and which powers.
enum DataConvertedType {
    // One leading character, then a list of powers per channel separated by
    // ':', each paired with the fixed wavelength; anything from the first
    // ';' on is ignored. Any value but the two below selects this layout.
    PowersWithFixedWavelength = 0,
    // As above, but the numbers are wavelengths, paired with the fixed power.
    WavelengthsWithFixedPower = 2,
    // "<c>wavelength lists;<c>power lists", the lists of both parts paired
    // value by value.
    WavelengthsAndPowers = 3,
};

// Turns text lines of an interrogator's colon-separated answer format into
// per-channel spectra and sensor records in a thread of its own, and reports
// acknowledge (100) and refusal (101) lines through getResult. Its outputs
// have the shape of a device reader's, emitted from the worker thread.
//
// A line that does not fit the layout is rejected and emits nothing.
class DataConverter : public QThread
{
    Q_OBJECT

public:
    DataConverter(const QVector<int> &channelIds, bool sensorsWanted, bool resultsWanted,
                  bool spectraWanted, DataConvertedType kind, double fixedValue,
                  QObject *parent = nullptr);
    // Ends the worker and joins it; queued lines are dropped.
    ~DataConverter() override;

public slots:
    // Queues one line; starts the worker on first use. Any thread.
    virtual void push(const QByteArray &line);
    // Releases a held worker, or starts it.
    void restart();
    // Holds the worker after the line in hand; queued lines stay queued.
    void stop();

signals:
    void getResult(int error, const QString &msg);
    void getSensors(const SensorDefVector &sensors);
    void getRawSensors(const ChannelsVector &channels);

protected:
    void run() override;
    // True when `line` is no data line (an acknowledge, a refusal or another
    // word); reports the first two when `report` is set.
    virtual bool isErrorIntoResult(bool report, QByteArray &line);
    // Stores the values of a data line per channel; false, with the values
    // left as they were, when the line does not fit `kind`.
    virtual bool convertData(DataConvertedType kind, const QByteArray &line);
    virtual void gatherData(SensorDefVector &sensors) const;
    virtual void gatherRawData(ChannelsVector &spectra) const;

private:
    bool convertPairs(const QByteArray &line);
    bool convertSingles(DataConvertedType kind, const QByteArray &line);
    // Starts the worker unless it runs; called with `mutex` held.
    void startOrWake();

    QList<QByteArray> lines; // oldest first
    // Touched only by the worker once it runs; one ChannelDef per channel
    // holds the values of the last converted line.
    QVector<IntChannelDef> channels;
    const bool sensorsWanted;
    const bool resultsWanted;
    const bool spectraWanted;
    const DataConvertedType kind;
    QMutex mutex; // guards lines, halted and quitting
    QWaitCondition wakeUp;
    bool quitting = false;
    bool halted = false;
    const double fixedValue;
};
