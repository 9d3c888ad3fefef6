#pragma once

#include <QByteArray>

// The sensor table that a "WebSocket" interrogator keeps: 8 channels of 128
// windows, each a centre wavelength with a left and a right offset (nm).
// Multi-byte numbers are little-endian, floating point IEEE 754.
namespace SensorTableFormat {

constexpr int channels = 8;
constexpr int recordsPerBlock = 128;
constexpr int recordBytes = 26;
constexpr int blockBytes = recordsPerBlock * recordBytes; // 3328
constexpr int maxTickedPerBlock = 16; // what the operator may write per channel

// The table reply: a header not read, then the 8 channel blocks.
constexpr int replyHeaderBytes = 4;
constexpr int replyBytes = replyHeaderBytes + channels * blockBytes; // 26628

// The write command: length, code, two texts, the blocks, zero padding.
constexpr int commandBytes = 32904;
constexpr int textBytes = 64; // UTF-8, zero-padded
constexpr int firstTextOffset = 8;
constexpr int secondTextOffset = 72;
constexpr int commandBlocksOffset = 136;

constexpr char readCode = 0x0D;
constexpr char writeCode = 0x17;

// One window; a centre of exactly 0 marks an empty slot.
struct Record
{
    double centre = 0.0; // nm
    float left = 0.0f; // from the centre to the lower edge, negative when written by us
    float right = 0.0f; // from the centre to the upper edge
};

// The request that asks for the table.
QByteArray readRequest();
// Record `slot` of the block at `block` (blockBytes readable).
Record readRecord(const char *block, int slot);
// Writes `record` into slot `number` - 1 of the block at `block`, numbered
// `number` (1 to 128); the other bytes of the slot become 0.
void writeRecord(char *block, int number, const Record &record);

} // namespace SensorTableFormat
