#pragma once

#include <QVariant>

#include <array>

// What an algorithm found for one sensor window.
struct RFBS
{
    // Index of each optical parameter in `optical`, in the order of SensorDef's fields.
    enum OpticalParameter {
        PeakWavelength,
        PeakPower,
        LeftHalfWavelength,
        RightHalfWavelength,
        LeftHalfPower,
        RightHalfPower,
        LeftLobeWavelength,
        RightLobeWavelength,
        LeftLobePower,
        RightLobePower,
        OpticalParameterCount
    };

    double wavelength = 0.0; // nm
    double power = 0.0; // in the spectrum's unit
    double leftFlank = 0.0; // nm
    double rightFlank = 0.0; // nm
    double reserved1 = -1.0;
    double reserved2 = -1.0;
    // Null unless the algorithm measured the parameter, a double otherwise.
    std::array<QVariant, OpticalParameterCount> optical;
};
