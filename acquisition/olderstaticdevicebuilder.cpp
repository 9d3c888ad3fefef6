/*
 * Builds the Static family's reader, differing only in its start command.
 */
#include "acquisition/olderstaticdevicebuilder.h"

DataReader *OlderStaticDeviceBuilder::buildReader()
{
    return buildReaderWith(QByteArrayLiteral(":ACQU:ALL:CONT:STAR"));
}
