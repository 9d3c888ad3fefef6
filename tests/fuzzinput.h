#pragma once

// What the fuzz targets of the stream and datagram parsers share: reading a
// fuzzer's input as a series of choices and pieces, and checking the
// promises a parser makes beyond what the sanitizers see.
#include <QByteArray>
#include <QCoreApplication>
#include <QLoggingCategory>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzzing {

// Aborts, which fails the run, when a parser broke a promise.
inline void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

// The application object the parsers' QObjects need, made once, with every
// log category off: a parser logs what it refuses, and a campaign would
// spend its time writing those lines.
inline void initApplication(const char *name)
{
    static int argc = 1;
    static char programName[64];
    static char *argv[] = {programName, nullptr};
    std::snprintf(programName, sizeof programName, "%s", name);
    static QCoreApplication application(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
}

// The input, taken from the front: a byte is a choice, a run of bytes a
// piece of the stream. Past the end every choice is 0 and every piece empty.
class Input
{
public:
    Input(const std::uint8_t *data, std::size_t size)
        : data(data)
        , size(size)
    { }

    bool atEnd() const { return at >= size; }
    std::size_t remaining() const { return size - at; }

    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    // Big-endian; the two reads in sequence, as every compiler must take them.
    std::uint16_t word()
    {
        const std::uint16_t high = byte();
        return std::uint16_t(high << 8 | byte());
    }

    // The next `count` bytes, fewer at the end.
    QByteArray bytes(std::size_t count)
    {
        count = std::min(count, remaining());
        const QByteArray piece(reinterpret_cast<const char *>(data + at), int(count));
        at += count;
        return piece;
    }
    QByteArray rest() { return bytes(remaining()); }

    // A piece of a stream cut where the input says: a length byte b, then
    // b + 1 bytes. So the fuzzer chooses every split of the stream between
    // two reads.
    QByteArray chunk() { return bytes(std::size_t(byte()) + 1); }

private:
    const std::uint8_t *data;
    std::size_t size;
    std::size_t at = 0;
};

} // namespace fuzzing
