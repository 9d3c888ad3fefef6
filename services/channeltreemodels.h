#pragma once

#include "config/sensorstreemodel.h"

#include <QString>
#include <QVector>

// A checkable interrogator channel (id intchannels.idchannel) of the channel
// pickers; drawn bold and dark red.
class SelectableIntChannelItem : public IdItem
{
public:
    static constexpr int Type = QStandardItem::UserType + 3; // 1003

    SelectableIntChannelItem(const QString &text, int id);
    int type() const override;
};

// A checkable switch channel (id channels.idchannel) of the channel pickers.
class SelectableSwChannelItem : public IdItem
{
public:
    static constexpr int Type = QStandardItem::UserType + 3; // 1003

    SelectableSwChannelItem(const QString &text, int id);
    int type() const override;
};

// The interrogator channels of a version's device, one checkable top-level
// row each, by channel number. Reads the default connection; GUI thread only.
class IntChannelTreeModel : public SensorsTreeModel
{
    Q_OBJECT

public:
    IntChannelTreeModel(int version, QObject *parent);

    void clear() override;
    SelectableIntChannelItem *addSelectableIntChannelItem(QStandardItem *parent,
                                                          const QString &text, int id);

public slots:
    // Appends the channels not listed yet; a failed query is logged and
    // keeps the rows built until then.
    void loadIntChannels();
    // Checked channel ids in row order.
    QVector<int> getCheckedIds();
};

// The optical switches of a version's device, each with its channels as
// checkable rows. Reads the default connection; GUI thread only.
class SwChannelTreeModel : public SensorsTreeModel
{
    Q_OBJECT

public:
    SwChannelTreeModel(int version, QObject *parent);

    void clear() override;
    SelectableSwChannelItem *addSelectableSwChannelItem(QStandardItem *parent, const QString &text,
                                                        int id);

public slots:
    // Stops at the first switch already listed; a failed query is logged and
    // ends the load.
    void loadSwChannels();
    // Checked switch-channel ids, switch by switch in row order.
    QVector<int> getCheckedIds();
};
