/*
 * Tests the SCPI console widget against a fake TCP interrogator. Each test stores a device in a
 * fresh configuration database, points the widget's deviceOptions at version 1, puts a command in
 * the combo box and clicks send. It then reads the widget's log with the time stamps removed. init
 * removes the settings file and opens the database before each test, and cleanup closes them in
 * reverse order. The checks cover how answers appear in the log, refusals without a device or
 * while busy, device types without framing, the command history and destroying the widget
 * mid-command.
 */
#include "app/apppaths.h"
#include "config/deviceoptions.h"
#include "configfixture.h"
#include "device/scpiclientwidget.h"
#include "tests/peers/fakeinterrogator.h"
#include "tests/widgettestmain.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

const QString dbFile = QStringLiteral("console.sqlite");

QString answerText(ScpiClientWidget &console)
{
    // Finds the log by object name and returns its whole text.
    return console.findChild<QPlainTextEdit *>(QStringLiteral("plainTextEditAnswer"))
            ->toPlainText();
}

// The log's lines without their time stamps.
QStringList answerLines(ScpiClientWidget &console)
{
    QStringList lines = answerText(console).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString &line : lines)
        line = line.mid(line.indexOf(QLatin1String("] ")) + 2);
    return lines;
}

QComboBox *commandBox(ScpiClientWidget &console)
{
    return console.findChild<QComboBox *>(QStringLiteral("comboBoxComm"));
}

} // namespace

class TestScpiConsole : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void resultLines_data();
    void resultLines();
    void busyGuard();
    void typesWithoutFraming_data();
    void typesWithoutFraming();
    void historyKeepsTheNewest();
    void closingMidCommand();

private:
    // The version's interrogator: `typeName` at the fake's address.
    void useDevice(const QString &typeName, quint16 port)
    {
        // The device uses the loopback address and the fake's port, so the console reaches the
        // fake.
        db->addDevice(db->addVersion(), typeName, 1, QStringLiteral("127.0.0.1"), port, 0);
        QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
        // DeviceOptions is made after the device is stored.
        options = std::make_unique<DeviceOptions>();
        options->setVersion(1);
    }

    void send(ScpiClientWidget &console, const QString &command)
    {
        // The text goes into the editable box, then the button sends it; this path leaves the
        // history unchanged.
        commandBox(console)->setEditText(command);
        console.findChild<QPushButton *>(QStringLiteral("pushButtonSend"))->click();
    }

    std::unique_ptr<ConfigFixture> db;
    std::unique_ptr<DeviceOptions> options;
};

void TestScpiConsole::init()
{
    // Removing the settings file keeps a history saved by an earlier test out of this one.
    QFile::remove(settingsFilePath());
    db = std::make_unique<ConfigFixture>(dbFile);
    QVERIFY(ConfigFixture::openDefaultConnection(dbFile));
}

void TestScpiConsole::cleanup()
{
    // Options go first, then the connection, then the fixture, the reverse of their making.
    options.reset();
    ConfigFixture::closeDefaultConnection();
    db.reset();
}

// A static interrogator over TCP answers (empty: silence until the time-out).
void TestScpiConsole::resultLines_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("line");

    const QByteArray long399(399, 'a');
    const QByteArray long400(400, 'b');
    QTest::newRow("empty answer") << ":STAT?" << QByteArray("\r\n")
                                  << "The command \":STAT?\" has been succeed";
    // 399 bytes are shown in full.
    QTest::newRow("399 bytes") << ":A?" << long399 + "\r\n"
                               << "Data for the command \":A?\" has been received: \""
                    + QString::fromLatin1(long399) + "\"";
    // At 400 bytes the log adds "..." and the size after the text.
    QTest::newRow("400 bytes") << ":B?" << long400 + "\r\n"
                               << "Data for the command \":B?\" has been received: \""
                    + QString::fromLatin1(long400) + "... [400] bytes\"";
    // The answer shows only up to the zero byte, here "ab".
    QTest::newRow("zero byte") << ":Z?" << QByteArray("ab\0cd\r\n", 7)
                               << "Data for the command \":Z?\" has been received: \"ab\"";
    // Markup in the command and in the answer appears as plain text.
    QTest::newRow("markup") << "<i>" << QByteArray("<b>x</b>\r\n")
                            << "Data for the command \"<i>\" has been received: \"<b>x</b>\"";
    // An empty reply leaves the fake silent, so the command fails by time-out.
    QTest::newRow("no answer") << ":Q?" << QByteArray() << "The command \":Q?\" has been failed";
}

void TestScpiConsole::resultLines()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, reply);
    QFETCH(QString, line);
    FakeInterrogator device(FakeInterrogator::Tcp);
    QVERIFY(device.listen());
    device.addStep({FakeInterrogator::anything(), reply});
    useDevice(QStringLiteral("Static"), device.port());
    ScpiClientWidget console;
    console.deviceOptions = options.get();

    send(console, command);
    QTRY_COMPARE_WITH_TIMEOUT(answerLines(console).size(), 1, 10000);
    QCOMPARE(answerLines(console).first(), line);
    // The console sends the command with CR LF appended.
    QCOMPARE(device.received(), command.toLatin1() + "\r\n");
    // Sent with the button only: not in the history.
    QCOMPARE(commandBox(console)->count(), 0);
}

void TestScpiConsole::busyGuard()
{
    ScpiClientWidget console;
    // deviceOptions is not set yet, so nothing is sent and only a refusal is logged.
    send(console, QStringLiteral(":X?"));
    QCOMPARE(answerLines(console),
             QStringList{"Device has not been set, so can not send the command"});

    FakeInterrogator device(FakeInterrogator::Tcp);
    QVERIFY(device.listen());
    device.addStep({FakeInterrogator::anything(), QByteArray("OK\r\n"), 300});
    useDevice(QStringLiteral("Static"), device.port());
    console.deviceOptions = options.get();
    send(console, QStringLiteral(":A?"));
    // Sent while ":A?" is still running, so it is refused at once and never reaches the fake.
    send(console, QStringLiteral(":B?"));
    QCOMPARE(answerLines(console).last(),
             QStringLiteral("Can not start new command, while old one is working"));
    // Three lines: the missing-device refusal, the busy refusal and the answer to ":A?".
    QTRY_COMPARE_WITH_TIMEOUT(answerLines(console).size(), 3, 10000);
    QCOMPARE(answerLines(console).last(),
             QStringLiteral("Data for the command \":A?\" has been received: \"OK\""));
    QCOMPARE(device.received(), QByteArray(":A?\r\n"));
}

void TestScpiConsole::typesWithoutFraming_data()
{
    QTest::addColumn<QString>("typeName");
    QTest::newRow("0, no type") << QString();
    QTest::newRow("7") << "Modbus 1Hz";
    QTest::newRow("8") << "Modbus 100Hz";
    QTest::newRow("9") << "WebSocket";
}

void TestScpiConsole::typesWithoutFraming()
{
    QFETCH(QString, typeName);
    // Nothing listens on this port; refusal comes before any connection is made.
    useDevice(typeName, 3500);
    ScpiClientWidget console;
    console.deviceOptions = options.get();
    send(console, QStringLiteral(":A?"));
    send(console, QStringLiteral(":A?"));
    const QString refused = QStringLiteral("Can send command, internal error");
    // Both sends are refused the same way, so the first refusal does not change the state for the
    // second.
    QCOMPARE(answerLines(console), QStringList({refused, refused}));
}

// Commands entered with Return go to the top of the history; a full list
// drops its oldest; the list comes back in a new console.
void TestScpiConsole::historyKeepsTheNewest()
{
    QStringList newest;
    {
        ScpiClientWidget console;
        QComboBox *box = commandBox(console);
        // Twenty-one commands entered with Return, kept in newest-first order in the expected
        // list.
        for (int i = 1; i <= 21; ++i) {
            const QString command = QStringLiteral(":CMD%1?").arg(i);
            box->setEditText(command);
            QTest::keyClick(box->lineEdit(), Qt::Key_Return);
            newest.prepend(command);
        }
        // An entered command already listed is not added again.
        box->setEditText(QStringLiteral(":CMD5?"));
        // ":CMD5?" keeps its place; the order compared below still starts with ":CMD21?".
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
        QCOMPARE(box->count(), ScpiClientWidget::historySize);
        // 21 sends plus the repeated ":CMD5?"; with no device each one logs a refusal line.
        QCOMPARE(answerLines(console).size(), 22); // each Return also sends
    }
    // The oldest command is dropped, leaving the list that both the count and the reopened box are
    // compared with.
    newest.removeLast();
    // A new console loads the history saved by the one destroyed above.
    ScpiClientWidget reopened;
    QStringList shown;
    for (int i = 0; i < commandBox(reopened)->count(); ++i)
        shown << commandBox(reopened)->itemText(i);
    QCOMPARE(shown, newest);
}

void TestScpiConsole::closingMidCommand()
{
    FakeInterrogator device(FakeInterrogator::Tcp);
    QVERIFY(device.listen());
    device.addStep({FakeInterrogator::anything(), QByteArray("late\r\n"), 200});
    useDevice(QStringLiteral("Static"), device.port());
    auto console = std::make_unique<ScpiClientWidget>();
    console->deviceOptions = options.get();
    send(*console, QStringLiteral(":A?"));
    QTRY_COMPARE(device.requests().size(), 1);
    // Destroys the console while the fake still holds its answer back.
    console.reset();
    QTest::qWait(400); // the answer arrives for a command whose console is gone
    // No further request follows the closing.
    QCOMPARE(device.requests().size(), 1);
}

VARNEX_WIDGET_TEST_MAIN(TestScpiConsole)
#include "tst_scpiconsole.moc"
