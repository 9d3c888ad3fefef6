#include "acquisition/channelblocks.h"

#include "acquisition/continuousdatareader.h"

#include <QtEndian>

#include <qcustomplot.h>

#include <cstring>
#include <vector>

namespace {

constexpr int blockPoints = ContinuousDataReader::spectrumPoints;

// The wavelength of every point, nm, computed once. The decoding loop copies
// the keys rather than computing them, so that no instruction set it is
// compiled for (a fused multiply-add, say) can change their bits.
const double *wavelengthGrid()
{
    static const std::vector<double> grid = [] {
        std::vector<double> nm(static_cast<size_t>(blockPoints));
        for (int i = 0; i < blockPoints; ++i)
            nm[size_t(i)] = ContinuousDataReader::firstWavelengthNm
                    + double(i) * ContinuousDataReader::wavelengthStepNm;
        return nm;
    }();
    return grid.data();
}

Q_ALWAYS_INLINE void decodeBlock(const uchar *__restrict block, const double *__restrict grid,
                                 QCPGraphData *__restrict points)
{
    for (int i = 0; i < blockPoints; ++i) {
        const quint64 bits = qFromBigEndian<quint64>(block + 8 * i);
        points[i].key = grid[i];
        std::memcpy(&points[i].value, &bits, sizeof bits);
    }
}

using BlockDecoder = void (*)(const uchar *, const double *, QCPGraphData *);

void decodeBlockPortable(const uchar *block, const double *grid, QCPGraphData *points)
{
    decodeBlock(block, grid, points);
}

#if defined(Q_CC_GNU) && defined(Q_PROCESSOR_X86)
// The byte swap vectorises only with a byte shuffle, which the baseline x86-64
// instruction set lacks; the same loop is compiled for AVX2 as well and taken
// where the processor has it.
__attribute__((target("avx2"))) void decodeBlockAvx2(const uchar *block, const double *grid,
                                                     QCPGraphData *points)
{
    decodeBlock(block, grid, points);
}
#endif

BlockDecoder blockDecoder()
{
#if defined(Q_CC_GNU) && defined(Q_PROCESSOR_X86)
    static const BlockDecoder chosen
            = __builtin_cpu_supports("avx2") ? decodeBlockAvx2 : decodeBlockPortable;
    return chosen;
#else
    return decodeBlockPortable;
#endif
}

} // namespace

QVector<QCPGraphData> ChannelBlocks::unwrittenPoints(int count)
{
    if (count <= 0)
        return {};
    QTypedArrayData<QCPGraphData> *storage = QTypedArrayData<QCPGraphData>::allocate(size_t(count));
    Q_CHECK_PTR(storage);
    storage->size = count;
    return QVector<QCPGraphData>(QArrayDataPointerRef<QCPGraphData>{storage});
}

void ChannelBlocks::decodeChannelBlock(const uchar *block, QCPGraphData *points)
{
    blockDecoder()(block, wavelengthGrid(), points);
}
