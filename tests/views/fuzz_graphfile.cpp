// libFuzzer target: a saved graph file as the graph viewer opens it, written
// to a temporary folder and read through the viewer's entry. Beyond the
// sanitizers it checks what the reader promises: value columns in threes and
// within the limit, every column as long as the others, no more points than
// the file has lines, and nothing kept from a refused file.
#include "tests/fuzzinput.h"
#include "views/graphfilereader.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

using fuzzing::require;

namespace {

// Far above the inputs a campaign makes; keeps a rare huge input from
// spending the run on the known cost of a file of empty cells near the
// reader's own size limit.
constexpr std::size_t maxInputBytes = 1 << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > maxInputBytes)
        return 0;
    const char *bytes = reinterpret_cast<const char *>(data);
    const GraphFileContent content
            = readGraphFile(fuzzing::writeInputFile("graph.csv", bytes, size));
    if (content.status != GraphFileContent::Ok) {
        require(content.records.isEmpty(), "refused file kept data");
        return 0;
    }
    require(content.records.size() % 3 == 0, "columns in threes");
    require(content.records.size() <= maxGraphColumns, "columns within the limit");
    const qint64 lines = std::count(bytes, bytes + size, '\n') + 1;
    int points = -1;
    for (const GraphSensorData &record : content.records) {
        require(!record.graphData.isNull(), "point container");
        const int n = record.graphData->size();
        require(points < 0 || n == points, "columns of one length");
        points = n;
    }
    require(points < lines, "rows within the lines");
    return 0;
}
