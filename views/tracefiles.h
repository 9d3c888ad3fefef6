#pragma once

#include "app/channelsensors.h"

#include <QDataStream>
#include <QString>
#include <QStringList>

#include <functional>

class QIODevice;
class QSaveFile;
class QTextStream;
class QWidget;
class UserPrompt;

// The spectrum files the live views write, and the shared steps of their
// save slots. Every writer takes the channels already filtered to the
// checked ones, in channel order.

// Channel record of the binary ".dat" files: time, switch flag, the three
// ids, the point count and the powers (keys are not stored).
QDataStream &operator<<(QDataStream &stream, const ChannelSensors &channel);
// Point count, then the powers in point order.
QDataStream &operator<<(QDataStream &stream, const QCPGraphDataContainer &points);

namespace SpectrumFiles {

// Stream version of the binary ".dat" files (Qt 5.4), big-endian.
constexpr int dataStreamVersion = QDataStream::Qt_5_4;

// The names the "independent" forms store with a channel; the switch names
// are null for a channel without a switch.
struct ChannelNames
{
    QString intChannel;
    QString switchName;
    QString switchChannel;
};
using NameLookUp = std::function<ChannelNames(const ChannelSensors &)>;

// The CSV export's options, read from the settings file by the curve view.
struct CsvOptions
{
    bool title = true;
    bool quoted = false;
    QString delimiter = QStringLiteral(";");
    int keyPrecision = 3; // digits after the point of the wavelength column
};

// `name` with `suffix` (".dat", ".csv") appended unless it ends with it,
// compared case-sensitively.
QString withSuffix(const QString &name, const QString &suffix);
// The given prompt, or one that shows the operator's real dialogs.
UserPrompt &promptOr(UserPrompt *prompt);

// Writes the whole file through QSaveFile, so an existing file is replaced
// only once the new one is complete. An empty result means success; else
// the message for the view's errorMessage, naming the file.
QString save(const QString &path, bool textMode, const std::function<void(QIODevice &)> &write);
// Writes `bytes` as the whole file the same way; false, with the system's
// reason (full disk, missing directory) in `reason`, when opening, any
// write or committing failed. A short write counts as a failure.
bool writeWhole(const QString &path, bool textMode, const QByteArray &bytes, QString *reason);
// Writes `bytes` as the whole file like writeWhole, complete or not at all
// (into the sibling `path` + partialSuffix, renamed over `path` once
// written, so the name holds the old or the new file at every moment), but
// leaves the flush to disk to the system. For files written at the
// acquisition rate: a sync per file would bound the rate by the disk's
// latency. A kill before the rename leaves the sibling behind; its owner
// removes such leftovers when it starts.
bool writeWholeUnsynced(const QString &path, bool textMode, const QByteArray &bytes,
                        QString *reason);
// The suffix of writeWholeUnsynced's sibling file.
constexpr char partialSuffix[] = ".part";
// A seam for tests and benchmarks: called by writeWholeUnsynced in the
// writer's thread once the bytes are whole in `partial` and before it is
// renamed over `path`, the moment a kill or a failed rename strikes; false
// fails the write as a failed rename does. Set only while no write runs;
// an empty function (the default) is not called.
using BeforeRenameHook = std::function<bool(const QString &partial, const QString &path)>;
void setBeforeRenameHook(BeforeRenameHook hook);
// The same for a file the caller has opened (to tell an unopenable file
// apart): writes `bytes` whole and commits, or cancels and keeps the old
// file.
bool commitWhole(QSaveFile &file, const QByteArray &bytes, QString *reason);

// The channels that `tree` (a view's channel tree) has checked, in order.
template<class Tree>
ChannelsVector checkedChannels(const ChannelsVector &channels, const Tree &tree)
{
    ChannelsVector checked;
    for (const ChannelSensors &channel : channels) {
        if (tree.isChecked(&channel))
            checked.append(channel);
    }
    return checked;
}

using ChannelsWriter = std::function<void(QIODevice &, const ChannelsVector &)>;
// The ".dat" save slots: asks for a name in the home directory, appends
// ".dat", and writes the channels that `checked` gives then. Returns the
// error message, empty when written or cancelled.
QString saveDat(UserPrompt *prompt, QWidget *parent, const QString &caption, const QString &filter,
                const std::function<ChannelsVector()> &checked, const ChannelsWriter &write);

// Binary ".dat" forms of the curve view.
void writeBinaryHeader(QDataStream &stream, const char *form);
void writeBinaryCoupled(QIODevice &device, const ChannelsVector &channels);
void writeBinaryDataOnly(QIODevice &device, const ChannelsVector &channels);
void writeBinaryIndependent(QIODevice &device, const ChannelsVector &channels,
                            const NameLookUp &names);
void writeTraceWithNames(QDataStream &stream, const ChannelSensors &channel,
                         const ChannelNames &names);

// Text ".dat" forms of the bar view, UTF-8, one line per channel.
void writeTextCoupled(QIODevice &device, const ChannelsVector &channels);
void writeTextDataOnly(QIODevice &device, const ChannelsVector &channels);
void writeTextIndependent(QIODevice &device, const ChannelsVector &channels,
                          const NameLookUp &names);

// CSV export, UTF-8: a title line (optional), then one row per point of the
// first channel; a shorter channel leaves its cells empty. Built in memory
// and written in one go.
void writeCsv(QIODevice &device, const ChannelsVector &channels, const QStringList &titles,
              const CsvOptions &options);
QByteArray csvBytes(const ChannelsVector &channels, const QStringList &titles,
                    const CsvOptions &options);

// The channel count byte N of a BIN spectrum file holds at most this.
constexpr int maxBinChannels = 255;
// BIN spectrum file as the viewer reads it: N (at most maxBinChannels, the
// caller's check), the first channel's P wavelengths, then P powers per
// channel, little-endian float32. A channel shorter than the first is
// padded with NaN; a longer one is cut to P points.
QByteArray binSpectraBytes(const ChannelsVector &channels);

} // namespace SpectrumFiles
