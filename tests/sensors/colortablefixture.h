#pragma once

// A version for the sensor table's tests and benchmark: `sensors` sensors
// spread over 8 interrogator channels, 2 of them behind a 16-position switch
// (38 positions), then spoilt so that every fault shows: every 50th window
// widened into the next one, every 9th sensor inactive (some of them
// suppliers), every 97th window empty, every 13th dependency without its
// supplier. Sensor counts past 38 * 40 also overlap by the layout.

#include "configfixture.h"

inline int buildJudgedVersion(ConfigFixture &db, int sensors)
{
    ConfigFixture::Layout layout;
    layout.channels = 8;
    layout.switchedChannels = 2;
    layout.positionsPerSwitch = 16;
    layout.sensors = sensors;
    const int version = db.buildVersion(layout);
    db.exec(QStringLiteral("UPDATE sensors SET top = top + 2.5 WHERE fk_version = ? "
                           "AND idsensor % 50 = 0"),
            {version});
    db.exec(QStringLiteral("UPDATE sensors SET active = 0 WHERE fk_version = ? "
                           "AND idsensor % 9 = 0"),
            {version});
    db.exec(QStringLiteral("UPDATE sensors SET top = bottom WHERE fk_version = ? "
                           "AND idsensor % 97 = 0"),
            {version});
    db.exec(QStringLiteral("UPDATE sensordepends SET fk_thermo = NULL WHERE fk_owner % 13 = 0 "
                           "AND fk_owner IN (SELECT idsensor FROM sensors WHERE fk_version = ?)"),
            {version});
    return version;
}
