#pragma once

#include "app/channelsensors.h"

#include <QStringList>

// The most spectra a CSV file may hold: sixteen interrogator channels each
// behind a switch of 256 positions, the largest the program configures. The
// spectrum recorder writes at most 255 (its count byte), the curve view one
// per channel. Every spectrum is a curve, a legend entry and a tree item.
constexpr int maxSpectrumColumns = 4096;
// The largest spectrum file read, in bytes. The recorder's largest files,
// 255 spectra of 20001 points, are a 20.5 MB BIN file and a CSV file of
// about 46 MB. Past it the points alone (16 bytes each, against 2 bytes a
// value in the densest CSV) would take over 512 MB.
constexpr qint64 maxSpectrumFileBytes = 64 * 1024 * 1024;

// The spectrum files the viewer opens, read into one record per spectrum:
// ids -1, no switch, an invalid time and a point container of its own
// (key = wavelength in nm, value = power), filled in one go.
struct SpectrumFileContent
{
    enum Status {
        Ok,
        CannotOpen, // `error` says why
        NotRegular, // a FIFO, a device or a directory, also behind a link
        TooLarge, // over maxSpectrumFileBytes
        TooManyColumns, // over maxSpectrumColumns spectra in the title line
        Empty, // a CSV file without any line
        BadTitle, // a CSV title line without a column after the wavelength's
        BadRow, // a CSV row whose column count differs from the title line's
    };

    Status status = Ok;
    QString error;
    QStringList names; // one per spectrum
    QVector<ChannelSensors> spectra;
};

// Both read on any thread, the file whole, and only a regular file.
// CSV: UTF-8 lines, double quotes dropped, columns split at ";" only; the
// first line holds the titles, the first title (the wavelength's) is not a
// spectrum. Cells that are not numbers read as 0. Spectra are kept only
// when every row is whole.
SpectrumFileContent readCsvSpectra(const QString &path);
// BIN: a count byte N, then P little-endian float32 wavelengths and P powers
// per spectrum, with P = (file size - 1) / (4N + 4). Names "0" to "N - 1".
SpectrumFileContent readBinSpectra(const QString &path);
