#pragma once

#include "autoscan/dynrecognizedsensors.h"
#include "finders/searchparams.h"

#include <QObject>

// Discovery stage of the dynamic autoscan chain: from the peaks a dynamic
// interrogator reported at each gain step, picks per channel the peak count
// reported most often (the smaller on a tie), takes the first step with that
// count, and proposes +-1 nm windows around its peaks together with that
// step's threshold and a gain 3 above it. Stateless; lives in the chain's
// worker thread.
class AutoscanDynamicSensorFinder : public QObject
{
    Q_OBJECT
public:
    // Windows reach this far either side of a peak, clipped to the band, nm.
    static constexpr double halfWindowNm = 1.0;
    static constexpr double bandBottomNm = 1500.0;
    static constexpr double bandTopNm = 1600.0;

    explicit AutoscanDynamicSensorFinder(QObject *parent = nullptr);

public slots:
    void findSensors(DynRecognizedMatrix _matrix);

signals:
    // The sensors grouped by channel in the order of the parameters' channels.
    void sensorsFound(SensorDefVector _sensors, SearchParamsVector _params);
};
