#pragma once

#include "app/configsensor.h"
#include "app/sensordef.h"
#include "finders/searchparams.h"

#include <QPair>
#include <QVector>

// The layout shared by every finder: the windows of all channels, taken in
// channel order and window order, are one per configured sensor in
// configuration order. These helpers never read past either vector when the
// two fall out of step.
class SensorWindows
{
public:
    // Whether a window can be searched at all: its bottom, top and width are
    // finite. Every comparison with a NaN bound is false, so such a window
    // would otherwise accept any peak; no algorithm searches it and its
    // sensor is reported lost.
    static bool isSearchable(const RSearchParamsPeak &window);

    // Marks a sensor lost: not valid, status NotFound, wavelength and value
    // set to its error value. Other fields are kept.
    static void markNotFound(SensorDef &sensor);

    // One record per configured sensor, each in the lost form.
    static SensorDefVector notFoundSensors(const ConfigurationSensors &configs);

    // Algorithm id of every window, in the flattened window order.
    static QVector<int> algorithmIds(const SearchParamsVector &params);

    // (bottom, top) of every window, in the flattened window order.
    static QVector<QPair<double, double>> bounds(const SearchParamsVector &params);

    // Every window takes its sensor's bottom and top.
    static void applyBounds(SearchParamsVector &params, const ConfigurationSensors &configs);

    // True when two sensors sit on the same fibre: the same interrogator
    // channel without a switch, or the same switch position.
    static bool sharesChannel(const ConfigSensor &a, const ConfigSensor &b);
};
