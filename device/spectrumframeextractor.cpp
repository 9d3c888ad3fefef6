#include "device/spectrumframeextractor.h"

SpectrumFrameExtractor::SpectrumFrameExtractor(int channels)
    : frameMarker(markerFor(channels))
    , valuesSize(channels * channelBytes)
{ }

QByteArray SpectrumFrameExtractor::markerFor(int channels)
{
    QByteArray marker(7, '\0');
    marker[3] = static_cast<char>(channels & 0xff); // 256 channels give 00
    marker[6] = 'N';
    return marker;
}

bool SpectrumFrameExtractor::operator()(QByteArray &buffer, QByteArray &chunk) const
{
    chunk.clear();
    const int at = buffer.indexOf(frameMarker);
    if (at < 0) {
        // A marker split between two reads starts in the last marker-length
        // minus one bytes; nothing before them can ever be part of a frame.
        const int keep = frameMarker.size() - 1;
        if (buffer.size() > keep)
            buffer.remove(0, buffer.size() - keep);
        return false;
    }
    if (at > 0)
        buffer.remove(0, at);
    if (buffer.size() < headerSize + valuesSize)
        return false;
    chunk = buffer.mid(headerSize, valuesSize);
    buffer.remove(0, headerSize + valuesSize);
    return true;
}
