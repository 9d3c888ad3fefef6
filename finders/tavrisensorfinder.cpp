#include "finders/tavrisensorfinder.h"

Q_LOGGING_CATEGORY(logtavriSensorFinder, "MmSensorFinder")

tavriSensorFinder::tavriSensorFinder(const SearchParamsVector &params,
                                     const ConfigurationSensors &configs, QObject *parent)
    : AlgorithmSensorFinder(FinderAlgTavri, params, configs, parent)
{ }

AlgorithmSensorFinder::WindowResults tavriSensorFinder::searchChannel(TraceVector &spectrum,
                                                                      const RSearchParams &rsp)
{
    Q_UNUSED(spectrum)
    Q_UNUSED(rsp)
    // No window has a result yet, so the frame reports each sensor lost.
    return {};
}
