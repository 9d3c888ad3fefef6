#pragma once

#include <QByteArray>
#include <QtGlobal>

class QModbusResponse;

// One Modbus TCP application data unit: the MBAP header (transaction id,
// protocol id, length, unit id) and the PDU that its length field delimits.
// The length alone frames the stream: a frame takes exactly 6 + length
// bytes, whatever its function code would require.
class MbapFrame
{
public:
    enum class Cut {
        Incomplete, // more bytes are needed
        Complete, // `frame` holds the frame; `frameBytes()` were taken
        Broken, // the header cannot start a frame: the stream cannot be resynchronised
    };

    static constexpr int headerBytes = 7; // up to and including the unit id
    // The length field counts the unit id and the PDU; a PDU holds a function
    // code and at most 252 data bytes (Modbus Application Protocol 1.1b3,
    // 4.1), so a length outside 2 .. 254 cannot come from a Modbus client.
    static constexpr int minLength = 2;
    static constexpr int maxLength = 254;
    static constexpr int maxFrameBytes = headerBytes - 1 + maxLength;

    // Cuts the frame that starts at `data` (`size` bytes available); the
    // frame's `pdu` points into `data`.
    static Cut cut(const char *data, qint64 size, MbapFrame &frame);

    // The frame that answers this one with `response`: same transaction and
    // unit id.
    QByteArray reply(const QModbusResponse &response) const;
    // Writes the header of the frame that answers this one with a PDU of
    // `pduBytes` to `header`, which has room for headerBytes.
    void writeReplyHeader(char *header, int pduBytes) const;

    int frameBytes() const { return headerBytes - 1 + length; }

    quint16 transactionId = 0;
    quint16 protocolId = 0;
    quint16 length = 0; // the header's length field
    quint8 unitId = 0;
    const char *pdu = nullptr; // function code and data, pduBytes(); not owned
    int pduBytes() const { return length - 1; }
};
