#pragma once

#include <QColor>
#include <QStringList>

// The one ordered list of colour names every plot colours its curves from:
// curve i of a plot takes entry i modulo the list's size.
class ColorNames : public QStringList
{
public:
    static const ColorNames &instance();
    // The colour of series `index`: entry index modulo the list's size; an
    // invalid colour when the list is empty.
    static QColor colorOf(int index);

    ColorNames();
};
