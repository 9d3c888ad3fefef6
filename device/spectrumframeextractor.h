#pragma once

#include <QByteArray>

// Cuts whole spectrum frames of a static interrogator out of its stream.
// A frame is an 8-byte header starting with the marker 00 00 00 c 00 00 'N'
// (c: the channel count modulo 256) and then channels x 20001 big-endian
// doubles. The chunk is the frame without its header.
class SpectrumFrameExtractor
{
public:
    static constexpr int headerSize = 8; // bytes before the values
    static constexpr int valuesPerChannel = 20001;
    static constexpr int channelBytes = valuesPerChannel * 8;

    explicit SpectrumFrameExtractor(int channels);

    // The StreamExtractor contract. Without a marker only the tail that may
    // be the start of one is kept, so a stream of garbage costs no memory.
    bool operator()(QByteArray &buffer, QByteArray &chunk) const;

    static QByteArray markerFor(int channels);
    QByteArray marker() const { return frameMarker; }
    int frameSize() const { return valuesSize; } // bytes after the header

private:
    QByteArray frameMarker;
    int valuesSize;
};
