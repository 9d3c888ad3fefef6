/*
 * Runs DBInterface::connectToDB() against real SQLite files and an INI settings file, with a
 * ModalScript timer answering each message box and connection dialog it opens. Each connecting
 * test writes the /internaldb keys first and builds a ModalScript whose steps match, in order, the
 * windows it expects. It then checks the return value, the windows the script saw and what the
 * settings hold afterwards. init() removes the settings file and rebuilds good.sqlite through
 * ConfigFixture before each test, and cleanup() closes a default connection if one was left. The
 * last two tests drive DbLiteConnectDialog on its own.
 */
#include "app/apppaths.h"
#include "config/dbinterface.h"
#include "config/dbliteconnectdialog.h"
#include "configfixture.h"
#include "tests/widgettestmain.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Answers the modal windows that connectToDB() opens, in order: each step
// sees the window (a message box or the connection dialog) and closes it.
class ModalScript : public QObject
{
public:
    using Step = std::function<void(QWidget *)>;

    // Steps run in list order, one per modal window; the 20 ms timer keeps firing while
    // connectToDB() blocks inside a modal event loop, because such a loop still delivers timer
    // events.
    explicit ModalScript(QList<Step> steps)
        : steps(std::move(steps))
    {
        connect(&timer, &QTimer::timeout, this, &ModalScript::poll);
        timer.start(20);
    }

    QStringList boxTexts;
    int dialogs = 0;
    // Tests compare this with 0 to prove that every expected window appeared and was answered.
    int stepsLeft() const { return steps.size(); }

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        // handled is a QPointer, so once the answered window is destroyed it reads null and a
        // later window at the same address is still acted on; once no steps are left, windows are
        // ignored.
        if (!modal || !modal->isVisible() || steps.isEmpty() || modal == handled)
            return;
        // The line edit's clear button fades in; closing the window before
        // that animation ends leaves it to the leak checker.
        if (modal != seen) {
            seen = modal;
            shownFor.start();
        }
        // A window is answered only after it has stayed the active modal one for settleMs (300 ms)
        // since first seen; a different window restarts the count.
        if (shownFor.elapsed() < settleMs)
            return;
        // Marked before the step runs, so the next tick cannot answer the same window a second
        // time while it is still closing.
        handled = modal;
        if (auto *box = qobject_cast<QMessageBox *>(modal))
            boxTexts.append(box->windowTitle() + QLatin1Char('|') + box->text());
        if (qobject_cast<DbLiteConnectDialog *>(modal))
            ++dialogs;
        // Each step is consumed as it runs, so with two steps a third window is left unanswered.
        steps.takeFirst()(modal);
    }

    QList<Step> steps;
    QTimer timer;
    QPointer<QWidget> handled;
    QPointer<QWidget> seen;
    QElapsedTimer shownFor;
    static constexpr int settleMs = 300;
};

void closeBox(QWidget *widget)
{
    // Accepting the box closes it and returns control to connectToDB().
    qobject_cast<QMessageBox *>(widget)->accept();
}

void cancelDialog(QWidget *widget)
{
    qobject_cast<QDialog *>(widget)->reject();
}

ModalScript::Step acceptDialogWith(const QString &fileName, bool autoConnect)
{
    // Name and check box are set directly on the dialog's children by object name; accept is
    // deferred 300 ms so the clear-button fade-in started by the new text can end, and passing the
    // dialog as context drops the call if the dialog is already gone.
    return [fileName, autoConnect](QWidget *widget) {
        widget->findChild<QLineEdit *>(QStringLiteral("lineEditDatabaseName"))->setText(fileName);
        widget->findChild<QCheckBox *>(QStringLiteral("checkBoxAutoConnect"))
                ->setChecked(autoConnect);
        auto *dialog = qobject_cast<QDialog *>(widget);
        QTimer::singleShot(300, dialog, &QDialog::accept);
    };
}

// Writes the two keys connectToDB() reads, in INI format at settingsFilePath().
void writeSettings(const QString &name, bool autoConnect)
{
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("/internaldb/name"), name);
    settings.setValue(QStringLiteral("/internaldb/autoconnect"), autoConnect);
}

// Returns name and flag as a pair so a test compares both at once with qMakePair; absent keys give
// an empty name and false.
QPair<QString, bool> readSettings()
{
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    return {settings.value(QStringLiteral("/internaldb/name")).toString(),
            settings.value(QStringLiteral("/internaldb/autoconnect")).toBool()};
}

} // namespace

// The start-up connection against real files, with its modal windows
// answered by a timer.
class TestDbInterface : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void autoConnectToValidDatabase();
    void missingFileShowsErrorAndDialog();
    void dialogChoiceIsRemembered();
    void cancelledDialogWritesNothing();
    void incompatibleDatabase_data();
    void incompatibleDatabase();
    void dialogForm();
    void fileChooser();
};

void TestDbInterface::init()
{
    // With the file removed first, a test's own writeSettings call is the only stored state
    // connectToDB() sees.
    QFile::remove(settingsFilePath());
    ConfigFixture fixture(QStringLiteral("good.sqlite"));
    QVERIFY2(fixture.error().isEmpty(), qPrintable(fixture.error()));
}

void TestDbInterface::cleanup()
{
    // Guarded because a failed or cancelled connect leaves no default connection, as
    // cancelledDialogWritesNothing checks.
    if (QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection)))
        ConfigFixture::closeDefaultConnection();
}

void TestDbInterface::autoConnectToValidDatabase()
{
    writeSettings(QStringLiteral("good.sqlite"), true);
    // No steps: any window would go unanswered, and dialogs and boxTexts confirm that none
    // appeared.
    ModalScript script({});
    auto *connection = new DBInterface;
    QVERIFY(connection->connectToDB());
    // Deleted before the settings are read, so the check covers anything written up to the
    // object's teardown.
    delete connection;
    QCOMPARE(script.dialogs, 0);
    QVERIFY(script.boxTexts.isEmpty());
    QVERIFY(QSqlDatabase::database().isOpen());
    QSqlQuery query(QSqlDatabase::database());
    QVERIFY(query.exec(QStringLiteral("PRAGMA foreign_keys")) && query.next());
    QCOMPARE(query.value(0).toInt(), 1);
    QCOMPARE(readSettings(), qMakePair(QStringLiteral("good.sqlite"), true));
}

void TestDbInterface::missingFileShowsErrorAndDialog()
{
    writeSettings(QStringLiteral("missing.sqlite"), true);
    QString shownName;
    bool shownFlag = true;
    // Auto-connect to a missing file first shows the error box, then the dialog, which the second
    // step reads and rejects.
    ModalScript script({closeBox, [&](QWidget *widget) {
                            auto *dialog = qobject_cast<DbLiteConnectDialog *>(widget);
                            shownName = dialog->dataBaseName();
                            shownFlag = dialog->autoConnect();
                            dialog->reject();
                        }});
    DBInterface connection;
    QVERIFY(!connection.connectToDB());
    QCOMPARE(script.stepsLeft(), 0);
    QCOMPARE(script.boxTexts,
             QStringList{"Error|An error occurred while connecting\nto the internal database.\n"
                         "Driver: \nDatabase: File not found"});
    QCOMPARE(shownName, QStringLiteral("missing.sqlite"));
    // The dialog opens with auto-connect cleared even though the settings held true.
    QCOMPARE(shownFlag, false);
}

void TestDbInterface::dialogChoiceIsRemembered()
{
    // With auto-connect off, the dialog comes first, without an error box.
    writeSettings(QStringLiteral("missing.sqlite"), false);
    // An empty name counts as a missing file; then a good file is chosen.
    ModalScript script({acceptDialogWith(QString(), false), closeBox,
                        acceptDialogWith(QStringLiteral("good.sqlite"), true)});
    auto *connection = new DBInterface;
    QVERIFY(connection->connectToDB());
    // Two dialogs and one box: the dialog, the error for the empty name, then the dialog again.
    QCOMPARE(script.dialogs, 2);
    QCOMPARE(script.boxTexts.size(), 1);
    QVERIFY(script.boxTexts[0].endsWith(QLatin1String("Database: File not found")));
    delete connection;
    QCOMPARE(readSettings(), qMakePair(QStringLiteral("good.sqlite"), true));
}

void TestDbInterface::cancelledDialogWritesNothing()
{
    writeSettings(QStringLiteral("old.sqlite"), false);
    ModalScript script({cancelDialog});
    {
        DBInterface connection;
        QVERIFY(!connection.connectToDB());
        // Start-up does not delete the object after a failure; what the
        // settings keep is checked before anything could write them.
        QCOMPARE(readSettings(), qMakePair(QStringLiteral("old.sqlite"), false));
    }
    // Only the dialog appeared, and once the object is destroyed no default connection remains.
    QCOMPARE(script.dialogs, 1);
    QVERIFY(!QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection)));
}

void TestDbInterface::incompatibleDatabase_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("logLine");
    // Anchored at both ends, so only that exact log line matches; the no-table pattern matches as
    // a substring.
    const QString noTag
            = QStringLiteral("^There is no \"db_v2\" in the \"compatiblevarnexversions\" table$");
    QTest::newRow("tag missing") << "DELETE FROM compatiblevarnexversions" << noTag;
    QTest::newRow("other tag") << "UPDATE compatiblevarnexversions SET version = 'db_v1'" << noTag;
    QTest::newRow("no table") << "DROP TABLE compatiblevarnexversions"
                              << "no such table: compatiblevarnexversions";
}

void TestDbInterface::incompatibleDatabase()
{
    QFETCH(QString, statement);
    QFETCH(QString, logLine);
    {
        // Scoped so the fixture that breaks old.sqlite is gone before DBInterface opens the same
        // file.
        ConfigFixture fixture(QStringLiteral("old.sqlite"));
        QVERIFY(fixture.exec(statement));
    }
    writeSettings(QStringLiteral("old.sqlite"), true);
    ModalScript script({closeBox});
    DBInterface connection;
    // ignoreMessage hides the expected critical line and fails the test if that line never
    // arrives.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(logLine));
    QVERIFY(!connection.connectToDB());
    QCOMPARE(script.boxTexts, QStringList{"Error|The program and the database are not compatible"});
    // Incompatibility ends the attempt after the box, without offering the connection dialog.
    QCOMPARE(script.dialogs, 0);
}

void TestDbInterface::dialogForm()
{
    DbLiteConnectDialog dialog(QStringLiteral("a.sqlite"), true);
    QCOMPARE(dialog.objectName(), QStringLiteral("DbLiteConnectDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Database Connection"));
    QVERIFY(dialog.isModal());
    QCOMPARE(dialog.windowModality(), Qt::WindowModal);
    QCOMPARE(dialog.dataBaseName(), QStringLiteral("a.sqlite"));
    QVERIFY(dialog.autoConnect());
    auto *check = dialog.findChild<QCheckBox *>(QStringLiteral("checkBoxAutoConnect"));
    QCOMPARE(check->text(), QStringLiteral("Auto connection"));
    QCOMPARE(check->toolTip(),
             QStringLiteral("Connect to this database on start without this dialog"));
    auto *buttons = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QCOMPARE(buttons->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QVERIFY(dialog.findChild<QLineEdit *>(QStringLiteral("lineEditDatabaseName"))
                    ->isClearButtonEnabled());
    QVERIFY(dialog.findChild<QWidget *>(QStringLiteral("toolButtonOpen")));
    // The constructor's name fills the line edit, which starts the same fade-in; the wait lets it
    // end before the dialog is destroyed.
    QTest::qWait(400);
}

void TestDbInterface::fileChooser()
{
    DbLiteConnectDialog dialog(QStringLiteral("keep.sqlite"), false);
    QString caption;
    ModalScript script({[&](QWidget *widget) {
        caption = widget->windowTitle();
        cancelDialog(widget);
    }});
    // The file dialog is modal, so the script's single step records its caption and cancels it.
    dialog.onGetFileName();
    QCOMPARE(caption, QStringLiteral("Open File"));
    QCOMPARE(dialog.dataBaseName(), QStringLiteral("keep.sqlite"));
    // The text started the clear button's fade-in, an animation without a
    // parent that deletes itself (later) when it ends: let it end before the
    // dialog and the event loop go, or it outlives both.
    QTest::qWait(400);
}

// The Q_OBJECT class is declared in this .cpp, so its moc output is included right after.
VARNEX_WIDGET_TEST_MAIN(TestDbInterface)
#include "tst_dbinterface.moc"
