// libFuzzer target: the datagrams of a binary 5 Hz interrogator, as its
// reader takes them from the stream's thread, one whole datagram at a time.
//
// Input: the configured channel count, the active channel list, then
// datagrams. An operation byte o chooses: a raw datagram (a 16-bit length
// and that many bytes); a packet of one of the five kinds with the channel,
// number, and a payload pattern the input gives, at its size or a few bytes
// off; or a whole measurement (56 scale packets, the time marks, 28 spectrum
// packets per active channel) whose scale head, pattern and one lost or
// repeated packet the input gives, so that sweeps are reached at all.
//
// Beyond the sanitizers: a sweep has one spectrum per configured channel,
// none longer than a measurement can back; a peaks packet gives at most 15
// peaks for each of eight channel positions.
#include "acquisition/tarsk/tarskdatareader.h"
#include "tests/fuzzinput.h"

#include <QtEndian>

#include <qcustomplot.h>

using fuzzing::require;
using namespace TarskPacket;

namespace {

const QByteArray *const prefixes[]
        = {&spectrumPrefix, &spectrumAltPrefix, &peaksPrefix, &scalePrefix, &timeMarksPrefix};

QByteArray packet(const QByteArray &prefix, int size, int channel, int number,
                  const QByteArray &pattern)
{
    QByteArray bytes = prefix;
    bytes += QByteArray(headerSize - bytes.size(), '\0');
    bytes[channelOffset] = char(channel);
    bytes[numberOffset] = char(number);
    bytes.reserve(size);
    while (bytes.size() < size)
        bytes += pattern.isEmpty() ? QByteArray(1, '\0') : pattern;
    bytes.resize(size);
    return bytes;
}

// One measurement in the order the device sends it. Scale packet 0 starts
// with `head` and `drop` (little-endian words); `lost` names a packet left
// out and `repeated` one sent twice (out of range: none).
QVector<QByteArray> measurement(const QVector<int> &active, quint32 head, quint32 drop,
                                const QByteArray &pattern, int lost, int repeated)
{
    QVector<QByteArray> datagrams;
    for (int n = 0; n < scalePackets; ++n) {
        QByteArray scale = packet(scalePrefix, longSize, 0, n, pattern);
        if (n == 0) {
            qToLittleEndian<quint32>(head, scale.data() + headerSize);
            qToLittleEndian<quint32>(drop, scale.data() + headerSize + 4);
        }
        datagrams << scale;
    }
    datagrams << packet(timeMarksPrefix, longSize, 0, 0, pattern);
    for (int channel : active)
        for (int n = 0; n < spectrumPacketsPerChannel; ++n)
            datagrams << packet(spectrumPrefix, longSize, channel, n, pattern);
    if (repeated >= 0 && repeated < datagrams.size())
        datagrams.insert(repeated, datagrams[repeated]);
    if (lost >= 0 && lost < datagrams.size())
        datagrams.remove(lost);
    return datagrams;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzing::initApplication("fuzz_tarskdatagrams");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzzing::Input input(data, size);
    QVector<int> channelIds;
    const int configured = 1 + input.byte() % 10;
    for (int k = 0; k < configured; ++k)
        channelIds << 100 + k;
    QVector<int> active;
    const int activeCount = 1 + input.byte() % 4;
    // Mostly the device's channels 0 to 3; now and then one it cannot send.
    for (int k = 0; k < activeCount; ++k)
        active << int(input.byte() % 6) - 1;

    TarskDataReader reader(QHostAddress::LocalHost, 1, 1, DeviceEmu5Hz, channelIds, active, false);
    int sweeps = 0;
    QObject::connect(&reader, &DataReader::getRawSensors, [&](const ChannelsVector &sweep) {
        ++sweeps;
        require(sweep.size() == channelIds.size(), "one spectrum per channel");
        for (const ChannelSensors &channel : sweep)
            require(channel.points && channel.points->size() <= TarskDataReader::maxScalePoints,
                    "a spectrum within the measurement");
    });
    QObject::connect(&reader, &DataReader::getSensors, [&](const SensorDefVector &peaks) {
        require(peaks.size() <= peaksValues, "peaks within the packet");
    });

    while (!input.atEnd()) {
        const std::uint8_t op = input.byte();
        const int kind = op % 8;
        if (kind == 0) {
            reader.onNewData(input.bytes(input.word() % (longSize + 64)));
        } else if (kind <= 5) {
            const QByteArray &prefix = *prefixes[kind - 1];
            int packetSize = kind == 3 ? peaksSize : longSize;
            const int channel = input.byte();
            const int number = input.byte();
            if (op & 0x80)
                packetSize += std::int8_t(input.byte()) % 4;
            const QByteArray pattern = input.bytes(1 + input.byte() % 16);
            reader.onNewData(packet(prefix, packetSize, channel, number, pattern));
        } else {
            const quint32 head = quint32(input.word()) << (op & 0x80 ? 8 : 0);
            const quint32 drop = input.word();
            const int lost = int(input.byte()) - 128;
            const int repeated = int(input.byte()) - 128;
            const QByteArray pattern = input.bytes(1 + input.byte() % 16);
            for (const QByteArray &datagram :
                 measurement(active, head, drop, pattern, lost, repeated))
                reader.onNewData(datagram);
        }
    }
    require(reader.acceptedPackets() >= quint32(sweeps), "a sweep from packets");
    return 0;
}
