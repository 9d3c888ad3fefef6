/*
 * Converts between the DeviceType values and the type names stored in `devicetypes`, using one
 * name table indexed by the enum value.
 */
#include "config/devicetype.h"

#include <array>

namespace {

// Entry i is the name of enum value i, so the order must follow the enum; entry 0 is empty for
// DeviceNotValid.
const std::array<const char *, 10> typeNames = {
        "",        "Static",      "Dynamic",    "OlderStatic",  "WaveDynamic",
        "EMU_5Hz", "EMU_5Hz_LOG", "Modbus 1Hz", "Modbus 100Hz", "WebSocket",
};

} // namespace

QString deviceTypeName(DeviceType type)
{
    const int index = static_cast<int>(type);
    if (index < 0 || index >= int(typeNames.size()))
        return QString();
    return QString::fromLatin1(typeNames[index]);
}

DeviceType deviceTypeFromName(const QString &name, Qt::CaseSensitivity cs)
{
    if (name.isEmpty())
        return DeviceNotValid;
    // Starts at 1, so no name can map to DeviceNotValid through the table; for example, "modbus
    // 1hz" with Qt::CaseInsensitive gives DeviceModbus1Hz (7).
    for (int i = 1; i < int(typeNames.size()); ++i) {
        if (name.compare(QLatin1String(typeNames[i]), cs) == 0)
            return static_cast<DeviceType>(i);
    }
    return DeviceNotValid;
}
