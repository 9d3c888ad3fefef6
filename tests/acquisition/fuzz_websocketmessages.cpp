// libFuzzer target: the binary messages a "WebSocket" interrogator streams,
// as its reader takes them from the socket once it is streaming: peak
// messages in peak mode, spectrum messages in spectrum mode.
//
// Input: the mode (peaks of four channels, or the spectrum of channel 0 or
// 2 of three), then messages. An operation byte o < 0x80 is a raw message of
// a 16-bit length; o >= 0x80 a message of the size the device sends (a
// spectrum, or the header and 1 to 4 peak blocks) a few bytes off, filled
// with a pattern and then with the input's bytes from its start.
//
// Beyond the sanitizers: a peak message gives at most one record per
// configured channel, in their order, of at most 20 peaks; a spectrum
// message one record per channel, the spectrum where the mode puts it.
#include "acquisition/websocket/websocketdatareader.h"
#include "tests/fuzzinput.h"

#include <qcustomplot.h>

#include <memory>

using fuzzing::require;

namespace {

constexpr int peakRecordsPerBlock
        = WebSocketDataReader::peakBlockBytes / WebSocketDataReader::peakRecordBytes;

// A reader that streams: its socket never connects, the state change that a
// connection brings is handed to it directly.
std::unique_ptr<WebSocketDataReader> streamingReader(const QVector<int> &channelIds,
                                                     signed char channel)
{
    auto reader = std::make_unique<WebSocketDataReader>(
            QHostAddress::LocalHost, 0, 0, DeviceWebSocket, channelIds, QVector<SearchParams>(),
            channel, QByteArray(), QByteArray());
    // Port 1 of the loopback refuses; the refusal is never taken, as no
    // event loop runs.
    reader->setUrlPort(1);
    reader->restart();
    reader->onSocketStateChanged(QAbstractSocket::ConnectedState);
    return reader;
}

struct Mode
{
    QVector<int> channelIds;
    signed char channel;
    std::unique_ptr<WebSocketDataReader> reader;
};

// Made once and kept to the end of the process.
std::vector<Mode> *modes = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzing::initApplication("fuzz_websocketmessages");
    // The readers keep nothing of one message for the next but the drop
    // counts: one per mode serves every input.
    modes = new std::vector<Mode>;
    modes->push_back({{11, 12, 13, 14}, -1, nullptr});
    modes->push_back({{21, 22, 23}, 0, nullptr});
    modes->push_back({{31, 32, 33}, 2, nullptr});
    for (Mode &mode : *modes)
        mode.reader = streamingReader(mode.channelIds, mode.channel);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzzing::Input input(data, size);
    Mode &mode = (*modes)[input.byte() % modes->size()];
    QByteArray message;
    int emissions = 0;
    const auto checkChannels = [&](const ChannelsVector &channels) {
        ++emissions;
        if (mode.channel < 0) {
            // A channel without peaks has no record; the others keep their order.
            int next = 0;
            for (const ChannelSensors &channel : channels) {
                while (next < mode.channelIds.size()
                       && mode.channelIds[next] != channel.intChannelId)
                    ++next;
                require(next < mode.channelIds.size(), "channel order");
                ++next;
                require(channel.points->size() <= peakRecordsPerBlock, "peaks of a block");
            }
            return;
        }
        require(channels.size() == mode.channelIds.size(), "one record per channel");
        for (int k = 0; k < channels.size(); ++k) {
            require(channels[k].intChannelId == mode.channelIds[k], "channel order");
            if (k == mode.channel)
                require(channels[k].points->size() == WebSocketDataReader::spectrumPoints,
                        "the spectrum");
        }
    };
    const QMetaObject::Connection rawConnection
            = QObject::connect(mode.reader.get(), &DataReader::getRawSensors, checkChannels);
    const QMetaObject::Connection peakConnection = QObject::connect(
            mode.reader.get(), &DataReader::getSensors, [&](const SensorDefVector &sensors) {
                require(sensors.size() <= peakRecordsPerBlock * mode.channelIds.size(),
                        "peaks of the blocks");
            });

    int messages = 0;
    while (!input.atEnd()) {
        const std::uint8_t op = input.byte();
        if (op < 0x80) {
            message = input.bytes(input.word());
        } else {
            int messageSize = op & 0x40 ? WebSocketDataReader::spectrumMessageBytes
                                        : WebSocketDataReader::headerBytes
                            + WebSocketDataReader::peakBlockBytes * (1 + (op & 3));
            messageSize += std::int8_t(input.byte()) % 8;
            const QByteArray pattern = input.bytes(1 + input.byte() % 32);
            const QByteArray head = input.bytes(input.byte());
            message.fill('\0', messageSize);
            for (int i = 0; !pattern.isEmpty() && i < messageSize; ++i)
                message[i] = pattern[i % pattern.size()];
            message.replace(0, qMin(head.size(), messageSize), head.left(messageSize));
            message.resize(messageSize);
        }
        ++messages;
        const int before = emissions;
        if (mode.channel < 0)
            mode.reader->onMessageRecieved(message);
        else
            mode.reader->onSpectrumMessageRecieved(message);
        if (mode.channel < 0 || message.size() == WebSocketDataReader::spectrumMessageBytes)
            require(emissions == before + 1, "a message decodes");
    }
    QObject::disconnect(rawConnection);
    QObject::disconnect(peakConnection);
    return 0;
}
