#pragma once

#include <QMetaType>

// The operator's sensitivity choice for the search in static spectra, passed
// by value.
struct AutoscanInputSettings
{
    // (100 - sensitivity) / 100 for a sensitivity of 0..100 (default 60): the
    // share of the largest peak group a group must exceed to be reported.
    double threshold = 0.4;
};

Q_DECLARE_METATYPE(AutoscanInputSettings)
