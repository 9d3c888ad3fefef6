#include "modules/ferulosaver/ferulodayfile.h"

#include "app/fullwrite.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The first read of the tail; it is doubled while the records it holds do
// not yet decide, up to maxTailScanBytes. One block of a few hundred
// sensors fits in it.
constexpr qint64 firstTailWindowBytes = 64 * 1024;

// Bytes read back and written again at a time when they are unsynced (the
// whole file at a run's first append): bounds the memory that rewrite
// takes, whatever their span.
constexpr qint64 rewriteChunkBytes = 64 * 1024;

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

FeruloDayFile::FileId idOf(const QFile &file)
{
    FeruloDayFile::FileId id;
#ifndef Q_OS_WIN
    struct stat status = {};
    if (::fstat(file.handle(), &status) == 0) {
        id.device = quint64(status.st_dev);
        id.inode = quint64(status.st_ino);
        id.valid = true;
    }
#else
    Q_UNUSED(file)
#endif
    return id;
}

} // namespace

FeruloDayFile::FeruloDayFile(const QString &path)
    : file(path)
{ }

void FeruloDayFile::setSync(Sync sync)
{
    this->sync = std::move(sync);
}

void FeruloDayFile::setFolderSync(FolderSync sync)
{
    folderSync = std::move(sync);
}

void FeruloDayFile::setUnsyncedFrom(qint64 offset, const FileId &of)
{
    unsynced = offset;
    id = of;
}

void FeruloDayFile::setUnsyncedFrom(qint64 offset)
{
    setUnsyncedFrom(offset, FileId());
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

QString FeruloDayFile::syncFolder(const QString &folder)
{
#ifdef Q_OS_WIN
    Q_UNUSED(folder)
    return QString();
#else
    int result = -1;
    const int descriptor
            = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        do {
            result = ::fsync(descriptor);
        } while (result == -1 && errno == EINTR);
    }
    const int error = errno;
    if (descriptor >= 0)
        ::close(descriptor);
    if (result == 0)
        return QString();
    return QCoreApplication::translate("FeruloSaver", "syncing its folder to the disk failed: %1")
            .arg(qt_error_string(error));
#endif
}

FeruloDayFile::Outcome FeruloDayFile::appendBlock(const QByteArray &stamp,
                                                  const QVector<Line> &block)
{
    held = 0;
    appended = 0;
    dropped = false;
    failure.clear();
    // Not in append mode: bytes a failed sync left are written again in
    // place; the block's own write seeks to the end.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return Outcome::OpenFailed;
    // A file new to this run (made by this open, emptied, or deleted and
    // made anew or replaced since the offset was handed on) has neither its
    // bytes nor its folder entry synced by this run.
    const FileId opened = idOf(file);
    if (file.size() == 0 || (id.valid && opened != id))
        unsynced = 0;
    id = opened;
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
    // Bytes this run has not synced (the whole file at its first append)
    // are written again as the file holds them, never made anew from this
    // run's values, so that the sync below covers them.
    if (unsynced >= 0)
        unsynced = std::min(unsynced, file.size());
    const bool rewriting = unsynced >= 0 && unsynced < file.size();
    if (rewriting && !rewriteFrom(unsynced)) {
        failure = file.error() != QFileDevice::NoError
                ? file.errorString()
                : QCoreApplication::translate("FeruloSaver", "reading it back failed");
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
    // A sync that covers the file from its first byte (a run's first, or
    // one after it failed) puts the file's entry in its folder on the disk
    // too: the run that made the file may have been killed before it did.
    const bool syncsFolder = unsynced == 0;
    if (appended > 0) {
        // A write the disk cut short is tried on, so that the failure names
        // the system's reason ("No space left on device").
        QString reason;
        const bool whole = file.seek(formerSize) && writeEveryByte(file, bytes, &reason);
        if (!whole || file.size() != formerSize + bytes.size()) {
            if (!reason.isEmpty())
                failure = reason;
            else if (file.error() != QFileDevice::NoError)
                failure = file.errorString();
            else
                failure = QCoreApplication::translate("FeruloSaver", "%1 of %2 bytes written")
                                  .arg(std::max<qint64>(file.size() - formerSize, 0))
                                  .arg(bytes.size());
            file.resize(formerSize);
            file.close();
            return Outcome::WriteFailed;
        }
    }
    // Records found held count as written only once this sync, which
    // follows this run's write of them, passes.
    failure = sync ? sync(file) : syncData(file);
    if (failure.isEmpty() && syncsFolder) {
        const QString folder = QFileInfo(file).absolutePath();
        failure = folderSync ? folderSync(folder) : syncFolder(folder);
    }
    if (!failure.isEmpty()) {
        keepUnsynced(formerSize);
        file.close();
        return Outcome::WriteFailed;
    }
    unsynced = -1;
    file.close();
    return appended == 0 && held > 0 ? Outcome::AlreadyHeld : Outcome::Appended;
}

bool FeruloDayFile::rewriteFrom(qint64 offset)
{
    const qint64 end = file.size();
    for (qint64 at = offset; at < end; at += rewriteChunkBytes) {
        const qint64 length = std::min(rewriteChunkBytes, end - at);
        if (!file.seek(at))
            return false;
        const QByteArray bytes = file.read(length);
        if (bytes.size() != length || !file.seek(at) || file.write(bytes) != length)
            return false;
    }
    return file.flush();
}

void FeruloDayFile::keepUnsynced(qint64 formerSize)
{
    const auto from = [this](qint64 offset) {
        unsynced = unsynced < 0 ? offset : std::min(unsynced, offset);
    };
    // What this append wrote is cut out, and the retry writes it anew from
    // the same values.
    if (appended > 0 && !file.resize(formerSize))
        from(formerSize);
    // Records of the block the file held before this append may be another
    // run's, with values this run does not have: they stay, and the next
    // append writes them again as they are before its sync.
    if (heldStart >= 0)
        from(heldStart);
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
        heldStart = -1;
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
            if (lineStamp == stamp) {
                ++namesHeld[window.mid(begin, nameEnd - begin)];
                heldStart = start + begin;
            } else if (!laterSameDay(lineStamp, stamp)) {
                return true;
            }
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
