/*
 * Decodes the binary interrogator's UDP datagrams into records and cuts whole packets off a byte
 * stream. Each record constructor first checks the datagram's exact length and kind prefix. On a
 * mismatch it returns at once, so the record keeps its default "not decoded" form. Otherwise it
 * reads the header bytes and then the little-endian payload from offset headerSize.
 * extractTarskPacket finds the earliest of the five prefixes, drops the bytes before it, and takes
 * one packet whose length is set by its kind.
 */
#include "acquisition/tarsk/tarskpackets.h"

#include <QtEndian>

#include <array>

namespace TarskPacket {
const QByteArray spectrumPrefix = QByteArray::fromHex("FAFF02");
const QByteArray spectrumAltPrefix = QByteArray::fromHex("80FF02");
const QByteArray peaksPrefix = QByteArray::fromHex("81FF02");
const QByteArray scalePrefix = QByteArray::fromHex("83FF02");
const QByteArray timeMarksPrefix = QByteArray::fromHex("86FF02");
} // namespace TarskPacket

using namespace TarskPacket;

namespace {

bool isSpectrum(const QByteArray &bytes)
{
    // The alternative prefix decodes exactly like a spectrum, both here and in extractTarskPacket.
    return bytes.startsWith(spectrumPrefix) || bytes.startsWith(spectrumAltPrefix);
}

int byteAt(const QByteArray &bytes, int offset)
{
    // Going through unsigned char makes bytes 0x80 to 0xFF read as 128 to 255 rather than
    // negative, which keeps the channel and packet number in 0 to 255.
    return static_cast<unsigned char>(bytes.at(offset));
}

// `count` little-endian 32-bit words of the payload, as T.
template<typename T>
QVector<T> words(const QByteArray &bytes, int count)
{
    // Callers must already have checked the size: 13 + 4 * 256 = 1037 fills a long packet exactly,
    // and 13 + 4 * 120 = 493 fills a peaks packet.
    QVector<T> values(count);
    const char *payload = bytes.constData() + headerSize;
    // The conversion takes the word's integer value, not its bits: the word 1000 becomes 1000.0f.
    for (int n = 0; n < count; ++n)
        values[n] = static_cast<T>(qFromLittleEndian<quint32>(payload + 4 * n));
    return values;
}

} // namespace

SpectrumPacket::SpectrumPacket(QByteArray datagram)
{
    if (datagram.size() != longSize || !isSpectrum(datagram))
        return;
    channel = byteAt(datagram, channelOffset);
    packetNumber = byteAt(datagram, numberOffset);
    // 512 samples of 2 bytes after the 13-byte header make 1037 bytes, the whole long packet.
    data.resize(spectrumSamples);
    const char *payload = datagram.constData() + headerSize;
    for (int n = 0; n < spectrumSamples; ++n)
        data[n] = qFromLittleEndian<quint16>(payload + 2 * n);
}

PeaksPacket::PeaksPacket(QByteArray datagram)
{
    // Peaks packets carry no packet number, so only the data is filled.
    if (datagram.size() == peaksSize && datagram.startsWith(peaksPrefix))
        data = words<float>(datagram, peaksValues);
}

ScaleXPacket::ScaleXPacket(QByteArray datagram)
{
    if (datagram.size() != longSize || !datagram.startsWith(scalePrefix))
        return;
    packetNumber = byteAt(datagram, numberOffset);
    data = words<float>(datagram, scaleValues);
}

TimeMarksPacket::TimeMarksPacket(QByteArray datagram)
{
    if (datagram.size() != longSize || !datagram.startsWith(timeMarksPrefix))
        return;
    packetNumber = byteAt(datagram, numberOffset);
    data = words<unsigned int>(datagram, timeMarksValues);
}

bool extractTarskPacket(QByteArray &buffer, QByteArray &packet)
{
    // The order of this list does not matter, because the earliest position found wins.
    const std::array<const QByteArray *, 5> prefixes{&spectrumPrefix, &spectrumAltPrefix,
                                                     &peaksPrefix, &scalePrefix, &timeMarksPrefix};
    int first = -1;
    for (const QByteArray *prefix : prefixes) {
        const int at = buffer.indexOf(*prefix);
        if (at >= 0 && (first < 0 || at < first))
            first = at;
    }
    // With no prefix anywhere, every byte is unusable and all are dropped.
    if (first < 0)
        buffer.clear();
    else
        buffer.remove(0, first);

    int length = 0;
    // Example: a 1100-byte buffer with a spectrum prefix at offset 2 loses 2 bytes and keeps 1098,
    // which is at least 1037, so length becomes 1037.
    if (isSpectrum(buffer) && buffer.size() >= longSize)
        length = longSize;
    else if (buffer.startsWith(peaksPrefix) && buffer.size() >= peaksSize)
        length = peaksSize;
    else if ((buffer.startsWith(scalePrefix) || buffer.startsWith(timeMarksPrefix))
             && buffer.size() >= longSize)
        length = longSize;

    if (length == 0) {
        packet.clear();
        buffer.clear();
        return false;
    }
    // Bytes after the packet stay in the buffer for the next call; in the example above, 61 bytes
    // remain.
    packet = buffer.left(length);
    buffer.remove(0, length);
    return true;
}
