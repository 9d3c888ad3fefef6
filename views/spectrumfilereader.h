#pragma once

#include "app/channelsensors.h"

#include <QStringList>

// The spectrum files the viewer opens, read into one record per spectrum:
// ids -1, no switch, an invalid time and a point container of its own
// (key = wavelength in nm, value = power), filled in one go.
struct SpectrumFileContent
{
    enum Status {
        Ok,
        CannotOpen,
        Empty, // a CSV file without any line
        BadTitle, // a CSV title line without a column after the wavelength's
        BadRow, // a CSV row whose column count differs from the title line's
    };

    Status status = Ok;
    QStringList names; // one per spectrum
    QVector<ChannelSensors> spectra;
};

// CSV: UTF-8 lines, double quotes dropped, columns split at ";" only; the
// first line holds the titles, the first title (the wavelength's) is not a
// spectrum. Cells that are not numbers read as 0. Spectra are kept only
// when every row is whole.
SpectrumFileContent readCsvSpectra(const QString &path);
// BIN: a count byte N, then P little-endian float32 wavelengths and P powers
// per spectrum, with P = (file size - 1) / (4N + 4). Names "0" to "N - 1".
SpectrumFileContent readBinSpectra(const QString &path);
