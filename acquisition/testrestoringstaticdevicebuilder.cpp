/*
 * Builds the spectrum-replay emulator's parts. The reader needs a valid provider, an existing
 * folder, and at least one replay file. Each folder check that fails emits errorMessage with the
 * absolute native path and returns null. The full chain also needs a valid provider. The inverter
 * is built in every case, and there is never a starter.
 */
#include "acquisition/testrestoringstaticdevicebuilder.h"

#include "acquisition/dataengineering.h"
#include "acquisition/spectruminverter.h"
#include "acquisition/testspectrumdatapusher.h"
#include "acquisition/testspectrumdatarestorer.h"
#include "config/configprovider.h"

#include <QDir>

TestRestoringStaticDeviceBuilder::TestRestoringStaticDeviceBuilder(const ConfigProvider *provider,
                                                                   const QString &directory,
                                                                   bool cyclic, double periodMs,
                                                                   QObject *parent)
    : DeviceBuilder(parent)
    , provider(provider)
    , directory(directory)
    , cyclic(cyclic)
    , periodMs(periodMs)
{ }

DataReader *TestRestoringStaticDeviceBuilder::buildReader()
{
    // This check comes first, so a missing provider gives null without a folder message.
    if (!provider || !provider->isValid())
        return nullptr;
    // Without a file to replay the acquisition would run without data and
    // without a word: the start is refused and the folder named instead.
    const QDir folder(directory);
    if (!folder.exists()) {
        emit errorMessage(tr("Spectrum replay folder \"%1\" does not exist. Start Acquisition "
                             "was failed.")
                                  .arg(QDir::toNativeSeparators(folder.absolutePath())));
        return nullptr;
    }
    // Using the pusher's own patterns makes this check agree with the file list the replay will
    // read; only files directly in the folder count.
    if (folder.entryList(TestSpectrumDataPusher::replayFilePatterns(), QDir::Files).isEmpty()) {
        emit errorMessage(tr("Spectrum replay folder \"%1\" holds no spectrum files (.csv, "
                             ".bin). Start Acquisition was failed.")
                                  .arg(QDir::toNativeSeparators(folder.absolutePath())));
        return nullptr;
    }
    // `directory` is passed exactly as given; the restorer resolves it itself.
    return new TestSpectrumDataRestorer(provider, directory, cyclic, periodMs, nullptr);
}

DataEngineering *TestRestoringStaticDeviceBuilder::buildEngineering()
{
    if (!provider || !provider->isValid())
        return nullptr;
    // Unlike the peak emulator's sensor chain, replayed spectra go through the full processing
    // chain.
    return DataEngineering::createFullDataEngineering(provider, nullptr);
}

DeviceStarter *TestRestoringStaticDeviceBuilder::buildStarter()
{
    // Nothing is sent to a device; replay timing comes from the restorer itself.
    return nullptr;
}

SpectrumInverter *TestRestoringStaticDeviceBuilder::buildInverter()
{
    // A null provider gives an inverter that inverts nothing, as for the
    // device builders, rather than a crash.
    return new SpectrumInverter(provider ? provider->searchParams : SearchParamsVector(), nullptr);
}
