#pragma once

#include <QString>

// The interrogator family, from the type name of the device's database row.
// It selects command framing, stream reader, device builder, views and the
// channel-parameter record.
enum DeviceType {
    DeviceNotValid = 0,
    DeviceStatic = 1,
    DeviceDynamic = 2,
    DeviceOlderStatic = 3,
    DeviceWaveDynamic = 4,
    DeviceEmu5Hz = 5,
    DeviceEmu5HzLog = 6,
    DeviceModbus1Hz = 7,
    DeviceModbus100Hz = 8,
    DeviceWebSocket = 9,
};

// The type name stored in `devicetypes` for a family; empty for DeviceNotValid.
QString deviceTypeName(DeviceType type);

// The family of a stored type name; DeviceNotValid for an unknown name.
// The configuration provider matches exactly, the interrogator editor
// without regard to letter case.
DeviceType deviceTypeFromName(const QString &name, Qt::CaseSensitivity cs = Qt::CaseSensitive);
