#pragma once

#include "finders/algorithmsensorfinder.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(loghybrid_mmfbg_finder)

// Algorithm 4: hybrid smoothing peak search. Searches the channels whose first
// window names it.
// The peak search itself is not in place yet: every sensor of this algorithm
// is reported lost, never found at a made-up wavelength.
class hybrid_mmfbg_finder : public AlgorithmSensorFinder
{
    Q_OBJECT

public:
    hybrid_mmfbg_finder(const SearchParamsVector &params, const ConfigurationSensors &configs,
                        QObject *parent = nullptr);

protected:
    WindowResults searchChannel(TraceVector &spectrum, const RSearchParams &rsp) override;
    const QLoggingCategory &category() const override { return loghybrid_mmfbg_finder(); }
};
