#pragma once

#include "app/channelsensors.h"

#include <QString>
#include <QStringList>
#include <QVector>

// One acquisition queued for the trace recorder's worker. The channels
// share their point containers with the sender, so queuing copies no
// points.
struct TraceQuantum
{
    // The recorder's write settings as they were when the item was queued.
    struct Settings
    {
        bool quoted = false; // titles in double quotes
        bool addTitle = true; // text files begin with a title line
        bool allIndices = false; // kept for the caller; no file depends on it
        bool showMsec = false; // kept for the caller; names always carry ms
        QString delimiter = QStringLiteral(";"); // cell separator of the text files
        QVector<int> indices; // kept for the caller; every file holds every channel
        QStringList channelsNames; // one title per channel, in channel order
    };

    // Chosen when the item is queued, so the contents match the name's suffix.
    enum class Format {
        SpectrumCsv, // spectrum_<time>.csv
        SpectrumBin, // spectrum_<time>.bin
        WaveCsv, // wave_<time>.csv
    };

    ChannelsVector channels;
    // The recorder's directory when the item was queued; the worker names
    // the file in it, so the acquisition thread converts no times.
    QString directory;
    QString fileName; // full path, native separators
    Settings settings;
    Format format = Format::SpectrumCsv;
};

// Its members are all relocatable: the recorder's queue moves items by memory.
Q_DECLARE_TYPEINFO(TraceQuantum, Q_MOVABLE_TYPE);
