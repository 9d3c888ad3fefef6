/*
 * Holds the common machinery of the synthetic emulators. The constructor reads sensors and scheme
 * once. drawLines turns the shared random stream into one peak per sensor for a tick, and addPeaks
 * sums the peaks of one channel record over the given wavelengths into its graph. start and stop
 * drive the periodic timer that a subclass connects to its tick.
 */
#include "acquisition/syntheticdatapusher.h"

#include "acquisition/emulatorscheme.h"
#include "config/configprovider.h"

#include <QTimer>

#include <qcustomplot.h>

#include <cmath>

SyntheticDataPusher::SyntheticDataPusher(const ConfigProvider *provider, int periodMs,
                                         QObject *parent)
    : QObject(parent)
    , timer(new QTimer(this))
{
    // The timer is a child, so it moves with the worker into its thread and fires there.
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(periodMs);
    // Without a provider the sensor list stays empty, and ticks then draw no lines.
    if (provider)
        sensors = provider->getConfigSensors();
    scheme = EmulatorScheme::schemeOf(provider);
}

void SyntheticDataPusher::start()
{
    timer->start();
}

void SyntheticDataPusher::stop()
{
    timer->stop();
}

bool SyntheticDataPusher::makeLine(double c, double a, double low, double high, Line *line)
{
    line->centre = c;
    line->amplitude = a;
    // Band [1510, 1590] with c = 1550 gives low 1548.5, a top of 1551.5 and width 3. With c =
    // 1509, low clamps to 1510 and width is 0.5.
    line->low = qBound(low, c - 1.5, high);
    const double hi = qMin(c + 1.5, high);
    line->width = hi - line->low;
    // With c = 1505, low is 1510 and the top is 1506.5, so width is -3.5 and the line is dropped.
    // c = 1592 gives width 0.
    return line->width > 0.0;
}

double SyntheticDataPusher::power(const Line &line, double x)
{
    // At the centre of a 3 nm line the sine argument is 3.14 * 0.5, so power is about the
    // amplitude. The formula is not cut off at the line's ends: beyond them the sine changes sign
    // under a small envelope (exp(-2.7) at 3 nm).
    const double d = x - line.centre;
    // 3.14, not pi: the shape the recorded emulator spectra have always had.
    return line.amplitude * std::sin(3.14 * (x - line.low) / line.width) * std::exp(-0.3 * d * d);
}

QVector<SyntheticDataPusher::Line> SyntheticDataPusher::drawLines(double base, double spread,
                                                                  int steady, double low,
                                                                  double high, QVector<bool> *drawn)
{
    // All amplitudes are drawn before any shift. This order of draws fixes the random sequence
    // that a seeded run reproduces.
    QVector<double> amplitudes;
    amplitudes.reserve(sensors.size());
    for (int i = 0; i < sensors.size(); ++i)
        amplitudes.append(base + spread * random.uniform());
    QVector<double> shifts(sensors.size(), 0.0);
    if (steady == 0) {
        for (double &shift : shifts)
            shift = 0.4 * random.uniform() - 0.2;
    }
    QVector<Line> lines(sensors.size());
    drawn->fill(false, sensors.size());
    for (int i = 0; i < sensors.size(); ++i) {
        // The nominal centre is the middle of the sensor's top and bottom: 1552 and 1548 give 1550
        // before the shift.
        const double centre = (sensors.at(i).top + sensors.at(i).bottom) / 2.0 + shifts.at(i);
        (*drawn)[i] = makeLine(centre, amplitudes.at(i), low, high, &lines[i]);
    }
    return lines;
}

void SyntheticDataPusher::addPeaks(ChannelSensors &record, const QVector<Line> &lines,
                                   const QVector<bool> &drawn, const QVector<double> &keys,
                                   double offset, double scale) const
{
    // Pointers into `lines`, which the caller keeps unchanged for the whole call.
    QVector<const Line *> own;
    for (int i = 0; i < sensors.size(); ++i) {
        if (drawn.at(i) && EmulatorScheme::belongs(sensors.at(i), record))
            own.append(&lines.at(i));
    }
    QVector<QCPGraphData> points(keys.size());
    for (int j = 0; j < keys.size(); ++j) {
        double sum = 0.0;
        for (const Line *line : own)
            sum += power(*line, keys.at(j));
        // A zero sum still yields a point, so the record gets one point per key at (offset /
        // scale).
        points[j] = QCPGraphData(keys.at(j), (sum + offset) / scale);
    }
    // Added as already sorted, so `keys` must come in ascending order.
    record.points->add(points, true);
}
