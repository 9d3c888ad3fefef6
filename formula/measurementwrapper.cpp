/*
 * Replaces each sensor's value by an average over its configured period. The constructor sizes one
 * sample window and one (count, mean) pair per configured sensor, matched by position.
 * addSensors() checks the incoming vector against the configuration by length and by id at each
 * position. It then averages each value in place on the path the sensor's preciseAverage flag
 * picks, and emits the changed vector. The per-position state persists between calls.
 */
#include "formula/measurementwrapper.h"

#include <QDebug>

#include <algorithm>
#include <limits>

Q_LOGGING_CATEGORY(logMeasurementWrapper, "MeasurementWrapper")

MeasurementWrapper::MeasurementWrapper(QVector<ConfigSensor> sensors, QObject *parent)
    : QObject(parent)
    , configSensors(std::move(sensors))
    , windows(configSensors.size())
    , runningMeans(configSensors.size(), qMakePair(0, 0.0))
{ }

void MeasurementWrapper::addSensors(SensorDefVector _sensors)
{
    const int n = _sensors.size();
    if (n != configSensors.size()) {
        qCCritical(logMeasurementWrapper)
                << "The data sensors vector size is not equal to the configuration sensors "
                   "vector size";
        return;
    }
    for (int i = 0; i < n; ++i) {
        if (_sensors.at(i).sensorId != configSensors.at(i).sensorId) {
            qCCritical(logMeasurementWrapper)
                    << "The data sensors vector size does not fit by id to the configuration "
                       "sensors vector size";
            return;
        }
    }

    // data() detaches the vector, so the writes go to this call's copy, which is the one emitted.
    SensorDef *data = _sensors.data();
    for (int i = 0; i < n; ++i) {
        SensorDef &s = data[i];
        const ConfigSensor &config = configSensors.at(i);
        // A period below 1 would average an empty window or divide by zero.
        const int period = std::max(config.averagePeriod, 1);
        const double x = s.value;
        // An invalid sample clears that sensor's history, so averaging restarts from the next
        // valid one. The exact path outputs NaN and the running path outputs the error value.
        const bool error = s.status != SensorDef::Found || x == s.errorValue;
        if (config.preciseAverage) {
            std::deque<double> &window = windows[i];
            if (error) {
                window.clear();
                s.value = std::numeric_limits<double>::quiet_NaN();
                continue;
            }
            window.push_back(x);
            while (window.size() > size_t(period))
                window.pop_front();
            double sum = 0.0;
            for (double v : window)
                sum += v;
            s.value = sum / double(window.size());
        } else {
            QPair<int, double> &state = runningMeans[i];
            if (error) {
                state = qMakePair(0, 0.0);
                s.value = s.errorValue;
                continue;
            }
            // With period 3 and samples 3, 6, 9, the means are 3, 4.5 and 6. A fourth sample of 12
            // gives (6*2 + 12)/3 = 8, an exponential decay rather than a true window.
            if (state.first < period) {
                state.second = (state.second * state.first + x) / (state.first + 1);
                ++state.first;
            } else {
                state.second = (state.second * (period - 1) + x) / period;
            }
            s.value = state.second;
        }
    }
    qCInfo(logMeasurementWrapper) << "Sensors averaged";
    emit valuesAveraged(_sensors);
}
