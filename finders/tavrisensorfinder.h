#pragma once

#include "finders/algorithmsensorfinder.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(logtavriSensorFinder)

// Algorithm 7: filtered prominence peaks. Searches every channel.
// The peak search itself is not in place yet: every sensor of this algorithm
// is reported lost, never found at a made-up wavelength.
class tavriSensorFinder : public AlgorithmSensorFinder
{
    Q_OBJECT

public:
    tavriSensorFinder(const SearchParamsVector &params, const ConfigurationSensors &configs,
                      QObject *parent = nullptr);

protected:
    bool searchesChannel(const SearchParams &) const override { return true; }
    WindowResults searchChannel(TraceVector &spectrum, const RSearchParams &rsp) override;
    const QLoggingCategory &category() const override { return logtavriSensorFinder(); }
};
