#include "device/mbapframe.h"

#include <QModbusPdu>

namespace {

quint16 bigEndian16(const char *data)
{
    return quint16(quint8(data[0]) << 8 | quint8(data[1]));
}

void appendBigEndian16(QByteArray &bytes, quint16 value)
{
    bytes.append(char(value >> 8));
    bytes.append(char(value & 0xFF));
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
    frame.pdu = QByteArray(data + headerBytes, length - 1);
    return Cut::Complete;
}

QByteArray MbapFrame::reply(const QModbusResponse &response) const
{
    const QByteArray data = response.data();
    QByteArray bytes;
    bytes.reserve(headerBytes + 1 + data.size());
    appendBigEndian16(bytes, transactionId);
    appendBigEndian16(bytes, 0);
    // Unit id and function code besides the data.
    appendBigEndian16(bytes, quint16(2 + data.size()));
    bytes.append(char(unitId));
    bytes.append(char(quint8(response.functionCode())
                      | (response.isException() ? QModbusPdu::ExceptionByte : 0)));
    bytes.append(data);
    return bytes;
}
