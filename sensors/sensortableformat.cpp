/*
 * Reads and writes 26-byte window records inside a channel block by byte offset: the centre double
 * at 0, the left float at 8, the right float at 12 and the record number at 25. The helpers copy
 * each value's bits through an unsigned integer of the same size and convert that integer, so the
 * bytes are little-endian whatever the host's order.
 */
#include "sensortableformat.h"

#include "acquisition/websocket/websocketrequest.h"

#include <QtEndian>

#include <cstring>
#include <type_traits>

namespace SensorTableFormat {

namespace {

constexpr int leftOffset = 8;
constexpr int rightOffset = 12;
constexpr int numberOffset = 25;

template<typename T>
T readLittle(const char *at)
{
    using Bits = std::conditional_t<sizeof(T) == 8, quint64, quint32>;
    const Bits bits = qFromLittleEndian<Bits>(at);
    T value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

template<typename T>
void writeLittle(char *at, T value)
{
    using Bits = std::conditional_t<sizeof(T) == 8, quint64, quint32>;
    Bits bits;
    std::memcpy(&bits, &value, sizeof bits);
    qToLittleEndian(bits, at);
}

} // namespace

QByteArray readRequest()
{
    return webSocketRequest(readCode);
}

Record readRecord(const char *block, int slot)
{
    // slot is 0-based: slot 2 starts at byte 52 of the block.
    const char *at = block + slot * recordBytes;
    return {readLittle<double>(at), readLittle<float>(at + leftOffset),
            readLittle<float>(at + rightOffset)};
}

void writeRecord(char *block, int number, const Record &record)
{
    // Numbers are 1-based: number 1 is written at byte 0, number 16 at byte 390.
    char *at = block + (number - 1) * recordBytes;
    // Clearing first leaves bytes 16 to 24 zero, whatever the slot held before.
    std::memset(at, 0, recordBytes);
    writeLittle(at, record.centre);
    writeLittle(at + leftOffset, record.left);
    writeLittle(at + rightOffset, record.right);
    at[numberOffset] = char(quint8(number));
}

} // namespace SensorTableFormat
