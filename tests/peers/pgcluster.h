#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The throw-away PostgreSQL cluster of pgcluster.sh, seen from a test or a
// benchmark: its connection values and psql against its "monitoring"
// database. The cluster is started by the CTest fixture (the info file named
// by VARNEX_PG_INFO) or, with start(), by the caller itself.
class PgCluster
{
public:
    // Reads the info file named by VARNEX_PG_INFO; isValid() tells whether
    // a cluster was found.
    PgCluster();
    // Stops a cluster that start() started.
    ~PgCluster();

    // Starts a cluster of its own under `infoFile` (benchmarks).
    bool start(const QString &infoFile);
    bool isValid() const { return port > 0; }

    QString host() const { return env.value(QStringLiteral("PGHOST")); }
    int portNumber() const { return port; }
    QString user() const { return env.value(QStringLiteral("PGUSER")); }
    QString password() const { return env.value(QStringLiteral("PGPASSWORD")); }
    QString database() const { return env.value(QStringLiteral("PGDATABASE")); }

    // Runs one psql command (-c; a backslash command such as \copy works) and
    // returns its unaligned, tuples-only output without the last newline; an
    // empty string and `ok` false when psql fails.
    QString psql(const QString &command, bool *ok = nullptr) const;
    // Drops and creates the two tables.
    bool resetTables() const;
    // Stops the server, keeping its data, and starts it again on the same
    // port: a server that goes away and comes back.
    bool pauseServer() const { return runScript(QStringLiteral("pause")); }
    bool resumeServer() const { return runScript(QStringLiteral("resume")); }

    PgCluster(const PgCluster &) = delete;
    PgCluster &operator=(const PgCluster &) = delete;

private:
    bool load(const QString &file);
    bool runScript(const QString &action) const;

    QString info;
    QProcessEnvironment env;
    int port = 0;
    bool ownCluster = false;
};
