/*
 * Sets the status of each found sensor by checking it against the configured windows, which are
 * converted to records once at construction.
 */
#include "autoscan/autoscansensorsvalidator.h"

#include "app/samechannel.h"

AutoscanSensorsValidator::AutoscanSensorsValidator(const ConfigurationSensors &configuredSensors,
                                                   QObject *parent)
    : QObject(parent)
    , configuredSensors(sensorDefsFromConfig(configuredSensors))
{ }

void AutoscanSensorsValidator::validate(SensorDefVector _sensors)
{
    // The by-value copy is changed and re-emitted, so the sender's vector keeps its statuses.
    for (SensorDef &found : _sensors)
        found.status = isConfigured(found) ? configuredStatus : newStatus;
    emit sensorsValidated(_sensors);
}

bool AutoscanSensorsValidator::isConfigured(const SensorDef &found) const
{
    for (const SensorDef &window : configuredSensors) {
        // The first matching window decides, and both bounds are inclusive: 1550.0 in [1549.0,
        // 1550.0] counts as configured.
        if (sameChannel(window, found) && window.bottom <= found.wavelength
            && found.wavelength <= window.top)
            return true;
    }
    return false;
}
