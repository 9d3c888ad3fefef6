/*
 * Treats the windows of every channel, read channel by channel and window by window, as one list
 * matched by position to the configured sensors. Ids and bounds are gathered in that order, bounds
 * are written back in it, and lost records follow configuration order.
 */
#include "finders/sensorwindows.h"

#include <cmath>

bool SensorWindows::isSearchable(const RSearchParamsPeak &window)
{
    // A NaN or infinite bottom, top or width makes the window unsearchable; finite bounds in any
    // order pass.
    return std::isfinite(window.bottom) && std::isfinite(window.top)
            && std::isfinite(window.wl_window);
}

void SensorWindows::markNotFound(SensorDef &sensor)
{
    sensor.valid = false;
    sensor.status = SensorDef::NotFound;
    sensor.wavelength = sensor.errorValue;
    sensor.value = sensor.errorValue;
}

SensorDefVector SensorWindows::notFoundSensors(const ConfigurationSensors &configs)
{
    SensorDefVector sensors = sensorDefsFromConfig(configs);
    for (SensorDef &sensor : sensors)
        markNotFound(sensor);
    return sensors;
}

QVector<int> SensorWindows::algorithmIds(const SearchParamsVector &params)
{
    QVector<int> ids;
    for (const SearchParams &channel : params) {
        for (const RSearchParamsPeak &window : channel.peaks)
            ids.append(window.finderAlgId);
    }
    return ids;
}

QVector<QPair<double, double>> SensorWindows::bounds(const SearchParamsVector &params)
{
    QVector<QPair<double, double>> result;
    for (const SearchParams &channel : params) {
        for (const RSearchParamsPeak &window : channel.peaks)
            result.append(qMakePair(window.bottom, window.top));
    }
    return result;
}

void SensorWindows::applyBounds(SearchParamsVector &params, const ConfigurationSensors &configs)
{
    int sensor = 0;
    for (SearchParams &channel : params) {
        for (RSearchParamsPeak &window : channel.peaks) {
            // With more windows than sensors, the remaining windows keep their bounds; with fewer
            // windows, the extra sensors are not used.
            if (sensor >= configs.size())
                return;
            window.bottom = configs.at(sensor).bottom;
            window.top = configs.at(sensor).top;
            ++sensor;
        }
    }
}

bool SensorWindows::sharesChannel(const ConfigSensor &a, const ConfigSensor &b)
{
    if (a.useSwitch != b.useSwitch)
        return false;
    // With a switch, only the switch and its position count; the interrogator channel is not
    // compared.
    if (a.useSwitch)
        return a.switchId == b.switchId && a.switchChannelId == b.switchChannelId;
    return a.intChannelId == b.intChannelId;
}
