#pragma once

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QString>
#include <QVector>

#include <functional>

// One day's report file of the scheduled export. It holds one record per
// line, tab-separated: name, stamp "dd.MM.yyyy HH.mm.ss", value, status;
// each block is one record per listed sensor with the block's stamp. Blocks
// are only ever appended, so whatever the file holds of a block lies at its
// end, and a write cut by a kill or a power cut leaves at most a cut last
// line there.
//
// The file itself is the record of what has been written: before a block
// goes in, the file's tail is read back (at most maxTailScanBytes), a cut
// last line is dropped, and only the block's records the file does not hold
// yet are appended. A restart in the middle of a block therefore completes
// it, and one after a whole block adds nothing.
//
// A block counts as written only once the file's data are on the disk: each
// append ends with a sync (fdatasync, or _commit on Windows), so a power cut
// loses at most the block being written, never one reported before. Blocks
// come once per scheduled time, so one sync per block costs little.
//
// Linux marks a file's dirty pages clean when a sync fails, without writing
// them, and a later sync of the file, by this process or any other, passes
// without them; only a write of those bytes makes them dirty again. Nothing
// read back from a file tells whether its bytes are on the disk: the run
// that wrote them may have been killed before its sync, or its sync failed.
// So a new object takes the whole file as unsynced (a run hands
// unsyncedFrom on from one append of a file to the next, and meets each file
// first with a new object): a run's first append reads back every byte the
// file holds and writes it again, unchanged and in place, before it syncs,
// and the sync that covers the file from its first byte also syncs its
// folder, so that the file's entry is on the disk too. A day is under a
// megabyte, read and written once a run. A kill during that rewrite leaves
// the same bytes. The same holds for a file that is new to the run although
// the run handed an offset on for its path: one found empty when the append
// begins, or another file than the one the offset was handed on for (its
// FileId differs: deleted and made anew, or replaced, meanwhile).
//
// Within a run, a failed sync cuts out what its own append wrote, which the
// retry writes anew. The records the file held before the append (a run
// before may have left them, with values this run no longer has) stay as
// they are; the file stays unsynced from the first of them on (or from where
// it was), and the next append writes those bytes again before its sync.
//
// Used by the export's worker thread only.
class FeruloDayFile
{
public:
    // One record of a block: its name field as written, and the whole line
    // with its line end.
    struct Line
    {
        QByteArray name;
        QByteArray text;
    };

    enum class Outcome {
        Appended, // the missing records are in the file (all of them, or none were listed)
        AlreadyHeld, // the file held every record of the block; nothing written
        OpenFailed,
        ReadFailed,
        WriteFailed, // the write or the sync failed; the file is as it was, less a dropped
                     // cut line
    };
    // Makes what was written to `file` durable; returns the reason of a
    // failure, or an empty text. The default is syncData; tests and the
    // benchmark put their own in.
    using Sync = std::function<QString(QFileDevice &file)>;
    // The same for a folder's entries, by the folder's path; the default is
    // syncFolder.
    using FolderSync = std::function<QString(const QString &folder)>;

    // Which file the path named when the append opened it: its device and
    // inode. A file deleted and made anew, or put in its place, under the
    // same path is another. Not known (valid false) on Windows.
    struct FileId
    {
        quint64 device = 0;
        quint64 inode = 0;
        bool valid = false;

        bool operator==(const FileId &other) const
        {
            return valid == other.valid && device == other.device && inode == other.inode;
        }
        bool operator!=(const FileId &other) const { return !(*this == other); }
    };

#ifdef Q_OS_WIN
    static constexpr char lineEnd[] = "\r\n";
#else
    static constexpr char lineEnd[] = "\n";
#endif

    // How far back from its end the file is read to find a block's records
    // and the last line end. The read stops at the first record of an
    // earlier block, so it normally spans one block and a line; this bound
    // only caps damaged or foreign files. A record is well under 200 bytes,
    // so 16 MiB holds a block of some 80,000 sensors, far above any
    // interrogator network, and reading it once per scheduled entry is
    // cheap. Records further back are taken as not part of the block.
    static constexpr qint64 maxTailScanBytes = 16 * 1024 * 1024;

    explicit FeruloDayFile(const QString &path);

    // Empty: syncData.
    void setSync(Sync sync);
    // Empty: syncFolder.
    void setFolderSync(FolderSync sync);
    // The file's data (and the size needed to read them) to the disk.
    static QString syncData(QFileDevice &file);
    // A folder's entries to the disk. Windows keeps them with the file's
    // own metadata, so there it does nothing.
    static QString syncFolder(const QString &folder);
    // The offset from which the file's bytes may lie in the page cache
    // only, as an earlier appendBlock of this run left it (unsyncedFrom) for
    // the file `of` (fileId); -1: none. appendBlock writes those bytes again,
    // as it reads them back, before it syncs. Unset, it is 0: the whole
    // file. A file found empty, or one other than `of` (when `of` is valid),
    // is unsynced from 0 whatever the offset. Without `of`, the offset
    // holds for whatever file is at the path.
    void setUnsyncedFrom(qint64 offset, const FileId &of);
    void setUnsyncedFrom(qint64 offset);

    // Appends the records of `block` (all stamped `stamp`) that the file
    // does not hold yet, in one write, after dropping a cut last line and
    // writing the unsynced bytes again, and syncs the file before it reports
    // the block written (also when the file held it already). A missing file
    // is created; a sync that covers the file from its start also syncs the
    // file's folder. On a failed write or sync, of the file or its folder,
    // the file is cut back to its size before the write; the records it
    // held before are kept, byte for byte.
    Outcome appendBlock(const QByteArray &stamp, const QVector<Line> &block);
    // Drops a cut last line of the file, if the file exists. Returns true
    // when it dropped one. Failures are left to the next appendBlock.
    bool dropCutLine();

    // After appendBlock: records found already written, records appended,
    // whether a cut line was dropped, and the reason of a failure.
    int linesHeld() const
    {
        return held;
    }
    int linesAppended() const
    {
        return appended;
    }
    bool droppedCutLine() const
    {
        return dropped;
    }
    QString errorString() const;
    // After appendBlock: the offset from which the file's bytes may lie in
    // the page cache only, to be handed to the next append's
    // setUnsyncedFrom; -1 once a sync covered them.
    qint64 unsyncedFrom() const
    {
        return unsynced;
    }
    // The file unsyncedFrom() holds for: the one appendBlock opened, else
    // the one given to setUnsyncedFrom.
    FileId fileId() const
    {
        return id;
    }

private:
    // Reads the tail back: sets wholeEnd and, for a non-empty stamp,
    // namesHeld. False when the file cannot be read.
    bool scanTail(const QByteArray &stamp);
    // Scans one window that begins at file offset `start`; true when the
    // window was enough to decide.
    bool scanWindow(const QByteArray &window, qint64 start, const QByteArray &stamp);
    // Truncates a cut last line found by scanTail; false when that fails.
    bool truncateCutLine();
    // Reads the file from `offset` to its end back and writes the same
    // bytes again in place; false when that fails.
    bool rewriteFrom(qint64 offset);
    // After a failed sync: cuts out what this append wrote and moves
    // unsynced back to the earliest record left that the sync should have
    // covered.
    void keepUnsynced(qint64 formerSize);

    QFile file;
    Sync sync;
    FolderSync folderSync;
    // Offset from which the file's bytes may lie in the page cache only;
    // -1: none.
    qint64 unsynced = 0;
    FileId id; // of the file `unsynced` holds for
    qint64 wholeEnd = -1; // offset past the last line end; -1: none within the bound
    QHash<QByteArray, int> namesHeld; // name field -> whole records with the block's stamp
    // Offset of the earliest record with the block's stamp; -1: none.
    qint64 heldStart = -1;
    int held = 0;
    int appended = 0;
    bool dropped = false;
    QString failure; // a failed write's reason, kept past the file's own error
};
