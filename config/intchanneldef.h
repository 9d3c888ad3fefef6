#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVector>

// One position of an optical switch, or the interrogator channel itself when
// no switch sits on it.
struct ChannelDef
{
    int id = 0; // channels.idchannel, or the interrogator channel's own id
    int number = 0; // position number on the switch, counted from 0
    bool active = true;
    // Filled only by the text-line converter; empty as the provider makes them.
    QVector<double> xValues;
    QVector<double> yValues;
};

// One interrogator channel of the device scheme with the switch on it.
struct IntChannelDef
{
    int id = 0; // intchannels.idchannel
    int number = 0; // intchannels.number, counted from 0
    // The switch on this channel: above 0 when there is one, 0 when none in a
    // loaded scheme, -1 in the plain scheme of getChannelIdsAsChannels().
    int switchId = 0;
    QString switchName;
    QList<ChannelDef> switchChannels; // ascending position number
};

using ChannelsDefinition = QVector<IntChannelDef>;

Q_DECLARE_METATYPE(IntChannelDef)
