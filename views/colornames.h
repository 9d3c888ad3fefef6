#pragma once

#include <QStringList>

// The one ordered list of colour names every plot colours its curves from:
// curve i of a plot takes entry i modulo the list's size.
class ColorNames : public QStringList
{
public:
    static const ColorNames &instance();

    ColorNames();
};
