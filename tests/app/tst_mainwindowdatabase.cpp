// The main window's external-database sender against the throw-away
// PostgreSQL cluster: a failing first connection opens the connection
// dialog while the demo replay goes on.

#include "acquisition/dbdatasender.h"
#include "app/apppaths.h"
#include "app/mainwindow.h"
#include "app/metatypes.h"
#include "app/plainlogger.h"
#include "configfixture.h"
#include "tests/app/demoreplay.h"
#include "tests/app/scriptedprompt.h"
#include "tests/peers/pgcluster.h"
#include "tests/widgettestmain.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Each QTRY wait below gives the connection attempts, the dialog and the demo replay up to 30 s to
// produce their effect before the test fails.
constexpr int waitMs = 30000;

// Exposes the window's protected acquisition flag and database sender. Starting and stopping go
// through the menu actions, found by object name, so they run the same slots a user would.
class ProbeWindow : public MainWindow
{
public:
    using MainWindow::MainWindow;

    bool running() const { return acquisitionRunning; }
    DbDataSender *sender() const { return dbDataSender.get(); }
    void start() { findChild<QAction *>(QStringLiteral("actionStart_Acquisition"))->trigger(); }
    void stop() { findChild<QAction *>(QStringLiteral("actionStop_Acquisition"))->trigger(); }
};

// Answers the connection dialog: fills its fields with `fields` (object name
// to text) and accepts, or rejects when `fields` is empty.
class DialogPrompt : public ScriptedPrompt
{
public:
    // Logs every dialog it is shown: its title, whether the password is masked and the texts the
    // window put into it. Only then does it answer. Clearing `fields` after the first dialog makes
    // one prompt accept that dialog and reject any later one.
    int exec(QDialog *dialog) override
    {
        // The base call records the request; its return code is not used, because the answer here
        // depends only on `fields`.
        ScriptedPrompt::exec(dialog);
        shown << dialog->windowTitle();
        // Overwritten at each dialog, so it describes the most recent one. Any echo mode other
        // than Normal counts as masked.
        passwordMasked = dialog->findChild<QLineEdit *>(QStringLiteral("lineEditPass"))->echoMode()
                != QLineEdit::Normal;
        QMap<QString, QString> texts;
        // The snapshot is taken before `fields` is applied, so `filled` holds what the window
        // itself put into the dialog. acceptedConnectionServesUntilTheFileChanges compares these
        // texts with the settings file.
        for (const QLineEdit *edit : dialog->findChildren<QLineEdit *>())
            texts.insert(edit->objectName(), edit->text());
        filled << texts;
        if (fields.isEmpty())
            return QDialog::Rejected;
        // Only the named edits are overwritten; the others keep the window's texts. For example,
        // the host and the user stay as read from the ini.
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            dialog->findChild<QLineEdit *>(it.key())->setText(it.value());
        return QDialog::Accepted;
    }

    QMap<QString, QString> fields;
    QStringList shown;
    // The texts each shown dialog was filled with, by field name.
    QList<QMap<QString, QString>> filled;
    bool passwordMasked = false;
};

} // namespace

class TestMainWindowDatabase : public QObject
{
    Q_OBJECT

private:
    // Counts the rows the sender has written to the cluster; the cluster's tables are emptied in
    // init, so each test starts from zero.
    int rowCount() const { return cluster.psql("SELECT count(*) FROM sensorsdata").toInt(); }

    // The demo replay with sending on, to the cluster with `wrong` changed.
    void writeIni(const QVariantMap &wrong)
    {
        // Removing the file first keeps keys written by an earlier test out of this one.
        QFile::remove(settingsFilePath());
        QSettings settings(settingsFilePath(), QSettings::IniFormat);
        const QVariantMap replay = demo.settings();
        for (auto it = replay.cbegin(); it != replay.cend(); ++it)
            settings.setValue(it.key(), it.value());
        // Turns sending on; the following keys point the sender at the throw-away cluster.
        settings.setValue("data_exchange/run_database_sender", true);
        settings.setValue("external_database/dbasename", cluster.database());
        settings.setValue("external_database/host", cluster.host());
        settings.setValue("external_database/port", cluster.portNumber());
        settings.setValue("external_database/user", cluster.user());
        settings.setValue("external_database/passwd", cluster.password());
        settings.setValue("external_database/timeout", 100);
        // Applied last, so each entry of `wrong` replaces the correct value written just above.
        for (auto it = wrong.cbegin(); it != wrong.cend(); ++it)
            settings.setValue(it.key(), it.value());
    }

    std::unique_ptr<ProbeWindow> makeWindow(UserPrompt *prompt)
    {
        // The window is built only once the default connection to the configuration file opens;
        // otherwise the caller gets null, which its QVERIFY catches.
        if (!ConfigFixture::openDefaultConnection(dbPath))
            return nullptr;
        return std::make_unique<ProbeWindow>(nullptr, prompt);
    }

    PgCluster cluster;
    DemoReplay demo;
    const QString dbPath = QStringLiteral("config.sqlite");

private slots:
    void initTestCase()
    {
        registerMetaTypes();
        // Without a cluster every test of this class is skipped, not failed.
        if (!cluster.isValid())
            QSKIP("no PostgreSQL cluster (run through ctest with the pgcluster fixture)");
        QVERIFY(cluster.portNumber() > 32767);
        // The replay data is generated once for the whole class; each test's init then builds its
        // configuration database from it.
        const QString error = demo.generate();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void init()
    {
        // Emptying the tables makes each test's row counts start from zero.
        QVERIFY(cluster.resetTables());
        ConfigFixture db(dbPath);
        const QString error = DemoReplay::createDatabase(db);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void cleanup()
    {
        QFile::remove(settingsFilePath());
        // The connection dialog's filled line edits fade their clear buttons
        // in with animations that have no parent and delete themselves once
        // they end: let them end while the event loop still runs.
        QTest::qWait(400);
    }

    void rowsReachTheDatabase()
    {
        writeIni({});
        DialogPrompt prompt;
        const auto window = makeWindow(&prompt);
        QVERIFY(window);
        window->start();
        QVERIFY(window->sender());
        // Shows that the replayed rows reach the cluster when the stored connection is right.
        QTRY_VERIFY_WITH_TIMEOUT(rowCount() >= 24, waitMs);
        // A working first connection never opens the connection dialog.
        QCOMPARE(prompt.shown.size(), 0);
    }

    void failedConnectionAsks_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("wrongValue");
        QTest::addColumn<bool>("accept");

        // Port 1 and the wrong password each make the first connection fail. The accepting rows
        // then correct the value in the dialog; the rejecting row gives up.
        QTest::newRow("wrong port, accepted") << "external_database/port" << QVariant(1) << true;
        QTest::newRow("wrong password, accepted")
                << "external_database/passwd" << QVariant("wrong") << true;
        QTest::newRow("wrong port, rejected") << "external_database/port" << QVariant(1) << false;
    }

    void failedConnectionAsks()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, wrongValue);
        QFETCH(bool, accept);
        writeIni({{key, wrongValue}});
        DialogPrompt prompt;
        if (accept) {
            // Both the port and the password are filled, so the same answer corrects either wrong
            // key.
            prompt.fields = {{"lineEditPort", QString::number(cluster.portNumber())},
                             {"lineEditPass", cluster.password()}};
        }
        const auto window = makeWindow(&prompt);
        QVERIFY(window);
        window->start();
        // Acquisition is already running while the dialog is pending: the replay is not held up by
        // the failed connection.
        QVERIFY(window->running());
        QTRY_COMPARE_WITH_TIMEOUT(prompt.shown.size(), 1, waitMs);
        QCOMPARE(prompt.shown.first(), QStringLiteral("Database Connection (Monitoring)"));
        QVERIFY(prompt.passwordMasked);
        QVERIFY(window->running());
        // After a rejection no sender is held, nothing is written within 500 ms, and acquisition
        // still runs.
        if (!accept) {
            QVERIFY(!window->sender());
            QTest::qWait(500);
            QCOMPARE(rowCount(), 0);
            QVERIFY(window->running());
            return;
        }
        QVERIFY(window->sender());
        QTRY_VERIFY_WITH_TIMEOUT(rowCount() >= 24, waitMs);
        const int before = rowCount();
        // The count must grow again after the first 24 rows, which shows the sender keeps writing
        // after the first batch.
        QTRY_VERIFY_WITH_TIMEOUT(rowCount() > before, waitMs);
        // The password never reaches the pane.
        QVERIFY(!window->findChild<PlainLogger *>()->toPlainText().contains(cluster.password()));
    }

    void acceptedConnectionServesUntilTheFileChanges_data()
    {
        // Values another writer stores in the file after the dialog was accepted. A changed
        // timeout leaves the accepted connection in use; a changed port or password replaces it.
        QTest::addColumn<QVariantMap>("stored"); // by another writer after the acceptance
        QTest::addColumn<bool>("serves");

        QTest::newRow("file unchanged") << QVariantMap() << true;
        QTest::newRow("interval stored anew")
                << QVariantMap{{"external_database/timeout", 200}} << true;
        QTest::newRow("port stored anew") << QVariantMap{{"external_database/port", 2}} << false;
        QTest::newRow("password stored anew")
                << QVariantMap{{"external_database/passwd", "newer"}} << false;
    }

    // The connection accepted in the dialog serves the next start while the
    // file holds the connection it held at the acceptance. Once the file's
    // connection has changed, the next start takes the file's values, and
    // the dialog asking for a connection again is filled with them.
    void acceptedConnectionServesUntilTheFileChanges()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(bool, serves);
        // Port 1 forces the dialog on the first start; the prompt fills in the cluster's real
        // port.
        writeIni({{"external_database/port", 1}});
        DialogPrompt prompt;
        prompt.fields = {{"lineEditPort", QString::number(cluster.portNumber())}};
        const auto window = makeWindow(&prompt);
        QVERIFY(window);
        window->start();
        QTRY_COMPARE_WITH_TIMEOUT(prompt.shown.size(), 1, waitMs);
        QVERIFY(window->sender());
        QTRY_VERIFY_WITH_TIMEOUT(rowCount() > 0, waitMs);
        // Stopping acquisition releases the sender, so the next start must build a new one from
        // whichever connection applies.
        window->stop();
        QTRY_VERIFY_WITH_TIMEOUT(!window->running(), waitMs);
        QVERIFY(!window->sender());

        {
            // The scope ends before the next start, so this QSettings writes its changes to the
            // file before the window reads it again.
            QSettings settings(settingsFilePath(), QSettings::IniFormat);
            for (auto it = stored.cbegin(); it != stored.cend(); ++it)
                settings.setValue(it.key(), it.value());
        }
        prompt.fields.clear(); // a second dialog is rejected
        const int before = rowCount();
        window->start();
        if (serves) {
            // The accepted connection still serves: rows grow and no second dialog appears.
            QTRY_VERIFY_WITH_TIMEOUT(rowCount() > before, waitMs);
            QCOMPARE(prompt.shown.size(), 1);
            return;
        }
        // The file's new connection is tried, fails, and the dialog is shown again. The prompt now
        // rejects it.
        QTRY_COMPARE_WITH_TIMEOUT(prompt.shown.size(), 2, waitMs);
        const QSettings settings(settingsFilePath(), QSettings::IniFormat);
        const QMap<QString, QString> filled = prompt.filled.last();
        // The second dialog is pre-filled from the file, not from the earlier answer. In the "port
        // stored anew" row, for example, it shows port 2 rather than the cluster's real port.
        QCOMPARE(filled.value("lineEditPort"), settings.value("external_database/port").toString());
        QCOMPARE(filled.value("lineEditPass"),
                 settings.value("external_database/passwd").toString());
        QCOMPARE(filled.value("lineEditAddress"),
                 settings.value("external_database/host").toString());
    }

    // A report of a sender that is no longer held changes nothing.
    void staleReportIgnored()
    {
        writeIni({});
        DialogPrompt prompt;
        const auto window = makeWindow(&prompt);
        QVERIFY(window);
        window->start();
        DbDataSender *sender = window->sender();
        QVERIFY(sender);
        // `serial() + 1` names a sender the window does not hold, so the abort report is ignored:
        // the same sender stays and no dialog opens.
        window->onDBSenderConnectionAborted(sender->serial() + 1);
        QCOMPARE(window->sender(), sender);
        QCOMPARE(prompt.shown.size(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(rowCount() > 0, waitMs);
    }
};

VARNEX_WIDGET_TEST_MAIN(TestMainWindowDatabase)
#include "tst_mainwindowdatabase.moc"
