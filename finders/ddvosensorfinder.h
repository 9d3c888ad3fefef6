#pragma once

#include "finders/algorithmsensorfinder.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(logDDVOSensorFinder)

// Algorithm 5: cavity length of interferometric sensors. Searches every
// channel.
// The peak search itself is not in place yet: every sensor of this algorithm
// is reported lost, never found at a made-up wavelength.
class DDVOSensorFinder : public AlgorithmSensorFinder
{
    Q_OBJECT

public:
    DDVOSensorFinder(const SearchParamsVector &params, const ConfigurationSensors &configs,
                     QObject *parent = nullptr);

protected:
    bool searchesChannel(const SearchParams &) const override { return true; }
    WindowResults searchChannel(TraceVector &spectrum, const RSearchParams &rsp) override;
    const QLoggingCategory &category() const override { return logDDVOSensorFinder(); }
};
