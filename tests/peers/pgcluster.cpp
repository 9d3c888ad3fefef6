/*
 * Finds a PostgreSQL cluster through an info file of KEY=VALUE lines and drives it in two ways: by
 * running a bash script with an action and that file, or by running psql with the file's values as
 * its environment. The constructor loads a file named by the environment. start() instead runs the
 * script's start action, loads the same file, and marks the cluster as its own so the destructor
 * stops it. load() fills env and port, which psql() and the connection getters read.
 */
#include "pgcluster.h"

#include <QFile>
#include <QProcess>
#include <QTextStream>

PgCluster::PgCluster()
{
    const QString file = qEnvironmentVariable("VARNEX_PG_INFO");
    if (!file.isEmpty())
        load(file);
}

PgCluster::~PgCluster()
{
    if (ownCluster)
        runScript(QStringLiteral("stop"));
}

bool PgCluster::start(const QString &infoFile)
{
    // Set first, because runScript() passes info to the script as its last argument.
    info = infoFile;
    if (!runScript(QStringLiteral("start")))
        return false;
    ownCluster = true;
    // ownCluster is already true if loading then fails, so the destructor still stops the cluster
    // that was started.
    return load(infoFile);
}

bool PgCluster::load(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    info = file;
    // Starts from the test's own environment, so psql inherits it with the file's values laid over
    // it.
    env = QProcessEnvironment::systemEnvironment();
    QTextStream stream(&in);
    while (!stream.atEnd()) {
        const QString line = stream.readLine();
        const int equals = line.indexOf(QLatin1Char('='));
        // A line such as PGPORT=5432 inserts PGPORT with 5432; a line without '=' or starting with
        // '=' is skipped.
        if (equals > 0)
            env.insert(line.left(equals), line.mid(equals + 1));
    }
    // A missing or non-numeric PGPORT gives 0, which isValid() reports as no cluster.
    port = env.value(QStringLiteral("PGPORT")).toInt();
    return isValid();
}

bool PgCluster::runScript(const QString &action) const
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("bash"), {QStringLiteral(VARNEX_PGCLUSTER_SCRIPT), action, info});
    // Waits up to two minutes; a time-out, a crash or a nonzero exit code all give false.
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
}

QString PgCluster::psql(const QString &command, bool *ok) const
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // -X skips the user's psqlrc, -q, -A and -t keep only bare rows, and ON_ERROR_STOP makes a
    // failing command end psql with a nonzero exit.
    process.start(QStringLiteral("psql"),
                  {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"),
                   QStringLiteral("-t"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                   QStringLiteral("-c"), command});
    const bool done = process.waitForFinished(300000)
            && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (ok)
        *ok = done;
    if (!done)
        return QString();
    QString out = QString::fromUtf8(process.readAllStandardOutput());
    if (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    return out;
}

bool PgCluster::resetTables() const
{
    return runScript(QStringLiteral("schema"));
}
