#include "finders/mmsensorfinder.h"

Q_LOGGING_CATEGORY(logMmSensorFinder, "MmSensorFinder")

MmSensorFinder::MmSensorFinder(const SearchParamsVector &params,
                               const ConfigurationSensors &configs, QObject *parent)
    : AlgorithmSensorFinder(FinderAlgMm, params, configs, parent)
{ }

AlgorithmSensorFinder::WindowResults MmSensorFinder::searchChannel(TraceVector &spectrum,
                                                                   const RSearchParams &rsp)
{
    Q_UNUSED(spectrum)
    Q_UNUSED(rsp)
    // No window has a result yet, so the frame reports each sensor lost.
    return {};
}
