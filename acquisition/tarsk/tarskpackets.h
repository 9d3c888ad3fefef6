#pragma once

#include <QByteArray>
#include <QVector>

// The UDP packets of the binary 5 Hz interrogators. Every packet starts with
// a three-byte kind prefix and ten header bytes (offsets 3 to 12) of which
// only the channel (offset 9) and the packet number (offset 10) are read;
// the little-endian payload follows from offset 13.
//
// Each record is decoded from one whole datagram; bytes of another kind or
// length give the record's "not decoded" form (empty data, numbers -1).
namespace TarskPacket {

constexpr int headerSize = 13; // bytes before the payload
constexpr int channelOffset = 9;
constexpr int numberOffset = 10;
constexpr int longSize = 1037; // spectrum, wavelength scale and time marks
constexpr int peaksSize = 493;

// Prefixes, as three bytes each.
extern const QByteArray spectrumPrefix; // FA FF 02
extern const QByteArray spectrumAltPrefix; // 80 FF 02, read as a spectrum
extern const QByteArray peaksPrefix; // 81 FF 02
extern const QByteArray scalePrefix; // 83 FF 02
extern const QByteArray timeMarksPrefix; // 86 FF 02

// One measurement: 56 scale packets, one time-marks packet and, per active
// channel, 28 spectrum packets of 512 samples; 14336 values each way.
constexpr int spectrumSamples = 512;
constexpr int spectrumPacketsPerChannel = 28;
constexpr int scaleValues = 256;
constexpr int scalePackets = 56;
constexpr int timeMarksValues = 256;
constexpr int peaksValues = 120;
constexpr int peaksPerChannel = 15; // 8 blocks of 15 values
constexpr int sweepPoints = spectrumSamples * spectrumPacketsPerChannel; // 14336
constexpr int maxChannel = 3; // highest channel a spectrum packet can carry

} // namespace TarskPacket

// 512 unsigned 16-bit power samples of one device channel.
struct SpectrumPacket
{
    SpectrumPacket() = default;
    explicit SpectrumPacket(QByteArray datagram);

    QVector<unsigned short> data;
    int channel = -1; // 0 to 255
    int packetNumber = -1; // 0 to 255
};

// 120 peak values, each an unsigned 32-bit word taken as its integer value.
struct PeaksPacket
{
    PeaksPacket() = default;
    explicit PeaksPacket(QByteArray datagram);

    QVector<float> data;
};

// 256 values of the wavelength scale, unsigned 32-bit words taken as their
// integer values. Packet 0 starts with the point count plus 2 and the
// number of leading samples to drop from every channel.
struct ScaleXPacket
{
    ScaleXPacket() = default;
    explicit ScaleXPacket(QByteArray datagram);

    QVector<float> data;
    int packetNumber = -1;
};

// 256 raw unsigned values: value 0 the time-mark count, value 2 the lock
// status of the light source (0 lost).
struct TimeMarksPacket
{
    TimeMarksPacket() = default;
    explicit TimeMarksPacket(QByteArray datagram);

    QVector<unsigned int> data;
    int packetNumber = -1;
};

// Cuts the first whole packet off the front of `buffer`: drops whatever
// precedes the first prefix, then takes the packet when all its bytes are
// there. Otherwise `packet` is empty, the buffer is cleared (a partial packet
// is lost) and the result is false. Datagrams arrive whole, so the data reader
// hands this to its stream reader but never needs it applied.
bool extractTarskPacket(QByteArray &buffer, QByteArray &packet);
