/*
 * Only hands the parent to QWidget; each subclass builds its own fields.
 */
#include "config/channelsettings.h"

ChannelSettings::ChannelSettings(QWidget *parent)
    : QWidget(parent)
{ }
