// libFuzzer target: the peak replies of a dynamic interrogator's gain sweep,
// as the autoscan readers of both families take them from their command
// sequence: each accepted answer with its command's attachment, and the
// final stop that hands the collected matrix on.
//
// Input: the family, the channel count, then answers. An operation byte
// chooses the attachment (none, a peak query "index,gain" of the input's
// index and gain, a malformed one, the stop) and the answer: the input's
// bytes behind ":ACK:" or not, or a long list of one repeated peak.
//
// Beyond the sanitizers: the matrix holds one record per distinct setting;
// every peak belongs to a configured channel and has finite numbers; no
// reply gives more peaks than it has bytes.
#include "autoscan/autoscandynamicdevicereader.h"
#include "autoscan/autoscandynwavedevicereader.h"
#include "tests/fuzzinput.h"

#include <cmath>
#include <memory>

using fuzzing::require;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzing::initApplication("fuzz_autoscanpeaks");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzzing::Input input(data, size);
    const bool waveFamily = input.byte() & 1;
    const int channels = 1 + input.byte() % 8;
    QVector<int> channelIds;
    for (int k = 0; k < channels; ++k)
        channelIds << 40 + k;

    std::unique_ptr<AutoscanDynamicAbstractReader> reader;
    if (waveFamily)
        reader = std::make_unique<AutoscanDynWaveDeviceReader>(QHostAddress::LocalHost, 1,
                                                               channelIds, 1, 1, 4);
    else
        reader = std::make_unique<AutoscanDynamicDeviceReader>(QHostAddress::LocalHost, 1,
                                                               channelIds, 1, 1, 4);
    qint64 replyBytes = 0;
    int matrices = 0;
    QObject::connect(
            reader.get(), &AutoscanDynamicAbstractReader::getSensorsMatrix,
            [&](const DynRecognizedMatrix &matrix) {
                ++matrices;
                qint64 peaks = 0;
                for (int i = 0; i < matrix.size(); ++i) {
                    for (int j = 0; j < i; ++j)
                        require(matrix[i].gain != matrix[j].gain
                                        || matrix[i].threshold != matrix[j].threshold,
                                "one record per setting");
                    for (const SensorDef &peak : matrix[i].sensors) {
                        require(channelIds.contains(peak.intChannelId), "a configured channel");
                        require(std::isfinite(peak.wavelength) && std::isfinite(peak.power),
                                "finite numbers");
                    }
                    peaks += matrix[i].sensors.size();
                }
                require(peaks <= replyBytes, "a peak per byte at most");
            });

    while (!input.atEnd()) {
        const std::uint8_t op = input.byte();
        QByteArray attach;
        switch (op & 3) {
        case 0:
            break;
        case 1: {
            const int index = int(std::int8_t(input.byte())) % (channels + 2);
            const int gain = std::int8_t(input.byte());
            attach = QByteArray::number(index) + ',' + QByteArray::number(gain);
            break;
        }
        case 2:
            attach = input.bytes(input.byte() % 8);
            break;
        case 3:
            attach = "STOP";
            break;
        }
        QByteArray answer = op & 4 ? QByteArray(":ACK:") : QByteArray();
        if (op & 8) {
            // A long reply: one peak repeated, as a device with many does.
            const QByteArray peak = input.bytes(1 + input.byte() % 16);
            const int count = 1 + input.byte() * 64;
            answer.reserve(answer.size() + count * (peak.size() + 1));
            for (int i = 0; i < count; ++i)
                answer += peak + ',';
            if (!waveFamily)
                answer += ';' + input.bytes(input.byte());
        } else {
            answer += input.bytes(input.word() % 1024);
        }
        replyBytes += answer.size();
        reader->onDataRecieved(answer, attach);
    }
    reader->onDataRecieved(QByteArray(), "STOP");
    require(matrices >= 1, "the stop hands the matrix on");
    return 0;
}
