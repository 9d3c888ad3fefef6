// libFuzzer target: a spectrum file as the spectrum viewer opens it. The
// first byte chooses the reader (even: CSV, odd: BIN); the rest is the file,
// written to a temporary folder and read through the viewer's entry. Beyond
// the sanitizers it checks what the readers promise: one name per spectrum,
// every spectrum as long as the others, no more points than the bytes allow,
// the BIN layout's counts, and nothing kept from a refused file.
#include "tests/fuzzinput.h"
#include "views/spectrumfilereader.h"

#include <QString>

#include <qcustomplot.h>

#include <cstdint>

using fuzzing::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool binary = data[0] & 1;
    const char *bytes = reinterpret_cast<const char *>(data + 1);
    const std::size_t length = size - 1;
    const QString path
            = fuzzing::writeInputFile(binary ? "spectrum.bin" : "spectrum.csv", bytes, length);
    const SpectrumFileContent content = binary ? readBinSpectra(path) : readCsvSpectra(path);

    if (content.status != SpectrumFileContent::Ok) {
        require(content.spectra.isEmpty() && content.names.isEmpty(), "refused file kept data");
        require(!binary, "BIN file refused");
        return 0;
    }
    require(content.names.size() == content.spectra.size(), "one name per spectrum");
    require(content.spectra.size() <= maxSpectrumColumns, "spectra within the limit");
    int points = -1;
    for (const ChannelSensors &spectrum : content.spectra) {
        require(!spectrum.points.isNull(), "point container");
        const int n = spectrum.points->size();
        require(points < 0 || n == points, "spectra of one length");
        points = n;
    }
    if (binary) {
        const int count = length > 0 ? std::uint8_t(bytes[0]) : 0;
        require(content.spectra.size() == count, "BIN spectrum count");
        if (count > 0)
            require(qint64(points) == qint64(length - 1) / (4 * qint64(count) + 4),
                    "BIN point count");
    } else {
        // A CSV row is at least a separator per spectrum or a line end.
        require(content.spectra.size() > 0, "CSV without spectra");
        require(qint64(points) <= qint64(length) + 1, "CSV rows within the bytes");
    }
    return 0;
}
