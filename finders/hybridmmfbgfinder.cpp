#include "finders/hybridmmfbgfinder.h"

Q_LOGGING_CATEGORY(loghybrid_mmfbg_finder, "MmSensorFinder")

hybrid_mmfbg_finder::hybrid_mmfbg_finder(const SearchParamsVector &params,
                                         const ConfigurationSensors &configs, QObject *parent)
    : AlgorithmSensorFinder(FinderAlgHybrid, params, configs, parent)
{ }

AlgorithmSensorFinder::WindowResults hybrid_mmfbg_finder::searchChannel(TraceVector &spectrum,
                                                                        const RSearchParams &rsp)
{
    Q_UNUSED(spectrum)
    Q_UNUSED(rsp)
    // No window has a result yet, so the frame reports each sensor lost.
    return {};
}
