#pragma once

#include "acquisition/emulatorrandom.h"
#include "app/channelsensors.h"
#include "app/configsensor.h"
#include "config/intchanneldef.h"

#include <QObject>

class ConfigProvider;
class QTimer;

// What the workers of the synthetic emulators share: the configured sensors
// and channel scheme read at construction, the random engine whose state
// carries over from tick to tick (and over restarts), and the periodic timer
// (a child, precise) that start() and stop() drive. Lives in the generator's
// worker thread after construction; the subclass connects the timer.
class SyntheticDataPusher : public QObject
{
    Q_OBJECT

public:
    // Peak position and size of one sensor for one tick, within the band.
    struct Line
    {
        double centre = 0.0; // nm
        double amplitude = 0.0;
        double low = 0.0; // nm; start of the half sine
        double width = 0.0; // nm; positive
    };

    SyntheticDataPusher(const ConfigProvider *provider, int periodMs, QObject *parent);

    // The line of a sensor with centre `c` and amplitude `a` in the band
    // [low, high]; false when its clamped width is not positive (the sensor
    // is then left out of the spectrum).
    static bool makeLine(double c, double a, double low, double high, Line *line);
    // The line's power at `x` nm: a half sine under a Gaussian envelope.
    static double power(const Line &line, double x);

signals:
    void getRawSensors(ChannelsVector _channels);

public slots:
    void start();
    void stop();

protected:
    // The lines of one tick for every sensor, in configuration order:
    // amplitudes base + spread * u, then, when `steady` is 0, centre shifts
    // of 0.4 * u - 0.2 nm. Entry i is false when sensor i has no line.
    QVector<Line> drawLines(double base, double spread, int steady, double low, double high,
                            QVector<bool> *drawn);
    // Adds sum of the lines of the record's sensors at each key plus `offset`.
    void addPeaks(ChannelSensors &record, const QVector<Line> &lines, const QVector<bool> &drawn,
                  const QVector<double> &keys, double offset, double scale) const;

    ConfigurationSensors sensors;
    ChannelsDefinition scheme;
    EmulatorRandom random;
    QTimer *timer; // child; periodic
};
