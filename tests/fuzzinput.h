#pragma once

// What the fuzz targets share: reading a fuzzer's input as a series of
// choices and pieces, the application object with logging off, the
// temporary files an input is written to, system calls made again when a
// signal interrupts them, and checking the promises a parser makes beyond
// what the sanitizers see. Qt Core alone, so that the framework's targets,
// which link no more than the framework, use it too.
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzzing {

// Makes a system call again while a signal interrupts it (-1 with EINTR).
// libFuzzer's timer signal has no SA_RESTART, so a harness's write to a
// pseudo terminal or socket, or its read, fails so now and then, and a poll
// does whatever the flag; such a call moved no byte.
template<typename Call>
auto restartInterrupted(Call call)
{
    for (;;) {
        const auto result = call();
        if (result != -1 || errno != EINTR)
            return result;
    }
}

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

// A message handler that drops every message but a fatal one: readers and
// kernels report what they refuse on the debug and warning channels, and
// thousands of inputs a second would spend their time printing.
inline void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        std::abort();
    }
}

// The application object made once from the fuzzer's own arguments, with
// every message but a fatal one dropped.
inline void initQuietApplication(int *argc, char ***argv)
{
    static QCoreApplication application(*argc, *argv);
    qInstallMessageHandler(quietMessages);
}

// A temporary folder for the files of every input, removed at the end.
inline const QTemporaryDir &temporaryFolder()
{
    static QTemporaryDir dir;
    require(dir.isValid(), "temporary folder");
    return dir;
}

// Writes an input's bytes as the whole file at `path`.
inline void writeFile(const QString &path, const char *bytes, std::size_t size)
{
    QFile file(path);
    require(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "write input");
    require(file.write(bytes, qint64(size)) == qint64(size), "write input");
}

// Writes an input's bytes as the whole file `name` of the temporary folder;
// returns its path.
inline QString writeInputFile(const char *name, const char *bytes, std::size_t size)
{
    const QString path = temporaryFolder().filePath(QLatin1String(name));
    writeFile(path, bytes, size);
    return path;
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

// The pieces a peer sends, read from the input after a head byte the caller
// took (so it can give some heads a meaning of its own): a head below 0x80
// is followed by head + 1 bytes, the piece; a higher one by a count byte c
// and an 8-byte pattern, the piece then (c + 1) units of the pattern
// repeated, so that a short input reaches a long line or answer. The fills
// of one input stop at a bound the target sets, so that an input costs
// milliseconds, not the time to copy tens of megabytes.
class PieceReader
{
public:
    PieceReader(Input &input, int fillUnitBytes, int maxFillBytes)
        : input(input)
        , fillUnitBytes(fillUnitBytes)
        , maxFillBytes(maxFillBytes)
    { }

    // The piece after `head` into `piece`; false when a fill finds no
    // pattern, the input being at its end.
    bool next(std::uint8_t head, QByteArray &piece)
    {
        piece.clear();
        if (head < 0x80) {
            piece = input.bytes(std::size_t(head) + 1);
            return true;
        }
        const int fill = std::min((input.byte() + 1) * fillUnitBytes, maxFillBytes - filled);
        const QByteArray pattern = input.bytes(8);
        if (pattern.isEmpty())
            return false;
        filled += fill;
        piece.reserve(fill);
        while (piece.size() < fill)
            piece += pattern;
        return true;
    }

private:
    Input &input;
    const int fillUnitBytes;
    const int maxFillBytes;
    int filled = 0;
};

} // namespace fuzzing
