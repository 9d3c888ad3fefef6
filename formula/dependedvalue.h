#pragma once

#include <string>

// One input of a sensor's formula taken from another sensor.
struct DependedValue
{
    // The `thermotypes` id that selects the other sensor's wavelength;
    // any other kind reads its physical value.
    static constexpr int WavelengthKind = 2;

    std::string name; // the formula variable
    int sensorId = -1; // the sensor read
    int kind = 0;
};
