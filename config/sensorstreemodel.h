#pragma once

#include "config/sensortreeitems.h"

#include <QPair>
#include <QSqlDatabase>
#include <QStandardItemModel>
#include <QString>
#include <QStringList>
#include <QVector>

// One switch position as the model hands it to the trees that subclass it.
struct SwitchData
{
    QString switchChannelNumber; // channels.number as text
    QString switchName;
    int intChannelId = 0; // intchannels.idchannel carrying the switch
    QString intChannelNumber; // intchannels.number as text
};

// Collects, depth first with the parent before its children, the ids of the
// checked sensor items under `item` (the item itself included).
void getCheckedItems(QStandardItem *item, QVector<int> &ids);

// The measuring set-up of one configuration version as a tree, read from the
// default database connection: interrogator channels, the switch on a
// channel, its positions and the sensors (column 0 only). The base of every
// sensor tree; subclasses override the virtual operations and build their
// own rows with the add... helpers. It does not watch the database: a change
// shows after clear() and load(). GUI thread only.
class SensorsTreeModel : public QStandardItemModel
{
    Q_OBJECT

public:
    SensorsTreeModel(int version, QObject *parent, bool checkable);
    ~SensorsTreeModel() override;

    bool isCheckable() const { return checkable; }
    // Takes effect at the next load(); sensor items already built keep
    // their check boxes or lack of them.
    void setCheckable(bool value) { checkable = value; }

    // Empties the tree and restores the header; hides QStandardItemModel::clear.
    virtual void clear();
    // The text of the first top-level item with this id; empty when none.
    virtual QString getInterrogatorChannelNumber(int channelId) const;
    // (switch text, position text) when the first child of a channel item is
    // the switch `switchId` holding the position `switchChannelId`.
    virtual QPair<QString, QString> getSwitchAndChannelNames(int switchId,
                                                             int switchChannelId) const;
    virtual QString getIntChannelNumberFromDB(int channelId);
    virtual SwitchData getSwitchDataFromDB(int switchId, int switchChannelId);
    // Ids of the checked sensor items in tree order (depth first).
    virtual QVector<int> getCheckabledIds() const;

    void setHeaders(const QString &label);
    void setHeaders(const QStringList &labels);
    IdItem *addIdItem(QStandardItem *parent, const QString &text, int id);
    SensorItem *addSensorItem(QStandardItem *parent, const QString &name, int id, int switchId,
                              int channel);
    InterroSensorItem *addSensorToInterrogator(QStandardItem *parent, const QString &name, int id,
                                               int channelNumber);

public slots:
    // Appends the version's set-up; does not clear first. A failed query is
    // reported through logMessage and keeps the rows built until then.
    void load();

signals:
    void logMessage(const QString &message);
    void errorMessage(const QString &message);

protected:
    // Read by the trees that subclass the model and build their own rows.
    QSqlDatabase database;
    bool checkable = false;
    int version = 0; // version.idversion shown

private:
    void styleSensorItem(SensorItem *item) const;
    void reportError(const QString &text);
};
