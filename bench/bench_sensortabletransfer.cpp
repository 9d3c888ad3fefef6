// A full sensor-table reply (8 channels x 128 records) imported into a
// version of 1000 sensors on a "WebSocket" interrogator, per import option
// (0 delete first, 1 merge, 2 skip duplicates):
// - ImportReply: from the in-process interrogator's send of the reply to the
//   configurator's dataUpdated(), after its one transaction and the re-read
//   table; the version is restored between iterations;
// - Sqlite3Tool: the sqlite3 command-line tool writing the same rows (the
//   DELETE, the inserts, the duplicate checks) in one transaction on a copy
//   of the file (".timer on", the sum of its real times).
#include "configfixture.h"
#include "configuratorfixture.h"
#include "sensors/sensortableformat.h"
#include "sensors/sensortableimport.h"
#include "sqlite3tool.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// The version starts with these sensors already stored. Import modes 1 and 2 therefore add to
// them, and the duplicate check in mode 2 searches past them.
constexpr int versionSensors = 1000;
// Indexed by state.range(0), which DenseRange(0, 2) runs through 0, 1 and 2. Each name is the
// object name of a radio button that the prompt's fill checks in the dialog. Sqlite3Tool uses the
// same index as its mode: 0 adds the DELETE, 2 guards each insert with NOT EXISTS, and 1 inserts
// plainly.
const char *const options[] = {"radioButton_delete", "radioButton_full_merge", "radioButton_merge"};

// Record j of channel c: windows 0.4 nm wide, 0.1 nm apart, none stored yet.
SensorTableFormat::Record record(int c, int j)
{
    // Records are numbered across all channels. For example, c = 1 and j = 3 with 128 records per
    // block give index 131 and a centre of 1500.05 + 13.1 = 1513.15. Sqlite3Tool derives bottom,
    // top and window from the centre with the same 0.2 offsets.
    return {1500.05 + 0.1 * (c * SensorTableFormat::recordsPerBlock + j), -0.2f, 0.2f};
}

// Starts as replyBytes zero bytes, so the header and any unwritten record slots stay zero. Channel
// c's block begins at replyHeaderBytes + c * blockBytes, and writeRecord takes the 1-based record
// number j + 1.
QByteArray fullReply()
{
    using namespace SensorTableFormat;
    QByteArray reply(replyBytes, '\0');
    for (int c = 0; c < channels; ++c) {
        for (int j = 0; j < recordsPerBlock; ++j)
            writeRecord(reply.data() + replyHeaderBytes + c * blockBytes, j + 1, record(c, j));
    }
    return reply;
}

// Answers every request with the full reply and notes when it sent it.
struct Interrogator
{
    // Listening with no port given lets the system pick a free loopback port. The Fixture reads
    // that port back from serverPort() for the devices' address.
    Interrogator()
    {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QWebSocketServer::newConnection, [this] {
            QWebSocket *client = server.nextPendingConnection();
            QObject::connect(client, &QWebSocket::disconnected, client, &QObject::deleteLater);
            // The content of the request is ignored; every binary message gets the same full
            // reply. Restarting sent just before the send marks the start of the measured
            // interval.
            QObject::connect(client, &QWebSocket::binaryMessageReceived, client, [this, client] {
                sent.start();
                client->sendBinaryMessage(reply);
            });
        });
    }

    // The server is listening by the time the Fixture's constructor body runs, because peer is
    // declared before db in the Fixture.
    QWebSocketServer server{QStringLiteral("bench"), QWebSocketServer::NonSecureMode};
    QByteArray reply = fullReply();
    QElapsedTimer sent;
};

struct Fixture
{
    Fixture()
    {
        path = dir.filePath(QStringLiteral("bench_sensortabletransfer.sqlite"));
        db = std::make_unique<ConfigFixture>(path);
        ConfigFixture::Layout layout;
        layout.deviceType = QStringLiteral("WebSocket");
        layout.channels = SensorTableFormat::channels;
        layout.sensors = versionSensors;
        version = db->buildVersion(layout);
        // Points every device of the version at the in-process interrogator on the port it was
        // given.
        db->exec(QStringLiteral("UPDATE devices SET deviceip = ? WHERE fk_version = ?"),
                 {QStringLiteral("127.0.0.1:%1").arg(peer.server.serverPort()), version});
        // These are copies of the tables as built. They are taken once, and restore() puts them
        // back after each import.
        for (const char *table : {"sensors", "coeffvalues", "sensordepends"})
            db->exec(QStringLiteral("CREATE TABLE saved_%1 AS SELECT * FROM %1")
                             .arg(QLatin1String(table)));
        // Runs on the fixture's own connection, because the default connection is only opened at
        // the end of the constructor.
        QSqlQuery channels(db->connection());
        channels.exec(
                QStringLiteral("SELECT i.number, i.idchannel FROM intchannels i JOIN "
                               "devices d ON d.iddevice = i.fk_device WHERE d.fk_version = %1")
                        .arg(version));
        // Fills channelIds by channel number. Sqlite3Tool later takes block c's channel id as
        // channelIds[c].
        while (channels.next())
            channelIds[channels.value(0).toInt()] = channels.value(1).toInt();
        // Opened last. restore() and the configurator's queries use this default connection.
        ConfigFixture::openDefaultConnection(path);
    }

    // The version's sensors, coefficients and dependencies as built.
    void restore()
    {
        QSqlQuery query;
        // Empties sensors for every version. The INSERT ... SELECT * then brings the saved rows
        // back with their original ids.
        query.exec(QStringLiteral("DELETE FROM sensors"));
        for (const char *table : {"sensors", "coeffvalues", "sensordepends"})
            query.exec(QStringLiteral("INSERT INTO %1 SELECT * FROM saved_%1")
                               .arg(QLatin1String(table)));
    }

    // dir is declared first, so it is destroyed last, after db and the interrogator are gone.
    QTemporaryDir dir;
    QString path;
    Interrogator peer;
    std::unique_ptr<ConfigFixture> db;
    int version = -1;
    int channelIds[SensorTableFormat::channels] = {};
};

Fixture &fixture()
{
    // Built on first use and shared by both benchmarks and all three arguments. The version, saved
    // tables and interrogator are set up only once.
    static Fixture f;
    return f;
}

void ImportReply(benchmark::State &state)
{
    Fixture &f = fixture();
    ConfiguratorHost host;
    host.editor->setOptionsVersion(f.version);
    const QString option = QLatin1String(options[state.range(0)]);
    host.prompt.fill = [option](QDialog *dialog) {
        dialog->findChild<QRadioButton *>(option)->setChecked(true);
    };
    // The loop ends on dataUpdated, on any log message, or on the 30-second timer. Only
    // dataUpdated makes updated valid.
    QEventLoop loop;
    QElapsedTimer updated;
    QObject::connect(host.editor.get(), &SensorsConfigurator::dataUpdated, [&] {
        updated.start();
        loop.quit();
    });
    QString lastMessage;
    QObject::connect(host.editor.get(), &SensorsConfigurator::logMessage, [&](const QString &text) {
        lastMessage = text;
        loop.quit();
    });
    for (auto _ : state) {
        host.prompt.answer(int(QDialog::Accepted));
        host.editor->onImportSensorsFromDeviceClicked();
        // A bound, so that a reply that never comes cannot hang the run.
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        // An invalid timer means the loop stopped on a log message or the timeout. The last
        // message is reported as the reason.
        if (!updated.isValid()) {
            state.SkipWithError(qPrintable(QStringLiteral("no import: ") + lastMessage));
            return;
        }
        // Both timers are read at nearly the same moment. Since sent started earlier, the
        // difference is the time from the send to dataUpdated. For example, a send at 0 ms,
        // dataUpdated at 120 ms and this read at 125 ms give 125 − 5 = 120 ms.
        state.SetIterationTime(double(f.peer.sent.nsecsElapsed() - updated.nsecsElapsed()) / 1e9);
        // Cleared so that the next iteration's check tests only its own dataUpdated.
        updated.invalidate();
        // The configurator's own clean-up ends with the event loop's turn.
        QCoreApplication::processEvents();
        // Restored after the event-loop turn, so the next import starts from the version as built.
        f.restore();
    }
}
BENCHMARK(ImportReply)
        ->DenseRange(0, 2)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(10);

void Sqlite3Tool(benchmark::State &state)
{
    using namespace SensorTableFormat;
    Fixture &f = fixture();
    const QString copy = f.dir.filePath(QStringLiteral("copy.sqlite"));
    const int mode = int(state.range(0));
    // With ".timer on" the tool prints a time for each statement. Everything between BEGIN and
    // COMMIT runs as one transaction.
    QString script = QStringLiteral(".timer on\nBEGIN;\n");
    if (mode == 0)
        script += QStringLiteral("DELETE FROM sensors WHERE fk_version = %1;\n").arg(f.version);
    for (int c = 0; c < channels; ++c) {
        for (int j = 0; j < recordsPerBlock; ++j) {
            const Record r = record(c, j);
            // Bottom and top are the centre ∓ 0.2, and the window below is 0.2 + 0.2. All three
            // are passed through SensorTableImport::storedText, so the literals follow that
            // helper's formatting.
            const QString bottom = SensorTableImport::storedText(r.centre - 0.2f);
            const QString top = SensorTableImport::storedText(r.centre + 0.2f);
            // Holds the values in the column order of both INSERT forms: name, bottom, top,
            // version, channel id, window.
            const QString values = QStringLiteral("'Unknown', %1, %2, %3, %4, %5")
                                           .arg(bottom, top)
                                           .arg(f.version)
                                           .arg(f.channelIds[c])
                                           .arg(SensorTableImport::storedText(0.2f + 0.2f));
            // Mode 2 inserts a row only if no sensor of the version has the same bottom, top and
            // channel. Each check runs against the 1000 restored sensors plus the rows inserted
            // before it.
            if (mode == 2)
                script += QStringLiteral(
                                  "INSERT INTO sensors (name, bottom, top, fk_version, "
                                  "fk_intchannel, wl_window) SELECT %1 WHERE NOT EXISTS "
                                  "(SELECT 1 FROM sensors WHERE fk_version = %2 AND bottom = "
                                  "%3 AND top = %4 AND fk_intchannel = %5);\n")
                                  .arg(values)
                                  .arg(f.version)
                                  .arg(bottom, top)
                                  .arg(f.channelIds[c]);
            else
                script += QStringLiteral("INSERT INTO sensors (name, bottom, top, fk_version, "
                                         "fk_intchannel, wl_window) VALUES (%1);\n")
                                  .arg(values);
        }
    }
    script += QStringLiteral("COMMIT;\n");
    for (auto _ : state) {
        // Each iteration runs the script on the copy path. A negative result is treated as the
        // tool failing.
        const double seconds = sqlite3RealSeconds(f.path, copy, script);
        if (seconds < 0.0) {
            state.SkipWithError("sqlite3 failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(Sqlite3Tool)
        ->DenseRange(0, 2)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    // Set before QApplication is created, so the widgets need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Closed after all benchmarks have run, while the application object still exists.
    ConfigFixture::closeDefaultConnection();
    return 0;
}
