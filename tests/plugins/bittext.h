#pragma once

#include <QBitArray>
#include <QString>

// Channel selections written as text, bit i as character i: "101" selects
// channels 0 and 2.
inline QBitArray bits(const QString &text)
{
    QBitArray array(text.size());
    for (int i = 0; i < text.size(); ++i)
        array.setBit(i, text.at(i) == QLatin1Char('1'));
    return array;
}

inline QString bitText(const QBitArray &array)
{
    QString text;
    for (int i = 0; i < array.size(); ++i)
        text += array.testBit(i) ? QLatin1Char('1') : QLatin1Char('0');
    return text;
}
