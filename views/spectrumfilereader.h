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
// about 46 MB. It is held whole while it is read.
constexpr qint64 maxSpectrumFileBytes = 64 * 1024 * 1024;
// The most points a spectrum file may give, all spectra together, counted
// before any point is made: the recorder's largest file gives 5.1 million,
// 4096 spectra of 4096 points give 16 Mi. Each point takes 16 bytes, so the
// points take at most 256 MiB, and a read at both limits peaks near
// 320 MiB with the file's bytes. Counted because bytes do not bound the
// points: a CSV cell may be one separator and still a point.
constexpr qint64 maxSpectrumPoints = 16 * 1024 * 1024;

// The spectrum files the viewer opens, read into one record per spectrum:
// ids -1, no switch, an invalid time and a point container of its own
// (key = wavelength in nm, value = power), filled in one go.
struct SpectrumFileContent
{
    enum Status {
        Ok,
        CannotOpen, // `error` says why
        NotRegular, // a FIFO, a device or a directory, also behind a link
        TooLarge, // over the byte limit
        TooManyPoints, // spectra times rows over the point limit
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
SpectrumFileContent readCsvSpectra(const QString &path, qint64 maxBytes, qint64 maxPoints);
// BIN: a count byte N, then P little-endian float32 wavelengths and P powers
// per spectrum, with P = (file size - 1) / (4N + 4). Names "0" to "N - 1".
SpectrumFileContent readBinSpectra(const QString &path);
// Both within other limits than maxSpectrumFileBytes and maxSpectrumPoints.
SpectrumFileContent readBinSpectra(const QString &path, qint64 maxBytes, qint64 maxPoints);
