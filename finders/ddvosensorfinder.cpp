#include "finders/ddvosensorfinder.h"

Q_LOGGING_CATEGORY(logDDVOSensorFinder, "DDVOSensorFinder")

DDVOSensorFinder::DDVOSensorFinder(const SearchParamsVector &params,
                                   const ConfigurationSensors &configs, QObject *parent)
    : AlgorithmSensorFinder(FinderAlgDDVO, params, configs, parent)
{ }

AlgorithmSensorFinder::WindowResults DDVOSensorFinder::searchChannel(TraceVector &spectrum,
                                                                     const RSearchParams &rsp)
{
    Q_UNUSED(spectrum)
    Q_UNUSED(rsp)
    // No window has a result yet, so the frame reports each sensor lost.
    return {};
}
