#pragma once

#include <QByteArray>
#include <QWidget>

// The editor of one channel-parameter record (StaticChannelParams,
// DynamicChannelParams or TarskChannelParams): converts between its fields
// and the record's JSON text. fieldChanged() comes only from operator edits;
// setSettings() never emits it.
class ChannelSettings : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QByteArray settings READ settings WRITE setSettings)

public:
    explicit ChannelSettings(QWidget *parent = nullptr);

    // The shown values as the record's serialize() text.
    virtual QByteArray settings() const = 0;
    // Shows the record read from a stored text; values are held inside the
    // fields' ranges.
    virtual void setSettings(QByteArray text) = 0;

signals:
    void fieldChanged();
};
