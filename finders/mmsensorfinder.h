#pragma once

#include "finders/algorithmsensorfinder.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(logMmSensorFinder)

// Algorithm 6: penalised least-squares peaks. Searches every channel.
// The peak search itself is not in place yet: every sensor of this algorithm
// is reported lost, never found at a made-up wavelength.
class MmSensorFinder : public AlgorithmSensorFinder
{
    Q_OBJECT

public:
    MmSensorFinder(const SearchParamsVector &params, const ConfigurationSensors &configs,
                   QObject *parent = nullptr);

protected:
    bool searchesChannel(const SearchParams &) const override { return true; }
    WindowResults searchChannel(TraceVector &spectrum, const RSearchParams &rsp) override;
    const QLoggingCategory &category() const override { return logMmSensorFinder(); }
};
