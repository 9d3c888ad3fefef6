#pragma once

#include <QModelIndex>
#include <QWidget>

#include <memory>

class QSqlRelationalTableModel;
class SensorFinderPreferences;
class UserPrompt;

namespace Ui {
class InterChannelsConfiguration;
}

// Lists the interrogator channels (`intchannels`) of one device, adds and
// removes them with their `finder_params` rows (each in one transaction),
// lets the operator edit their numbers and shows the peak-search parameters
// of the selected channel. GUI thread, default database connection.
class InterChannelsConfiguration : public QWidget
{
    Q_OBJECT

public:
    // `prompt` stays the caller's; without one the operator's real boxes are
    // used.
    explicit InterChannelsConfiguration(QWidget *parent = nullptr, UserPrompt *prompt = nullptr);
    ~InterChannelsConfiguration() override;

    SensorFinderPreferences *finderPreferences() const { return finder; }

signals:
    void logMessage(QString);
    void errorMessage(QString);
    // Channel rows were added, removed or edited, or another device is shown.
    void dataChanged();

public slots:
    void setDeviceId(int deviceId, int deviceType);
    void setDeviceType(int deviceType);
    void on_pushButtonAddInterChannel_clicked();
    void on_pushButtonDeleteInterChannel_clicked();
    void setCurrentChannel(QModelIndex index);
    // Stores the device's channel count after an edit of a channel row.
    void onDataChanged();

private:
    bool acceptNumber(int row, const QVariant &value);
    QString removalQuestion(int channelId, int number) const;
    void report(const QString &error);

    std::unique_ptr<Ui::InterChannelsConfiguration> ui;
    std::unique_ptr<UserPrompt> ownPrompt;
    UserPrompt *prompt = nullptr;
    SensorFinderPreferences *finder = nullptr; // child of widgetSensorFinderPreferences
    QSqlRelationalTableModel *model = nullptr; // child of this widget
    int device = -1; // `iddevice` whose channels are listed
    int type = 0; // DeviceType as setDeviceId gave it
};
