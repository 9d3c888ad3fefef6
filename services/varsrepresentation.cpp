/*
 * Holds the display names of the value encodings and the in-place conversions of a 2-, 4- or
 * 8-byte value into the byte and word order the export needs. Every conversion reads and writes
 * through the same untyped pointer.
 */
#include "services/varsrepresentation.h"

#include <QtEndian>
#include <QtGlobal>

#include <cstring>

const char *const MIR_Names[2]
        = {QT_TRANSLATE_NOOP("QObject", "INT16"), QT_TRANSLATE_NOOP("QObject", "INT32")};
const char *const MFR_Names[2]
        = {QT_TRANSLATE_NOOP("QObject", "Float"), QT_TRANSLATE_NOOP("QObject", "Double")};
const char *const MTR_Names[2] = {QT_TRANSLATE_NOOP("QObject", "Unix time (sec), INT32"),
                                  QT_TRANSLATE_NOOP("QObject", "Unix time (msec), INT64")};

namespace {

// memcpy in and out lets the pointer have any alignment and any type, with no cast of the
// pointed-to object.
template<class T>
void reverseBytes(void *value)
{
    T bits;
    std::memcpy(&bits, value, sizeof bits);
    bits = qbswap(bits);
    std::memcpy(value, &bits, sizeof bits);
}

} // namespace

void to_big_endian_16(void *value)
{
    reverseBytes<quint16>(value);
}

void to_big_endian_32(void *value)
{
    reverseBytes<quint32>(value);
}

void to_big_endian_64(void *value)
{
    reverseBytes<quint64>(value);
}

void to_little_endian_16(void *) { }

void to_little_endian_32(void *) { }

void to_little_endian_64(void *) { }

void to_invert_modbas_words_32(void *value)
{
    quint32 bits;
    std::memcpy(&bits, value, sizeof bits);
    // Swaps the two 16-bit halves: 0xAAAABBBB becomes 0xBBBBAAAA.
    bits = (bits << 16) | (bits >> 16);
    std::memcpy(value, &bits, sizeof bits);
}

void to_invert_modbas_words_64(void *value)
{
    quint64 bits;
    std::memcpy(&bits, value, sizeof bits);
    quint64 inverted = 0;
    // Takes word 0, the least significant, first and shifts it up on each pass, so it ends as the
    // most significant: 0x1111222233334444 becomes 0x4444333322221111.
    for (int word = 0; word < 4; ++word)
        inverted = (inverted << 16) | ((bits >> (16 * word)) & 0xFFFF);
    std::memcpy(value, &inverted, sizeof inverted);
}
