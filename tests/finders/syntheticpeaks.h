#pragma once

#include "app/channelsensors.h"
#include "app/configsensor.h"
#include "finders/searchparams.h"

#include <qcustomplot.h>

#include <QRandomGenerator>
#include <QSharedPointer>
#include <QVector>

#include <cmath>

// Test spectra shaped like an interrogator's: 20001 samples at
// 1500 nm + i * 0.005 nm, powers in dBm.
namespace synthetic {

constexpr int sampleCount = 20001;
constexpr double firstNm = 1500.0;
constexpr double stepNm = 0.005;

struct Peak
{
    double centreNm = 1550.0;
    double powerDbm = -10.0; // at the top
    double fwhmNm = 0.2;
};

inline double wavelengthAt(int i)
{
    return firstNm + i * stepNm;
}

// Gaussian reflection peaks (in linear power) on a flat floor, with uniform
// noise of +-noiseDb added in dB; the same seed gives the same spectrum.
inline QVector<double> fbgPowers(const QVector<Peak> &peaks, double floorDbm = -50.0,
                                 double noiseDb = 0.0, quint32 seed = 1)
{
    QRandomGenerator random(seed);
    QVector<double> powers(sampleCount);
    const double k = 4.0 * std::log(2.0);
    for (int i = 0; i < sampleCount; ++i) {
        const double x = wavelengthAt(i);
        double linear = std::pow(10.0, floorDbm / 10.0);
        for (const Peak &p : peaks) {
            const double u = (x - p.centreNm) / p.fwhmNm;
            linear += std::pow(10.0, p.powerDbm / 10.0) * std::exp(-k * u * u);
        }
        powers[i] = 10.0 * std::log10(linear) + noiseDb * (2.0 * random.generateDouble() - 1.0);
    }
    return powers;
}

// What the autoscan tests search: peaks of -30 dBm, 0.2 nm wide, on a
// -70 dBm floor with 0.05 dB of noise.
inline QVector<double> autoscanPowers(const QVector<double> &centresNm, quint32 seed = 1)
{
    QVector<Peak> peaks;
    for (double c : centresNm)
        peaks.append(Peak{c, -30.0, 0.2});
    return fbgPowers(peaks, -70.0, 0.05, seed);
}

// Fringes of an optical cavity, -30 + 10 cos(4 pi L / lambda) dB, L in nm.
inline QVector<double> cavityPowers(double lengthNm = 123456.0)
{
    QVector<double> powers(sampleCount);
    for (int i = 0; i < sampleCount; ++i)
        powers[i] = -30.0 + 10.0 * std::cos(4.0 * M_PI * lengthNm / wavelengthAt(i));
    return powers;
}

inline QSharedPointer<QCPGraphDataContainer> container(const QVector<double> &keys,
                                                       const QVector<double> &values)
{
    auto points = QSharedPointer<QCPGraphDataContainer>::create();
    QVector<QCPGraphData> data;
    for (int i = 0; i < keys.size(); ++i)
        data.append(QCPGraphData(keys[i], values[i]));
    points->set(data, true);
    return points;
}

// A channel of the standard grid with the given powers.
inline ChannelSensors channel(const QVector<double> &powers, int intChannelId = 1)
{
    QVector<double> keys(powers.size());
    for (int i = 0; i < powers.size(); ++i)
        keys[i] = wavelengthAt(i);
    ChannelSensors c;
    c.intChannelId = intChannelId;
    c.points = container(keys, powers);
    c.time = QDateTime::fromMSecsSinceEpoch(1700000000000LL + intChannelId, Qt::UTC);
    return c;
}

inline RSearchParamsPeak window(double bottom, double top, int algorithm,
                                double alertThreshold = -1000.0)
{
    RSearchParamsPeak w;
    w.bottom = bottom;
    w.top = top;
    w.wl_window = top - bottom;
    w.alertthreshold = alertThreshold;
    w.finderAlgId = algorithm;
    return w;
}

inline ConfigSensor sensor(int id, const RSearchParamsPeak &w, int intChannelId)
{
    ConfigSensor s;
    s.sensorId = id;
    s.name = QStringLiteral("S%1").arg(id);
    s.bottom = w.bottom;
    s.top = w.top;
    s.wlWindow = w.top - w.bottom;
    s.intChannelId = intChannelId;
    s.errorValue = -9999.25;
    return s;
}

} // namespace synthetic
