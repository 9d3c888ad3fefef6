/*
 * Autoscan variant of the Static builder. It reuses the reader and inverter and swaps only the
 * engineering for the full autoscan chain with the operator's settings.
 */
#include "autoscan/autoscanstaticdevicebuilder.h"

#include "autoscan/autoscandataengineering.h"
#include "config/configprovider.h"

AutoscanStaticDeviceBuilder::AutoscanStaticDeviceBuilder(const ConfigProvider *provider,
                                                         AutoscanInputSettings settings,
                                                         QObject *parent)
    : StaticDeviceBuilder(provider, parent)
    , settings(settings)
{ }

DataEngineering *AutoscanStaticDeviceBuilder::buildEngineering()
{
    // Returns nullptr when the provider is missing or invalid, and no chain is built.
    if (!provider || !provider->isValid())
        return nullptr;
    return AutoscanDataEngineering::createAutoscanFullDataEngineering(settings, provider, nullptr);
}
