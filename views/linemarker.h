#pragma once

#include <QColor>
#include <QMetaType>
#include <QString>

// A straight line the operator lays across the spectrum plot. Held by value
// in the curve view and in the marker dialog; never saved.
struct LineMarker
{
    enum Orientation { Horizontal = 0, Vertical = 1 };

    double value = 0.0; // power for a horizontal marker, wavelength (nm) for a vertical one
    int orientation = Horizontal;
    QColor color = Qt::lightGray; // of the line and of the label
    QString label;
};

Q_DECLARE_METATYPE(LineMarker)
