#include "app/apppaths.h"
#include "app/filelogger.h"
#include "app/messagepanefeed.h"
#include "app/plainlogger.h"
#include "app/plainloggerwidget.h"
#include "app/qfsdockwidget.h"
#include "tests/filesizelimit.h"
#include "tests/peers/wakeupcounter.h"
#include "tests/widgettestmain.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QVBoxLayout>
#include <QtTest>

#include <cerrno>
#include <thread>

namespace {

void sendDoubleClick(QWidget *target, QEvent::Type type, const QPoint &pos)
{
    QMouseEvent event(type, pos, target->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

QStringList paneLines(const PlainLogger &pane)
{
    return pane.toPlainText().split(QLatin1Char('\n'));
}

// Messages of the program, while recordMessage is the handler.
QStringList recordedMessages;
void recordMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    recordedMessages << message;
}

} // namespace

// A worker's message signal, emitted from a thread of the test's own.
class WorkerSender : public QObject
{
    Q_OBJECT

signals:
    void logMessage(QString message);
};

class TestShellWidgets : public QObject
{
    Q_OBJECT

private slots:
    void paneKeepsTheLastLines()
    {
        PlainLogger pane;
        for (int i = 0; i < 25; ++i)
            pane.printMessage(QStringLiteral("msg %1").arg(i), 2);
        QCOMPARE(pane.document()->blockCount(), 20);
        QCOMPARE(pane.document()->firstBlock().text(), QStringLiteral("msg 5"));
        QCOMPARE(pane.document()->lastBlock().text(), QStringLiteral("msg 24"));

        pane.printMessage(QStringLiteral("a\nb\nc"), 2);
        QCOMPARE(pane.document()->blockCount(), 20);
        QCOMPARE(pane.document()->firstBlock().text(), QStringLiteral("msg 8"));
        QVERIFY(pane.isReadOnly());
    }

    // A flood of one text into the main window's pane: the first lines pass
    // at once, the rest are counted and the count follows once the flood has
    // stopped; other lines pass meanwhile, and the pane keeps its bound.
    void paneFeedThrottlesAFlood()
    {
        PlainLogger pane;
        qint64 nowMs = 0;
        MessagePaneFeed feed(&pane, [&nowMs] { return nowMs; });
        constexpr int floodLines = 5000;
        for (int i = 0; i < floodLines; ++i) {
            feed.post(QStringLiteral("Inconsistent data"));
            if (i % 1000 == 0)
                feed.post(QStringLiteral("other %1").arg(i), 2);
        }
        const int passed = MessagePaneFeed::repeatsPerInterval;
        QTRY_VERIFY(pane.toPlainText().endsWith(QLatin1String("other 4000")));
        QStringList lines = paneLines(pane);
        QCOMPARE(lines.filter(QStringLiteral("] Inconsistent data")).size(), passed);
        QCOMPARE(lines.filter(QRegularExpression("^other \\d+$")).size(), 5);
        QCOMPARE(lines.size(), passed + 5);

        nowMs = MessagePaneFeed::repeatIntervalMs; // the flood has stopped
        const QString owed = QStringLiteral("] Inconsistent data (%1 similar messages suppressed)")
                                     .arg(floodLines - passed);
        QTRY_VERIFY_WITH_TIMEOUT(pane.toPlainText().endsWith(owed), 20000);

        for (int i = 0; i < 3 * PlainLogger::maxLineCount; ++i)
            feed.post(QStringLiteral("line %1").arg(i), 2);
        QTRY_VERIFY(pane.toPlainText().endsWith(QLatin1String("line 59")));
        QCOMPARE(pane.document()->blockCount(), PlainLogger::maxLineCount);
    }

    // A storm posted from a worker thread while the GUI thread is busy: the
    // first maxWaitingLines wait for one wake-up of the feed, the rest are
    // dropped, and one line after the storm's last says how many.
    void paneFeedBoundsAStormFromAnotherThread()
    {
        PlainLogger pane;
        MessagePaneFeed feed(&pane);
        WakeUpCounter wakeUps;
        feed.installEventFilter(&wakeUps);
        constexpr int limit = MessagePaneFeed::maxWaitingLines;
        constexpr int dropped = 55;
        std::thread worker([&feed] {
            for (int i = 0; i < limit + dropped; ++i)
                feed.post(QStringLiteral("line %1").arg(i), 2);
        });
        worker.join();
        const QString countLine
                = QStringLiteral("] %1 messages dropped: the message queue was full").arg(dropped);
        QTRY_VERIFY_WITH_TIMEOUT(pane.toPlainText().endsWith(countLine), 20000);
        QCOMPARE(wakeUps.wakeUps, 1);
        const QStringList lines = paneLines(pane);
        QCOMPARE(lines.size(), PlainLogger::maxLineCount);
        QCOMPARE(lines.at(lines.size() - 2), QStringLiteral("line %1").arg(limit - 1));
        QCOMPARE(lines.first(),
                 QStringLiteral("line %1").arg(limit - PlainLogger::maxLineCount + 1));

        // The queue takes lines again, and a worker's signal reaches it.
        WorkerSender sender;
        QVERIFY(feed.connectSender(&sender, &WorkerSender::logMessage));
        std::thread([&sender] {
            emit sender.logMessage(QStringLiteral("after the storm"));
        }).join();
        QTRY_VERIFY(pane.toPlainText().endsWith(QLatin1String("] after the storm")));
    }

    void timeStamps_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("date and time") << 0 << R"(^\[\d{4}\.\d\d\.\d\d \d\d:\d\d:\d\d\] hello$)";
        QTest::newRow("time only") << 1 << R"(^\[\d\d:\d\d:\d\d\] hello$)";
        QTest::newRow("none") << 2 << "^hello$";
    }

    void timeStamps()
    {
        QFETCH(int, type);
        QFETCH(QString, pattern);
        PlainLogger pane;
        pane.printMessage(QStringLiteral("hello"), type);
        QVERIFY2(QRegularExpression(pattern).match(pane.toPlainText()).hasMatch(),
                 qPrintable(pane.toPlainText()));
        pane.clear();
        pane.printMessage(QStringLiteral("hello"), 3);
        QCOMPARE(pane.toPlainText(), QString());
    }

    // The main window's pane: six lines of its font high, whatever the window.
    void fixedPaneHeight()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *pane = new PlainLogger(false, QString(), true, 6);
        layout->addWidget(pane);
        window.resize(800, 900);
        window.show();
        const int expected = pane->fontMetrics().lineSpacing() * 6;
        QCOMPARE(pane->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(pane->height(), expected);
        window.resize(800, 400);
        QCoreApplication::processEvents();
        QCOMPARE(pane->height(), expected);
        QVERIFY(pane->fileCopy() == nullptr);

        pane->setFixedLineCount(3);
        QCOMPARE(pane->maximumHeight(), pane->fontMetrics().lineSpacing() * 3);
    }

    // The file copy holds each line once, exactly as shown; putMessage and
    // lines before the first restart stay in the pane only.
    void fileCopy()
    {
        QTemporaryDir dir;
        PlainLogger pane(true, dir.path());
        QVERIFY(pane.fileCopy());
        pane.printMessage(QStringLiteral("before restart"), 2);
        QVERIFY(pane.fileCopy()->restart());
        pane.printMessage(QStringLiteral("Привет"), 2);
        pane.printMessage(QStringLiteral("stamped"));
        pane.putMessage(QStringLiteral("pane only"));
        const QString fileName = pane.fileCopy()->currentFileName();
        QVERIFY(QFileInfo(fileName).fileName().startsWith(QStringLiteral("log_")));
        pane.setWithFiling(false, QString());
        QVERIFY(pane.fileCopy() == nullptr);

        QFile file(fileName);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList fileLines
                = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(fileLines.size(), 2);
        QCOMPARE(fileLines.at(0), QStringLiteral("Привет"));
        QCOMPARE(fileLines.at(1), paneLines(pane).at(2));
    }

    void longMessageIsCut_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("type"); // -1: printMessage(msg)
        QTest::addColumn<bool>("cut");

        QTest::newRow("at the limit, no stamp") << PlainLogger::maxShownLength << 2 << false;
        QTest::newRow("1 MB without spaces, no stamp") << (1 << 20) << 2 << true;
        QTest::newRow("1 MB without spaces, stamped") << (1 << 20) << -1 << true;
    }

    // A message of any length shows as a line the pane lays out at once;
    // the file copy keeps it whole.
    void longMessageIsCut()
    {
        QFETCH(int, length);
        QFETCH(int, type);
        QFETCH(bool, cut);

        QTemporaryDir dir;
        PlainLogger pane(true, dir.path());
        QVERIFY(pane.fileCopy()->restart());
        const QString message(length, QLatin1Char('x'));
        if (type < 0)
            pane.printMessage(message);
        else
            pane.printMessage(message, type);
        const QString fileName = pane.fileCopy()->currentFileName();
        pane.setWithFiling(false, QString());

        const QString line = pane.document()->lastBlock().text();
        const QString stamp = line.left(line.indexOf(QLatin1Char('x')));
        if (cut) {
            QCOMPARE(line,
                     stamp + message.left(PlainLogger::maxShownLength - stamp.size())
                             + QStringLiteral(" [... %1 more characters not shown]")
                                       .arg(length + stamp.size() - PlainLogger::maxShownLength));
        } else {
            QCOMPARE(line, message);
        }
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()).trimmed(), stamp + message);
    }

    void fileLoggerDefaultsToTheUserPath()
    {
        FileLogger logger{QString()};
        QVERIFY(logger.restart());
        QCOMPARE(QFileInfo(logger.currentFileName()).absolutePath(),
                 QFileInfo(userDefaultPath()).absoluteFilePath());
        logger.printMessage(QStringLiteral("x"), FileLogger::TimeOnly);
        logger.close();
        QFile file(logger.currentFileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(QRegularExpression(R"(^\[\d\d:\d\d:\d\d\] x\n$)")
                        .match(QString::fromUtf8(file.readAll()))
                        .hasMatch());
        file.remove();
    }

    // A restart within the same second names the file of the run before (a
    // restart after a kill): its lines stay, and the first new line starts on
    // a line of its own also when the kill cut the last one.
    void fileLoggerRestartAppends_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("between");
        QTest::newRow("after whole lines") << QByteArray("old\n") << QByteArray();
        QTest::newRow("after a cut line") << QByteArray("old\nc") << QByteArray("\n");
    }

    void fileLoggerRestartAppends()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, between);
        QTemporaryDir dir;
        FileLogger logger(dir.path());
        // Until the restart falls within the second that named the old file.
        QString name;
        do {
            name = QDir::toNativeSeparators(
                    dir.path() + QStringLiteral("/log_")
                    + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss"))
                    + QStringLiteral(".txt"));
            QFile old(name);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(before);
            old.close();
            QVERIFY(logger.restart());
        } while (logger.currentFileName() != name);
        logger.printMessage(QStringLiteral("new"), FileLogger::NoTime);
        logger.close();

        QFile file(name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before + between + "new\n");
    }

    // A disk that fills while the pane's lines come and frees again: every
    // line of the file is whole, the lines the disk refused are dropped and
    // counted in a line written once room is back (never kept to be written
    // later), the copy writes again, and the log is told once.
    void fileLoggerOnAFullDisk_data()
    {
        QTest::addColumn<int>("room"); // bytes the disk takes past the file's size
        QTest::addColumn<int>("length"); // of a line
        QTest::addColumn<int>("kept"); // lines that fit

        QTest::newRow("no room") << 0 << 40 << 0;
        QTest::newRow("room for a line and a half") << 75 << 40 << 1;
        QTest::newRow("lines over 16 KiB, 2 pages") << 2 * 4096 << 20000 << 0;
    }

    void fileLoggerOnAFullDisk()
    {
        QFETCH(int, room);
        QFETCH(int, length);
        QFETCH(int, kept);
        constexpr int lineCount = 50;
        QTemporaryDir dir;
        FileLogger logger(dir.path());
        QVERIFY(logger.restart());
        logger.printMessage(QStringLiteral("before"), FileLogger::NoTime);
        const qint64 sizeBefore = QFileInfo(logger.currentFileName()).size();

        recordedMessages.clear();
        const QtMessageHandler testHandler = qInstallMessageHandler(recordMessage);
        // A file-size limit stands for a full disk: writes past it are cut
        // short, then fail with EFBIG once the signal that would end the
        // process is ignored.
        FileSizeLimit fullDisk(sizeBefore + room);
        const auto freeDisk = [&] {
            fullDisk.lift();
            qInstallMessageHandler(testHandler);
        };
        const auto restore = qScopeGuard(freeDisk);
        QVERIFY(fullDisk.isSet());
        const QString filler(length, QLatin1Char('x'));
        for (int i = 0; i < lineCount; ++i)
            logger.printMessage(QStringLiteral("line %1 %2").arg(i).arg(filler),
                                FileLogger::NoTime);
        freeDisk();
        logger.printMessage(QStringLiteral("after"), FileLogger::NoTime);
        logger.close();

        QFile file(logger.currentFileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        QStringList expected{QStringLiteral("before")};
        for (int i = 0; i < kept; ++i)
            expected << QStringLiteral("line %1 %2").arg(i).arg(filler);
        const QString reason = qt_error_string(EFBIG);
        QCOMPARE(lines.mid(0, kept + 1), expected);
        const QRegularExpression countLine(
                QStringLiteral(R"(^\[\d{4}\.\d\d\.\d\d \d\d:\d\d:\d\d\] %1 messages dropped: )"
                               "cannot write the file: %2$")
                        .arg(lineCount - kept)
                        .arg(QRegularExpression::escape(reason)));
        QVERIFY2(countLine.match(lines.value(kept + 1)).hasMatch(),
                 qPrintable(lines.value(kept + 1)));
        QCOMPARE(lines.mid(kept + 2), (QStringList{QStringLiteral("after"), QString()}));
        QCOMPARE(recordedMessages.size(), 1);
        QVERIFY2(recordedMessages.at(0).contains(logger.currentFileName())
                         && recordedMessages.at(0).contains(reason),
                 qPrintable(recordedMessages.at(0)));
    }

    // The file logger tool: Restart opens a file and enables Stop, Stop
    // closes it and disables itself; lines go to the file only in between.
    void loggerWidgetFileActions()
    {
        PlainLoggerWidget widget;
        QAction *restart = nullptr;
        QAction *stop = nullptr;
        for (QAction *action : widget.findChildren<QAction *>()) {
            if (action->text() == QLatin1String("Restart"))
                restart = action;
            else if (action->text() == QLatin1String("Stop"))
                stop = action;
        }
        QVERIFY(restart && stop);
        QVERIFY(!stop->isEnabled());
        QTemporaryDir dir;
        widget.logger()->setPath(dir.path());
        restart->trigger();
        QVERIFY(stop->isEnabled());
        QVERIFY(widget.logger()->toPlainText().endsWith(QStringLiteral("Filing started")));
        widget.logger()->printMessage(QStringLiteral("kept"), 2);
        stop->trigger();
        QVERIFY(!stop->isEnabled());
        widget.logger()->printMessage(QStringLiteral("not kept"), 2);

        QFile file(widget.logger()->fileCopy()->currentFileName());
        QCOMPARE(QFileInfo(file).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("kept\n"));
    }

    // Where the window system draws the floating title bar the double-click
    // comes as a non-client event.
    void nonClientDoubleClickGoesFullScreen()
    {
        QMainWindow window;
        auto *dock = new QFSDockWidget(QStringLiteral("Graphic"), &window);
        dock->setWidget(new QLabel(QStringLiteral("chart")));
        window.addDockWidget(Qt::BottomDockWidgetArea, dock);
        window.show();

        // A docked dock never goes full screen directly.
        sendDoubleClick(dock, QEvent::NonClientAreaMouseButtonDblClick, QPoint(5, 5));
        QVERIFY(!dock->isFullScreen());

        dock->setFloating(true);
        QVERIFY(dock->isWindow());
        sendDoubleClick(dock, QEvent::NonClientAreaMouseButtonDblClick, QPoint(5, -10));
        QVERIFY(dock->isFullScreen());

        sendDoubleClick(dock, QEvent::MouseButtonDblClick, QPoint(5, 5));
        QVERIFY(!dock->isFullScreen());
        QVERIFY(!dock->isFloating());
        QCOMPARE(window.dockWidgetArea(dock), Qt::BottomDockWidgetArea);
    }

    // Where the toolkit draws the floating title bar itself (a frameless
    // window, as on X11), the double-click on it is an ordinary one.
    void ownTitleBarDoubleClickGoesFullScreen()
    {
        QMainWindow window;
        auto *dock = new QFSDockWidget(QStringLiteral("Spectrum"), &window);
        auto *title = new QLabel(QStringLiteral("Spectrum"));
        title->setMinimumHeight(20);
        dock->setTitleBarWidget(title);
        dock->setWidget(new QLabel(QStringLiteral("plot")));
        window.addDockWidget(Qt::BottomDockWidgetArea, dock);
        window.show();
        dock->setFloating(true);
        dock->resize(300, 200);
        QVERIFY(dock->windowFlags().testFlag(Qt::FramelessWindowHint));

        // A double-click on the held widget's area is not on the title.
        const QPoint body = dock->widget()->geometry().center();
        sendDoubleClick(dock, QEvent::MouseButtonDblClick, body);
        QVERIFY(dock->isFloating());
        QVERIFY(!dock->isFullScreen());

        sendDoubleClick(dock, QEvent::MouseButtonDblClick, title->geometry().center());
        QVERIFY(dock->isFloating());
        QVERIFY(dock->isFullScreen());

        sendDoubleClick(dock, QEvent::MouseButtonDblClick, title->geometry().center());
        QVERIFY(!dock->isFullScreen());
        QVERIFY(!dock->isFloating());
    }
};

VARNEX_WIDGET_TEST_MAIN(TestShellWidgets)
#include "tst_shellwidgets.moc"
