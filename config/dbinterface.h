#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(logDBInterface)

// Opens the configuration database as the process's default SQL connection
// at start-up: asks for the file unless auto-connect is set, opens it with
// the SQLite driver, switches foreign keys on and checks the schema tag
// "db_v2". The file name and the flag live in "/internaldb/name" and
// "/internaldb/autoconnect" of the settings file; they are written back only
// when the object is deleted, which start-up does after a successful
// connection. GUI thread only, before the event loop runs.
class DBInterface : public QObject
{
    Q_OBJECT

public:
    explicit DBInterface(QObject *parent = nullptr);
    ~DBInterface() override;

    // True when the default connection is open, foreign keys are on and the
    // tag is present; false when the operator cancels the dialog or a check
    // fails. A file that is missing or does not open brings the dialog back.
    bool connectToDB();
    bool setForeignKeys();
    bool versionsCompatible();

private:
    QString dbName; // as stored or entered; relative to the working directory
    bool autoConnect = false;
};
