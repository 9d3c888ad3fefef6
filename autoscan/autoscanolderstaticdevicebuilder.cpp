/*
 * Autoscan variant of the OlderStatic builder. It keeps the operator's settings and replaces the
 * ordinary engineering with the full autoscan chain.
 */
#include "autoscan/autoscanolderstaticdevicebuilder.h"

#include "autoscan/autoscandataengineering.h"
#include "config/configprovider.h"

AutoscanOlderStaticDeviceBuilder::AutoscanOlderStaticDeviceBuilder(const ConfigProvider *provider,
                                                                   AutoscanInputSettings settings,
                                                                   QObject *parent)
    : OlderStaticDeviceBuilder(provider, parent)
    , settings(settings)
{ }

DataEngineering *AutoscanOlderStaticDeviceBuilder::buildEngineering()
{
    // Returns nullptr when the provider is missing or invalid, so callers must check before wiring
    // the chain.
    if (!provider || !provider->isValid())
        return nullptr;
    return AutoscanDataEngineering::createAutoscanFullDataEngineering(settings, provider, nullptr);
}
