#pragma once

#include "config/configprovider.h"

#include <QLoggingCategory>
#include <QSqlDatabase>

class QSqlQuery;
class RowReader;

Q_DECLARE_LOGGING_CATEGORY(logDbConfigProvider)

// The configuration provider over the configuration database (the default
// SQL connection). Loads its version in the constructor when the version is
// above 0. Every value reaches SQL as a bound parameter. Failures are sent
// through logMessage/errorMessage with the tag " [DB Config Provider]." and
// also written to the log category, because the messages of the first load
// leave the constructor before anyone can be connected to them.
class DbConfigProvider : public ConfigProvider
{
    Q_OBJECT

public:
    // One active row of `sensors` of the version, as loaded.
    struct ConfSensor
    {
        int sensorId = 0;
        int switchChannelId = 0;
        int switchId = 0;
        // The sensor's own channel, or for a switched sensor the channel that
        // carries its switch.
        int intChannelId = 0;
        int formulaId = 0;
        int intChannelNumber = -1;
        int switchChannelNumber = -1;
        bool useSwitch = false;
        double bottom = 0.0; // nm
        double top = 0.0; // nm
        double wlWindow = 0.0;
        int averagePeriod = 0;
        bool preciseAverage = false;
        double errorValue = 0.0;
        QString units;
        QString serialNum;
        bool adjustableBounds = false;
        QString name;
        SensorCoefficients coefficients;
        QVector<DependedValue> dependencies;
    };

    // The most interrogator channels a device row may declare: the spectrum
    // frame header carries the channel count in one byte.
    static constexpr int maxInterrogatorChannels = 256;

    explicit DbConfigProvider(int version, QObject *parent = nullptr);
    ~DbConfigProvider() override;

    // The optical-switch tables (`switches`, `switchtypes`, `channels`) that
    // `db` lacks. A database made for interrogators without switches may
    // lack them.
    static QStringList absentSwitchTables(const QSqlDatabase &db);

    QStringList channelNames() const override;
    ConfigurationSensors getConfigSensors() const override;
    QStringList sensorNames(bool withChannels, bool withSerialNumber) const override;
    QStringList sensorSerialNums() const override;
    std::map<int, std::string> getFormulaStrings() const override;
    std::map<int, int> getSensorsFormulas() const override;
    std::multimap<int, DependedValue> getSensorsDependencies() const override;
    std::map<int, SensorCoefficients> getSensorsCoefficients() const override;
    ChannelsDefinition getChannelIdsAsChannels() const override;
    std::map<int, std::string> getFormulNames() const override;
    void load() override;
    void clear() override;

public slots:
    void setVersion(int version) override;

public:
    QSqlDatabase database; // a handle of the default connection
    QVector<ConfSensor> confSensors;
    QMap<int, QString> formulaNames; // `formuls.idformula` to `formuls.name`

protected:
    // The two steps that decide validity; then the loaders that only report.
    bool getDeviceChannelsFromDB();
    bool getDeviceScheme();
    void getSearchParametersFromDB();
    void getSensorSupervisersFromDB();
    void getAlarmSupervisersFromDB();
    void getFormulaStringsFromDB();
    void getCurrentSensorConfigurations(QVector<ConfSensor> &sensors);
    void updateSwitchIntChannels(QVector<ConfSensor> &sensors);
    void updateIntChannelNumbers(QVector<ConfSensor> &sensors);
    void updateSensorsCoefficients(QVector<ConfSensor> &sensors);
    void updateSensorsDependencies(QVector<ConfSensor> &sensors);
    void sortConfigurations(QVector<ConfSensor> &sensors);

private:
    // A forward-only query on `database` prepared from `sql`; reports and
    // returns false when the statement does not prepare.
    bool prepare(QSqlQuery &query, const QString &sql);
    // Runs a prepared query; reports the database's error text on failure.
    bool run(QSqlQuery &query);
    void reportLog(const QString &text);
    void reportError(const QString &text);
    void reportQueryFailure(const QSqlQuery &query);
    // Reports every problem of a row read with range checks; true when none.
    bool acceptRow(const RowReader &row);
    // The scheme step when a switch table is missing: succeeds, with no
    // scheme, only for a version without switches.
    bool schemeWithoutSwitchTables();

    // Switch tables missing at the last load; their statements are not run.
    QStringList missingSwitchTables;
};
