// libFuzzer target: a recorded spectrum file as the spectrum-replay emulator
// replays it. The first byte chooses the kind (even: CSV, odd: BIN); the rest
// is the only file of a replay folder in a temporary folder, and the worker
// replays it once, as its tick would. The channel scheme: interrogator
// channels 0 and 1 plain, channel 2 behind a switch of two positions.
// Beyond the sanitizers it checks what the worker promises: one record per
// measuring position of the scheme, each with a point container, a CSV
// file's channels no longer than its lines, a BIN file's blocks of the
// length its size gives.
#include "acquisition/emulatorscheme.h"
#include "acquisition/testspectrumdatapusher.h"
#include "config/configprovider.h"
#include "tests/fuzzinput.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <qcustomplot.h>

#include <algorithm>
#include <cstdint>

using fuzzing::require;

namespace {

// A provider that holds the scheme alone; the worker reads nothing else.
class SchemeProvider : public ConfigProvider
{
public:
    SchemeProvider()
        : ConfigProvider(1)
    {
        for (int number = 0; number < 3; ++number) {
            IntChannelDef entry;
            entry.id = number + 1;
            entry.number = number;
            if (number == 2) {
                entry.switchId = 7;
                entry.switchName = QStringLiteral("Alpha");
                for (int position = 0; position < 2; ++position) {
                    ChannelDef channel;
                    channel.id = 11 + position;
                    channel.number = position;
                    entry.switchChannels.append(channel);
                }
            }
            channelsDefinition.append(entry);
        }
    }
    QStringList channelNames() const override { return {}; }
    ConfigurationSensors getConfigSensors() const override { return {}; }
    QStringList sensorNames(bool, bool) const override { return {}; }
    QStringList sensorSerialNums() const override { return {}; }
    std::map<int, std::string> getFormulaStrings() const override { return {}; }
    std::map<int, int> getSensorsFormulas() const override { return {}; }
    std::multimap<int, DependedValue> getSensorsDependencies() const override { return {}; }
    std::map<int, SensorCoefficients> getSensorsCoefficients() const override { return {}; }
    ChannelsDefinition getChannelIdsAsChannels() const override { return channelsDefinition; }
    std::map<int, std::string> getFormulNames() const override { return {}; }
    void load() override { }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzing::initQuietApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static SchemeProvider provider;
    const QTemporaryDir &dir = fuzzing::temporaryFolder();
    if (size == 0)
        return 0;
    const bool binary = data[0] & 1;
    const char *bytes = reinterpret_cast<const char *>(data + 1);
    const std::size_t length = size - 1;

    const QString csvPath = dir.filePath(QStringLiteral("spectrum_2024-05-06_07-08-09.010.csv"));
    const QString binPath = dir.filePath(QStringLiteral("spectrum_2024-05-06_07-08-09.010.bin"));
    QFile::remove(binary ? csvPath : binPath);
    fuzzing::writeFile(binary ? binPath : csvPath, bytes, length);

    TestSpectrumDataPusher pusher(&provider, dir.path(), false, 0.0);
    int acquisitions = 0;
    ChannelsVector records;
    QObject::connect(&pusher, &TestSpectrumDataPusher::getRawSensors,
                     [&](const ChannelsVector &got) {
                         ++acquisitions;
                         records = got;
                     });
    pusher.onRawDataGenerate();
    pusher.stop();
    require(acquisitions <= 1, "one acquisition per file");
    if (acquisitions == 0)
        return 0;

    const ChannelsDefinition scheme = EmulatorScheme::schemeOf(&provider);
    require(records.size() == EmulatorScheme::records(scheme, QDateTime()).size(),
            "one record per position");
    const qint64 lines = std::count(bytes, bytes + length, '\n') + 1;
    const int blocks = length > 0 ? std::uint8_t(bytes[0]) : 0;
    const qint64 binPoints = length > 0 ? qint64(length - 1) / (4 * qint64(blocks) + 4) : 0;
    for (int c = 0; c < records.size(); ++c) {
        require(!records.at(c).points.isNull(), "point container");
        const int points = records.at(c).points->size();
        if (!binary)
            require(points < lines, "CSV points within the lines");
        else
            require(points == (c < blocks ? binPoints : 0), "BIN block length");
    }
    return 0;
}
