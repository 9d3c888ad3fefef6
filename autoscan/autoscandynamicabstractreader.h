#pragma once

#include "acquisition/datareader.h"
#include "autoscan/dynrecognizedsensors.h"

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QVector>

#include <memory>
#include <vector>

class AutoscanCommandSequence;

// Base of the readers that sweep a dynamic interrogator's gain for the
// autoscan: one command sequence switches acquisition on, sets threshold 200
// on every channel, steps the gain of all channels and asks every channel for
// its peaks after each step, then switches acquisition off. The replies are
// collected into `matrix`, emitted once by getSensorsMatrix when the final
// stop is accepted. Lives in the GUI thread; the commands run there too.
// Destroying the reader ends its sequences: no further command goes out.
class AutoscanDynamicAbstractReader : public DataReader
{
    Q_OBJECT

public:
    ~AutoscanDynamicAbstractReader() override;

    static constexpr int threshold = 200; // set on every channel, device units
    static constexpr int commandDelayMs = 200; // pause before a rejected command is resent

public slots:
    // Every accepted answer of a sweep, with its command's attachment: empty
    // for the commands that carry nothing, "index,gain" for a peak query,
    // "STOP" for the final stop.
    void onDataRecieved(const QByteArray &_data, const QByteArray &_attach);

signals:
    void getSensorsMatrix(DynRecognizedMatrix _matrix);

protected:
    // What the two interrogator families do differently.
    struct Family
    {
        QByteArray peakQuery; // followed by the channel index and "?"
        int thresholdTries;
        int thresholdDelayMs;
        int stopDelayMs;
        // The peaks of one reply's payload (behind ":ACK:") of one channel,
        // all stamped with `measureTime`.
        SensorDefVector (*parsePeaks)(const QByteArray &payload, int channelId,
                                      const QDateTime &measureTime);
        const QLoggingCategory &(*category)();
    };

    // The gain sweep: gains gainStart + k * gainStep for k = 0 .. gainSteps - 1.
    AutoscanDynamicAbstractReader(const QHostAddress &host, quint16 port,
                                  const QVector<int> &channelIds, int gainStart, int gainStep,
                                  int gainSteps, const Family &family, QObject *parent);

    // Builds one sweep's command sequence and starts it: what restart() does.
    void startSweep();
    // A peak at `wavelengthText` nm of channel `channelId`, as both families
    // report it, read at `measureTime`.
    static SensorDef peak(int channelId, const QByteArray &wavelengthText, double power,
                          const QDateTime &measureTime);
    // A reported wavelength or power. A text that is no finite number ("nan",
    // "inf", "1e400") reads as 0, like any text that is no number: a non-finite
    // wavelength would give its window non-number or infinite bounds, which
    // overlap and upset the windows of its neighbours. "-0" reads as 0 too.
    static double reportedNumber(const QByteArray &text);

    const QHostAddress host;
    const quint16 port;
    const QVector<int> channelIds; // the position is the channel index in the commands
    const int gainStart;
    const int gainStep;
    const int gainSteps;

private:
    void reportFailure(const QString &logged, const char *shown);
    void merge(const DynRecognizedSensors &record);

    const Family family;
    DynRecognizedMatrix matrix; // never emptied: a second sweep merges into it
    // One per restart(); each ends, at the latest, with the reader.
    std::vector<std::unique_ptr<AutoscanCommandSequence>> sequences;
};
