#include "device/mbapframe.h"

#include <QModbusPdu>

namespace {

quint16 bigEndian16(const char *data)
{
    return quint16(quint8(data[0]) << 8 | quint8(data[1]));
}

void writeBigEndian16(char *bytes, quint16 value)
{
    bytes[0] = char(value >> 8);
    bytes[1] = char(value & 0xFF);
}

} // namespace

MbapFrame::Cut MbapFrame::cut(const char *data, qint64 size, MbapFrame &frame)
{
    // The header is judged as soon as its length field is in: a client that
    // sends a bad one is not waited for.
    if (size < 6)
        return Cut::Incomplete;
    const quint16 protocolId = bigEndian16(data + 2);
    const quint16 length = bigEndian16(data + 4);
    if (protocolId != 0 || length < minLength || length > maxLength) {
        frame.protocolId = protocolId;
        frame.length = length;
        return Cut::Broken;
    }
    if (size < headerBytes - 1 + length)
        return Cut::Incomplete;
    frame.transactionId = bigEndian16(data);
    frame.protocolId = protocolId;
    frame.length = length;
    frame.unitId = quint8(data[6]);
    frame.pdu = data + headerBytes;
    return Cut::Complete;
}

QByteArray MbapFrame::reply(const QModbusResponse &response) const
{
    const QByteArray data = response.data();
    QByteArray bytes(headerBytes, Qt::Uninitialized);
    writeReplyHeader(bytes.data(), 1 + data.size());
    bytes.append(char(quint8(response.functionCode())
                      | (response.isException() ? QModbusPdu::ExceptionByte : 0)));
    bytes.append(data);
    return bytes;
}

void MbapFrame::writeReplyHeader(char *header, int pduBytes) const
{
    writeBigEndian16(header, transactionId);
    writeBigEndian16(header + 2, 0);
    // The length counts the unit id besides the PDU.
    writeBigEndian16(header + 4, quint16(1 + pduBytes));
    header[6] = char(unitId);
}
