#include "modules/ferulosaver/ferulodayfile.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// The first read of the tail; it is doubled while the records it holds do
// not yet decide, up to maxTailScanBytes. One block of a few hundred
// sensors fits in it.
constexpr qint64 firstTailWindowBytes = 64 * 1024;

// "dd.MM.yyyy HH.mm.ss": the date and the blank, then the time of day.
constexpr int stampLength = 19;
constexpr int stampDateLength = 11;

// A stamp of the same day later than `stamp`: such a block can follow the
// one looked for only when the clock was set back, and is passed over.
bool laterSameDay(const QByteArray &other, const QByteArray &stamp)
{
    return other.size() == stampLength && stamp.size() == stampLength
            && std::equal(other.cbegin(), other.cbegin() + stampDateLength, stamp.cbegin())
            && other.mid(stampDateLength) > stamp.mid(stampDateLength);
}

} // namespace

FeruloDayFile::FeruloDayFile(const QString &path)
    : file(path)
{ }

void FeruloDayFile::setSync(Sync sync)
{
    this->sync = std::move(sync);
}

QString FeruloDayFile::syncData(QFileDevice &file)
{
    int result = 0;
    do {
#ifdef Q_OS_WIN
        result = ::_commit(file.handle()); // FlushFileBuffers on the file's handle
#else
        result = ::fdatasync(file.handle());
#endif
    } while (result == -1 && errno == EINTR);
    if (result == 0)
        return QString();
    const QString reason = qt_error_string(errno);
    return QCoreApplication::translate("FeruloSaver", "syncing it to the disk failed: %1")
            .arg(reason);
}

FeruloDayFile::Outcome FeruloDayFile::appendBlock(const QByteArray &stamp,
                                                  const QVector<Line> &block)
{
    held = 0;
    appended = 0;
    dropped = false;
    failure.clear();
    // Append mode: every write lands at the end whatever the read position.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered))
        return Outcome::OpenFailed;
    // close() clears the file's error: each failure keeps its reason first.
    if (!scanTail(stamp)) {
        failure = file.errorString();
        file.close();
        return Outcome::ReadFailed;
    }
    if (!truncateCutLine()) {
        failure = file.errorString();
        file.close();
        return Outcome::WriteFailed;
    }

    QByteArray bytes;
    // A cut line longer than the bound cannot be found and dropped: the
    // block then starts on a fresh line after it.
    if (wholeEnd < 0 && file.size() > 0)
        bytes += lineEnd;
    for (const Line &line : block) {
        auto it = namesHeld.find(line.name);
        if (it != namesHeld.end() && it.value() > 0) {
            --it.value();
            ++held;
        } else {
            bytes += line.text;
            ++appended;
        }
    }
    // The block's whole bytes in one write; anything less is undone, so
    // that a retry neither doubles nor splits records.
    const qint64 formerSize = file.size();
    if (appended > 0) {
        const qint64 written = file.write(bytes);
        if (written != bytes.size() || !file.flush() || file.size() != formerSize + bytes.size()) {
            failure = file.error() != QFileDevice::NoError
                    ? file.errorString()
                    : QCoreApplication::translate("FeruloSaver", "%1 of %2 bytes written")
                              .arg(std::max<qint64>(written, 0))
                              .arg(bytes.size());
            file.resize(formerSize);
            file.close();
            return Outcome::WriteFailed;
        }
    }
    // Records found held may be a killed run's, still only in the page
    // cache: they are synced before they count as written too.
    failure = sync ? sync(file) : syncData(file);
    if (!failure.isEmpty()) {
        // Cut back, so that the retry writes the block again and syncs it,
        // instead of finding it held in the cache.
        if (appended > 0)
            file.resize(formerSize);
        file.close();
        return Outcome::WriteFailed;
    }
    file.close();
    return appended == 0 && held > 0 ? Outcome::AlreadyHeld : Outcome::Appended;
}

QString FeruloDayFile::errorString() const
{
    return failure.isEmpty() ? file.errorString() : failure;
}

bool FeruloDayFile::dropCutLine()
{
    dropped = false;
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered))
        return false;
    if (scanTail(QByteArray()))
        truncateCutLine();
    file.close();
    return dropped;
}

bool FeruloDayFile::scanTail(const QByteArray &stamp)
{
    const qint64 size = file.size();
    qint64 window = std::min(size, firstTailWindowBytes);
    for (;;) {
        wholeEnd = -1;
        namesHeld.clear();
        const qint64 start = size - window;
        if (!file.seek(start))
            return false;
        const QByteArray bytes = file.read(window);
        if (bytes.size() != window)
            return false;
        if (scanWindow(bytes, start, stamp) || start == 0 || window >= maxTailScanBytes)
            return true;
        window = std::min({size, window * 2, maxTailScanBytes});
    }
}

bool FeruloDayFile::scanWindow(const QByteArray &window, qint64 start, const QByteArray &stamp)
{
    // The window's first line is whole only when the file begins there.
    const bool atFileStart = start == 0;
    int end = window.lastIndexOf('\n');
    if (end < 0) {
        if (atFileStart)
            wholeEnd = 0;
        return atFileStart;
    }
    wholeEnd = start + end + 1;
    if (stamp.isEmpty())
        return true;

    // Whole records from the last one back, until one of an earlier block.
    for (;;) {
        const int previous = end > 0 ? window.lastIndexOf('\n', end - 1) : -1;
        if (previous < 0 && !atFileStart)
            return false;
        const int begin = previous + 1;
        const int nameEnd = window.indexOf('\t', begin);
        const int stampEnd = nameEnd >= 0 && nameEnd < end ? window.indexOf('\t', nameEnd + 1) : -1;
        // A line with fewer fields is no record of ours; it is passed over.
        if (stampEnd >= 0 && stampEnd < end) {
            const QByteArray lineStamp = window.mid(nameEnd + 1, stampEnd - nameEnd - 1);
            if (lineStamp == stamp)
                ++namesHeld[window.mid(begin, nameEnd - begin)];
            else if (!laterSameDay(lineStamp, stamp))
                return true;
        }
        if (previous < 0)
            return true;
        end = previous;
    }
}

bool FeruloDayFile::truncateCutLine()
{
    if (wholeEnd < 0 || wholeEnd == file.size())
        return true;
    // What follows the last line end is what a cut write left of a record;
    // its sensor's record is written whole again with the rest of the block.
    if (!file.resize(wholeEnd))
        return false;
    dropped = true;
    return true;
}
