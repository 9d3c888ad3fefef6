#include "core/logger.h"
#include "core/loggerwidget.h"
#include "core/zomifound.h"
#include "tests/filesizelimit.h"
#include "tests/peers/wakeupcounter.h"
#include "tests/widgettestmain.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QThread>
#include <QVBoxLayout>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <functional>
#include <memory>

#include <signal.h>

// A module numbered 2 that reports whatever it is told to.
class LabelModule : public ZoMIFound
{
    Q_OBJECT

public:
    explicit LabelModule(int id = 2)
        : ZoMIFound(id)
    { }
    void report(const QString &text, Logger::Level level) { emit state(text, level); }
};

// Not a module, but sends the same signal.
class PlainSender : public QObject
{
    Q_OBJECT

signals:
    void state(QString text, Logger::Level level);
};

namespace {

// The file line read back independently of the writer: tag, "dd MMM
// hh:mm:ss", label, a colon and four blanks, the text.
const QRegularExpression fileLine(
        QStringLiteral("^\\((CC|EE|WW|II|MM|DD)\\) \\d\\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|"
                       "Oct|Nov|Dec) \\d\\d:\\d\\d:\\d\\d (.+?):    (.*)$"));
const QRegularExpression viewLine(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d (.+?): (.*)$"),
                                  QRegularExpression::DotMatchesEverythingOption);

QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// The lines after the last banner, without the trailing LF.
QStringList bodyLines(const QByteArray &content)
{
    const int banner = content.lastIndexOf("=============================\n");
    const QByteArray body = content.mid(banner + 30);
    QStringList lines = QString::fromUtf8(body).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QTextEdit *textViewOf(LoggerWidget *view)
{
    return view->findChild<QTextEdit *>();
}

// The number of records a line of the file or of stderr accounts for: a
// count of messages the queue dropped, or of records the disk refused; -1
// for any other line. The logger's word at once of a refusal ("N log records
// lost: ...") promises a count to come and accounts for nothing itself.
qint64 countIn(const QString &text)
{
    static const QRegularExpression count(
            QStringLiteral("^(\\d+) (messages dropped: the log queue was full|log records were"
                           " lost: the disk refused them)"));
    const auto match = count.match(text);
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// The logger's own warnings (its stderr) while it lives; every other message
// goes on to the handler before it. Logger's thread only.
class LoggerWarnings
{
public:
    LoggerWarnings()
    {
        current = this;
        previous = qInstallMessageHandler(
                [](QtMsgType type, const QMessageLogContext &context, const QString &text) {
                    if (qstrcmp(context.category, "Logger") == 0)
                        current->lines << text;
                    else
                        current->previous(type, context, text);
                });
    }
    ~LoggerWarnings()
    {
        qInstallMessageHandler(previous);
        current = nullptr;
    }
    LoggerWarnings(const LoggerWarnings &) = delete;
    LoggerWarnings &operator=(const LoggerWarnings &) = delete;

    QStringList lines;

private:
    static inline LoggerWarnings *current = nullptr;
    QtMessageHandler previous = nullptr;
};

QCheckBox *boxOf(LoggerWidget *view, const QString &letter)
{
    for (QCheckBox *box : view->findChildren<QCheckBox *>())
        if (box->text() == letter)
            return box;
    return nullptr;
}

} // namespace

class TestCoreLogger : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    void levelGate_data();
    void levelGate();
    void label_data();
    void label();
    void stormIsBoundedAndCounted();
    void continuationLinesAreIndented();
    void bannerIsAppendedToExistingFile();
    void eachBatchIsInTheFileAtOnce();
    void linesOutliveTheStop_data();
    void linesOutliveTheStop();
    void missingFileIsReported_data();
    void missingFileIsReported();
    void blockCountBeforeTheView();
    void fullDisk_data();
    void fullDisk();
    void refusedRecordsAreCounted_data();
    void refusedRecordsAreCounted();

    void viewStartState_data();
    void viewStartState();
    void toggleEmitsLevelsAndGatesLaterLines();
    void filter_data();
    void filter();
    void limitEvictsOldestLine();
    void markupIsShownVerbatim();

private:
    QString logPath() const { return dir->filePath(QStringLiteral("zo.log")); }
    std::unique_ptr<QTemporaryDir> dir; // a fresh one per test and row
};

void TestCoreLogger::levelGate_data()
{
    QTest::addColumn<int>("writeLevel");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("written");
    const QStringList tags{"DD", "CC", "EE", "WW", "II", "MM", "DD", "DD"};
    for (int writeLevel : {4, 0}) {
        for (int level = 0; level <= 7; ++level) {
            QTest::addRow("write %d level %d", writeLevel, level)
                    << writeLevel << level << tags.at(level) << tags.at(level).left(1)
                    << (writeLevel != 0 && level <= writeLevel);
        }
    }
}

void TestCoreLogger::levelGate()
{
    QFETCH(int, writeLevel);
    QFETCH(int, level);
    QFETCH(QString, tag);
    QFETCH(QString, type);
    QFETCH(bool, written);

    auto logger = std::make_unique<Logger>();
    logger->setLevelWrite(Logger::Level(writeLevel));
    logger->setFile(logPath());
    QCOMPARE(logger->isFileOpened(), writeLevel != 0);
    QSignalSpy printed(logger.get(), &Logger::print);
    logger->append(QStringLiteral("pressure 3 bar"), Logger::Level(level));
    logger.reset();

    // Every message reaches the view, whatever the write level.
    QCOMPARE(printed.count(), 1);
    QCOMPARE(printed.at(0).at(1).toString(), type);
    const auto view = viewLine.match(printed.at(0).at(0).toString());
    QVERIFY(view.hasMatch());
    QCOMPARE(view.captured(1), QStringLiteral("null"));
    QCOMPARE(view.captured(2), QStringLiteral("pressure 3 bar"));

    const QByteArray content = readAll(logPath());
    QCOMPARE(QFile::exists(logPath()), writeLevel != 0);
    const QStringList lines = bodyLines(content);
    QCOMPARE(lines.size(), written ? 1 : 0);
    if (written) {
        const auto match = fileLine.match(lines.at(0));
        QVERIFY2(match.hasMatch(), qPrintable(lines.at(0)));
        QCOMPARE(match.captured(1), tag);
        QCOMPARE(match.captured(3), QStringLiteral("null"));
        QCOMPARE(match.captured(4), QStringLiteral("pressure 3 bar"));
    }
}

void TestCoreLogger::label_data()
{
    // `joined`: the module is joined as the kernel joins it (connectModule),
    // otherwise its signal is connected to append like a connection line.
    QTest::addColumn<bool>("joined");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QVariant>("alias");
    QTest::addColumn<QString>("label");
    for (bool joined : {false, true}) {
        const char *road = joined ? "joined" : "append";
        QTest::addRow("%s: alias", road) << joined << "module" << QVariant("pump") << "pump";
        QTest::addRow("%s: empty alias", road)
                << joined << "module" << QVariant("") << "id_2 (LabelModule)";
        QTest::addRow("%s: no alias", road)
                << joined << "module" << QVariant() << "id_2 (LabelModule)";
        QTest::addRow("%s: from a pool thread", road)
                << joined << "thread" << QVariant("pump") << "pump";
        QTest::addRow("%s: sender deleted first", road)
                << joined << "deleted" << QVariant("pump") << "null";
    }
    QTest::newRow("not a module") << false << "plain" << QVariant("pump") << "null";
    QTest::newRow("direct call") << false << "none" << QVariant("pump") << "null";
}

void TestCoreLogger::label()
{
    QFETCH(bool, joined);
    QFETCH(QString, sender);
    QFETCH(QVariant, alias);
    QFETCH(QString, label);

    auto logger = std::make_unique<Logger>();
    logger->setFile(logPath());
    QSignalSpy printed(logger.get(), &Logger::print);

    auto module = std::make_unique<LabelModule>();
    module->setup();
    if (alias.isValid())
        module->options.insert(QStringLiteral(".alias"), alias);
    if (joined)
        logger->connectModule(module.get());
    else
        connect(module.get(), &ZoMIFound::state, logger.get(), &Logger::append,
                sender == "deleted" ? Qt::QueuedConnection : Qt::AutoConnection);
    PlainSender plain;
    connect(&plain, &PlainSender::state, logger.get(), &Logger::append);

    // A joined module's message waits for the logger's thread only when it
    // comes from another thread.
    const bool fromPool = sender == "thread" || (joined && sender == "deleted");
    QThread pool;
    if (fromPool) {
        pool.start();
        module->moveToThread(&pool);
        QMetaObject::invokeMethod(
                module.get(), [&] { module->report(QStringLiteral("switched"), Logger::EE); },
                Qt::BlockingQueuedConnection);
        QCOMPARE(printed.count(), 0);
        QThread *home = QCoreApplication::instance()->thread();
        QMetaObject::invokeMethod(
                module.get(), [&] { module->moveToThread(home); }, Qt::BlockingQueuedConnection);
        pool.quit();
        pool.wait();
    } else if (sender == "module" || sender == "deleted") {
        module->report(QStringLiteral("switched"), Logger::EE);
    } else if (sender == "plain") {
        emit plain.state(QStringLiteral("switched"), Logger::EE);
    } else if (sender == "none") {
        logger->append(QStringLiteral("switched"), Logger::EE);
    }
    if (sender == "deleted")
        module.reset();
    QTRY_COMPARE(printed.count(), 1);
    logger.reset();

    const auto view = viewLine.match(printed.at(0).at(0).toString());
    QVERIFY(view.hasMatch());
    QCOMPARE(view.captured(1), label);
    const QStringList lines = bodyLines(readAll(logPath()));
    QCOMPARE(lines.size(), 1);
    const auto match = fileLine.match(lines.at(0));
    QVERIFY2(match.hasMatch(), qPrintable(lines.at(0)));
    QCOMPARE(match.captured(3), label);
    QCOMPARE(match.captured(4), QStringLiteral("switched"));
}

// A storm from a pool thread while the logger's thread is busy: the first
// maxWaitingMessages wait, in order, with one wake-up of the logger's thread
// for all of them; the rest are dropped, and one line says how many. A second
// storm right after gets its own count line after its lines, held back until
// the interval since the first count is over.
void TestCoreLogger::stormIsBoundedAndCounted()
{
    auto logger = std::make_unique<Logger>();
    logger->setFile(logPath());
    int countLines = 0;
    connect(logger.get(), &Logger::print, this, [&countLines](const QString &text) {
        countLines += text.contains(QLatin1String("messages dropped")) ? 1 : 0;
    });
    LabelModule module;
    module.setup();
    module.options.insert(QStringLiteral(".alias"), QStringLiteral("pump"));
    logger->connectModule(&module);
    WakeUpCounter wakeUps;
    logger->installEventFilter(&wakeUps);
    QThread pool;
    pool.start();
    module.moveToThread(&pool);

    constexpr int limit = Logger::maxWaitingMessages;
    const int storms[] = {limit + 1234, limit + 17};
    for (int storm = 0; storm < 2; ++storm) {
        // The logger's thread (ours) waits until the storm is over.
        QMetaObject::invokeMethod(
                &module,
                [&module, storm, count = storms[storm]] {
                    for (int i = 0; i < count; ++i)
                        module.report(QStringLiteral("storm %1 message %2").arg(storm).arg(i),
                                      Logger::WW);
                },
                Qt::BlockingQueuedConnection);
        QTRY_COMPARE_WITH_TIMEOUT(wakeUps.wakeUps, storm + 1, 20000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(countLines, 2, 20000);
    QMetaObject::invokeMethod(
            &module, [&] { module.moveToThread(QCoreApplication::instance()->thread()); },
            Qt::BlockingQueuedConnection);
    pool.quit();
    pool.wait();
    logger.reset();

    const QStringList lines = bodyLines(readAll(logPath()));
    QCOMPARE(lines.size(), 2 * (limit + 1));
    for (int storm = 0; storm < 2; ++storm) {
        const int first = storm * (limit + 1);
        for (int i = 0; i < limit; ++i) {
            const QString &line = lines.at(first + i);
            if (!line.endsWith(QStringLiteral(" pump:    storm %1 message %2").arg(storm).arg(i))
                || !line.startsWith(QLatin1String("(WW) ")))
                QFAIL(qPrintable(line));
        }
        const auto count = fileLine.match(lines.at(first + limit));
        QVERIFY2(count.hasMatch(), qPrintable(lines.at(first + limit)));
        QCOMPARE(count.captured(1), QStringLiteral("EE"));
        QCOMPARE(count.captured(3), QStringLiteral("null"));
        QCOMPARE(count.captured(4),
                 QStringLiteral("%1 messages dropped: the log queue was full")
                         .arg(storms[storm] - limit));
    }
}

void TestCoreLogger::continuationLinesAreIndented()
{
    auto logger = std::make_unique<Logger>();
    logger->setFile(logPath());
    QSignalSpy printed(logger.get(), &Logger::print);
    logger->append(QStringLiteral("reply:\nIdn 'x'\n"), Logger::CC);
    logger.reset();

    QVERIFY(printed.at(0).at(0).toString().endsWith(QStringLiteral("null: reply:\nIdn 'x'\n")));
    const QByteArray content = readAll(logPath());
    QVERIFY(!content.contains('\r'));
    const QStringList lines = bodyLines(content);
    QCOMPARE(lines.size(), 3);
    QVERIFY(fileLine.match(lines.at(0)).hasMatch());
    QVERIFY(lines.at(0).endsWith(QStringLiteral("null:    reply:")));
    QCOMPARE(lines.at(1), QStringLiteral("\tIdn 'x'"));
    QCOMPARE(lines.at(2), QStringLiteral("\t"));
}

void TestCoreLogger::bannerIsAppendedToExistingFile()
{
    {
        QFile old(logPath());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old line\n");
    }
    Logger logger;
    logger.setFile(logPath());
    // The banner is flushed at once, without a message and before closing.
    const QByteArray content = readAll(logPath());
    const QRegularExpression banner(
            QStringLiteral("^old line\n\n\n={30} {5}\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d"
                           " {6}={29}\n$"));
    QVERIFY2(banner.match(QString::fromUtf8(content)).hasMatch(), content.constData());

    // A second file: the first is closed, the new one gets its own banner.
    const QString second = dir->filePath(QStringLiteral("second.log"));
    logger.setFile(second);
    QVERIFY(logger.isFileOpened());
    QCOMPARE(readAll(logPath()), content);
    QVERIFY(readAll(second).startsWith("\n\n=============================="));
}

// Nothing waits in a buffer of the process: a message of the logger's thread,
// and a batch from a pool thread once delivered, are in the file while the
// logger still runs.
void TestCoreLogger::eachBatchIsInTheFileAtOnce()
{
    Logger logger;
    logger.setFile(logPath());
    logger.append(QStringLiteral("direct"), Logger::CC);
    QCOMPARE(bodyLines(readAll(logPath())).size(), 1);
    QVERIFY(bodyLines(readAll(logPath())).at(0).endsWith(QStringLiteral("null:    direct")));

    LabelModule module;
    module.setup();
    logger.connectModule(&module);
    QThread pool;
    pool.start();
    module.moveToThread(&pool);
    QMetaObject::invokeMethod(
            &module,
            [&module] {
                for (int i = 0; i < 3; ++i)
                    module.report(QStringLiteral("pooled %1").arg(i), Logger::EE);
                module.moveToThread(QCoreApplication::instance()->thread());
            },
            Qt::BlockingQueuedConnection);
    pool.quit();
    pool.wait();
    QTRY_COMPARE(bodyLines(readAll(logPath())).size(), 4);
    QVERIFY(bodyLines(readAll(logPath())).at(3).endsWith(QStringLiteral("pooled 2")));
}

void TestCoreLogger::linesOutliveTheStop_data()
{
    QTest::addColumn<int>("signal"); // 0: a normal quit
    // The host runs on a disk that takes no byte, and stops without room.
    QTest::addColumn<bool>("fullDisk");
    for (bool fullDisk : {false, true}) {
        const char *disk = fullDisk ? "full disk" : "room";
        QTest::addRow("SIGTERM, %s", disk) << int(SIGTERM) << fullDisk;
        QTest::addRow("SIGINT, %s", disk) << int(SIGINT) << fullDisk;
        QTest::addRow("normal quit, %s", disk) << 0 << fullDisk;
    }
}

// A host that logged lines from its main thread and from a pool thread is
// stopped: every line is in the file, once and whole, and a signal still
// ends the host as that signal. On a full disk, the host's stderr says at
// its stop how many lines were lost: all of them.
void TestCoreLogger::linesOutliveTheStop()
{
    QFETCH(int, signal);
    QFETCH(bool, fullDisk);
    constexpr int count = 2000; // a few times the file buffer a stop used to lose

    QProcess host;
    {
        // The host keeps the limit, and SIGXFSZ ignored, for its whole life.
        std::unique_ptr<FileSizeLimit> full;
        if (fullDisk) {
            full = std::make_unique<FileSizeLimit>(0);
            QVERIFY(full->isSet());
        }
        host.start(QStringLiteral(LOGGERHOST_PATH), {logPath(), QString::number(count)});
        QVERIFY2(host.waitForStarted(), qPrintable(host.errorString()));
    }
    QByteArray output;
    QTRY_VERIFY_WITH_TIMEOUT((output += host.readAllStandardOutput()).contains("ready\n"), 30000);
    if (signal != 0)
        QCOMPARE(::kill(pid_t(host.processId()), signal), 0);
    else
        host.write("quit\n");
    QVERIFY(host.waitForFinished(30000));
    if (signal != 0) {
        QCOMPARE(host.exitStatus(), QProcess::CrashExit);
        QCOMPARE(host.exitCode(), signal);
    } else {
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.exitCode(), 0);
    }
    // The count on stderr, after the logger's category name.
    const QString errors = QString::fromLocal8Bit(host.readAllStandardError());
    QStringList counts;
    for (QString line : errors.split(QLatin1Char('\n'))) {
        line.remove(QRegularExpression(QStringLiteral("^Logger: ")));
        if (countIn(line) >= 0)
            counts << line;
    }
    QVERIFY2(counts.size() == (fullDisk ? 1 : 0), qPrintable(errors));
    if (fullDisk) {
        const QString expected
                = QStringLiteral("%1 log records were lost: the disk refused them (%2)")
                          .arg(2 * count)
                          .arg(QString::fromLocal8Bit(strerror(EFBIG)));
        QVERIFY2(counts.at(0).startsWith(expected), qPrintable(errors));
    }

    const QByteArray content = readAll(logPath());
    QStringList expected;
    for (int i = 0; i < count && !fullDisk; ++i)
        expected << QStringLiteral("null:    main %1").arg(i);
    for (int i = 0; i < count && !fullDisk; ++i)
        expected << QStringLiteral("id_1 (ZoMIFound):    pool %1").arg(i);
    QVERIFY(content.isEmpty() || content.endsWith('\n'));
    const QStringList lines = bodyLines(content);
    QCOMPARE(lines.size(), expected.size());
    for (int i = 0; i < lines.size(); ++i) {
        if (!lines.at(i).startsWith(QLatin1String("(CC) "))
            || !lines.at(i).endsWith(expected.at(i)))
            QFAIL(qPrintable(QStringLiteral("line %1: %2").arg(i).arg(lines.at(i))));
    }
}

void TestCoreLogger::missingFileIsReported_data()
{
    QTest::addColumn<int>("writeLevel");
    QTest::addColumn<bool>("unopenable");
    QTest::newRow("unopenable file") << 4 << true;
    QTest::newRow("write level 0") << 0 << false;
}

void TestCoreLogger::missingFileIsReported()
{
    QFETCH(int, writeLevel);
    QFETCH(bool, unopenable);

    Logger logger;
    logger.setLevelWrite(Logger::Level(writeLevel));
    logger.setFile(unopenable ? dir->filePath(QStringLiteral("no/such/dir/zo.log")) : logPath());
    QVERIFY(!logger.isFileOpened());
    QSignalSpy printed(&logger, &Logger::print);

    QCOMPARE(logger.getWidget(), nullptr);
    QCOMPARE(printed.count(), 1);
    QVERIFY(printed.at(0).at(0).toString().endsWith(
            QStringLiteral(" null: can't open log_file !!!")));
    QCOMPARE(printed.at(0).at(1).toString(), QStringLiteral("E"));

    // Messages still reach the view, and every call reports again.
    logger.createWidget(nullptr);
    QVERIFY(logger.getWidget());
    logger.append(QStringLiteral("still shown"), Logger::CC);
    QCOMPARE(printed.count(), 3);
    QTRY_VERIFY(textViewOf(logger.getWidget())->toPlainText().contains("still shown"));
    QVERIFY(!QFile::exists(logPath()));
}

void TestCoreLogger::blockCountBeforeTheView()
{
    Logger logger;
    logger.setMaximumBlockCount(3);
    logger.createWidget(nullptr);
    LoggerWidget *view = logger.getWidget();
    QVERIFY(view);
    logger.createWidget(nullptr);
    QCOMPARE(logger.getWidget(), view);
    for (int i = 1; i <= 5; ++i)
        logger.append(QStringLiteral("line %1").arg(i), Logger::CC);
    QTextEdit *text = textViewOf(view);
    QTRY_COMPARE(text->document()->blockCount(), 3);
    QVERIFY(text->document()->firstBlock().text().endsWith(QStringLiteral("line 3")));
}

void TestCoreLogger::fullDisk_data()
{
    // Bytes past the file's size the disk takes.
    QTest::addColumn<int>("room");
    // The records come from a pool thread, as one batch.
    QTest::addColumn<bool>("pooled");

    QTest::newRow("no room") << 0 << false;
    QTest::newRow("half a record") << 30 << false;
    QTest::newRow("a few records") << 400 << false;
    QTest::newRow("a few records of one batch") << 400 << true;
}

// Records are logged while the disk is full, then some after it has room
// again: every line of the file is a whole record, or the one line that
// counts the records the disk refused, written once it took lines again.
// The loss is told once in the view and on stderr, not per record.
void TestCoreLogger::fullDisk()
{
    QFETCH(int, room);
    QFETCH(bool, pooled);
    static constexpr int records = 240;

    Logger logger;
    logger.setFile(logPath());
    int shown = 0;
    QStringList told;
    connect(&logger, &Logger::print, this, [&](const QString &text) {
        shown += text.contains(QLatin1String(": record ")) ? 1 : 0;
        if (text.contains(QLatin1String("log records lost")))
            told << text;
    });
    LabelModule module;
    module.setup();
    logger.connectModule(&module);
    QThread pool;
    const QString reason = QString::fromLocal8Bit(strerror(EFBIG));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^\\d+ log records lost: the disk"
                                                           " refuses them \\(%1\\)")
                                                    .arg(QRegularExpression::escape(reason))));
    bool delivered = false;
    QVERIFY(withFileSizeLimit(QFileInfo(logPath()).size() + room, [&] {
        if (!pooled) {
            for (int i = 0; i < records; ++i)
                logger.append(QStringLiteral("record %1").arg(i), Logger::CC);
            delivered = true;
            return;
        }
        pool.start();
        module.moveToThread(&pool);
        QMetaObject::invokeMethod(
                &module,
                [&module] {
                    for (int i = 0; i < records; ++i)
                        module.report(QStringLiteral("record %1").arg(i), Logger::CC);
                    module.moveToThread(QCoreApplication::instance()->thread());
                },
                Qt::BlockingQueuedConnection);
        delivered = QTest::qWaitFor([&shown] { return shown == records; });
    }));
    pool.quit();
    pool.wait();
    QVERIFY(delivered);
    for (int i = 0; i < 3; ++i)
        logger.append(QStringLiteral("after %1").arg(i), Logger::CC);
    logger.closeFile();

    const QStringList lines = bodyLines(readAll(logPath()));
    QStringList texts;
    for (const QString &line : lines) {
        const auto match = fileLine.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        texts << match.captured(4);
    }
    // The records that reached the file, in order and each once, then the
    // count of the others, then what came after.
    int written = 0;
    while (written < texts.size() && texts.at(written) == QStringLiteral("record %1").arg(written))
        ++written;
    QVERIFY(written < records);
    QCOMPARE(texts.mid(written),
             QStringList({QStringLiteral("%1 log records were lost: the disk refused them (%2)")
                                  .arg(records - written)
                                  .arg(reason),
                          "after 0", "after 1", "after 2"}));
    QCOMPARE(told.size(), 1);
}

void TestCoreLogger::refusedRecordsAreCounted_data()
{
    // Records handed from a pool thread while the logger's thread is busy.
    QTest::addColumn<int>("pooled");
    // Records appended in the logger's thread.
    QTest::addColumn<int>("direct");
    // Bytes past the file's size the disk takes.
    QTest::addColumn<int>("room");
    // Whether the disk has room again before the logger closes its file.
    QTest::addColumn<bool>("roomBack");
    // Without room, the file is closed for a new one before the logger closes.
    QTest::addColumn<bool>("newFile");

    constexpr int overflow = Logger::maxWaitingMessages + 10000;
    QTest::newRow("queue overflow, room back") << overflow << 0 << 0 << true << false;
    QTest::newRow("queue overflow, room never back") << overflow << 0 << 0 << false << false;
    QTest::newRow("records, room back") << 0 << 30 << 0 << true << false;
    QTest::newRow("records, a few in, room never back") << 0 << 30 << 400 << false << false;
    QTest::newRow("records, room for part of a line, never back")
            << 0 << 30 << 20 << false << false;
    QTest::newRow("records, room never back, a new file") << 0 << 30 << 0 << false << true;
}

// Records are handed while the disk is full: each is in the file once, or in
// a count the operator can read: a count line in the file once there is room
// again, the logger's warning on stderr when it closes the file without room.
// The count of messages the queue dropped, refused itself, is carried on
// whole.
void TestCoreLogger::refusedRecordsAreCounted()
{
    QFETCH(int, pooled);
    QFETCH(int, direct);
    QFETCH(int, room);
    QFETCH(bool, roomBack);
    QFETCH(bool, newFile);

    Logger logger;
    logger.setFile(logPath());
    LoggerWarnings warnings;
    int shown = 0; // records, and the messages a drop count stands for
    connect(&logger, &Logger::print, this, [&shown](const QString &text) {
        const auto line = viewLine.match(text);
        const qint64 count = countIn(line.captured(2));
        shown += line.captured(2).startsWith(QLatin1String("record ")) ? 1 : int(qMax(count, 0LL));
    });
    LabelModule module;
    module.setup();
    logger.connectModule(&module);
    QThread pool;
    bool delivered = false;
    QVERIFY(withFileSizeLimit(QFileInfo(logPath()).size() + room, [&] {
        for (int i = 0; i < direct; ++i)
            logger.append(QStringLiteral("record %1").arg(i), Logger::CC);
        if (pooled > 0) {
            pool.start();
            module.moveToThread(&pool);
            // The logger's thread (ours) waits until all are handed.
            QMetaObject::invokeMethod(
                    &module,
                    [&module, pooled, direct] {
                        for (int i = direct; i < direct + pooled; ++i)
                            module.report(QStringLiteral("record %1").arg(i), Logger::CC);
                        module.moveToThread(QCoreApplication::instance()->thread());
                    },
                    Qt::BlockingQueuedConnection);
        }
        delivered = QTest::qWaitFor([&] { return shown == direct + pooled; }, 20000);
        if (!roomBack && newFile)
            logger.setFile(dir->filePath(QStringLiteral("second.log")));
        if (!roomBack)
            logger.closeFile();
    }));
    pool.quit();
    pool.wait();
    QVERIFY(delivered);
    if (roomBack) {
        logger.append(QStringLiteral("after"), Logger::CC);
        logger.closeFile();
    }

    QSet<int> inFile;
    qint64 counted = 0;
    const QStringList lines = bodyLines(readAll(logPath()));
    for (const QString &line : lines) {
        const auto match = fileLine.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        const QString text = match.captured(4);
        if (text.startsWith(QLatin1String("record "))) {
            const int record = text.mid(7).toInt();
            QVERIFY2(!inFile.contains(record), qPrintable(line));
            inFile.insert(record);
        } else if (countIn(text) >= 0) {
            counted += countIn(text);
        } else {
            QCOMPARE(text, QStringLiteral("after"));
        }
    }
    if (roomBack)
        QVERIFY(!lines.isEmpty() && lines.last().endsWith(QLatin1String(":    after")));
    QStringList finalCounts;
    for (const QString &warning : qAsConst(warnings.lines)) {
        if (countIn(warning) >= 0)
            finalCounts << warning;
    }
    QCOMPARE(finalCounts.size(), roomBack ? 0 : 1);
    for (const QString &warning : qAsConst(finalCounts))
        counted += countIn(warning);
    QVERIFY(inFile.size() < direct + pooled);
    QCOMPARE(inFile.size() + counted, qint64(direct + pooled));
}

void TestCoreLogger::viewStartState_data()
{
    QTest::addColumn<QString>("letter");
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QColor>("color");
    QTest::newRow("D") << "D" << 0 << false << QColor(Qt::darkGray);
    QTest::newRow("M") << "M" << 1 << true << QColor(Qt::transparent);
    QTest::newRow("I") << "I" << 2 << true << QColor(180, 180, 180);
    QTest::newRow("W") << "W" << 3 << true << QColor(Qt::yellow);
    QTest::newRow("E") << "E" << 4 << true << QColor(250, 170, 0);
    QTest::newRow("C") << "C" << 5 << true << QColor(255, 100, 100);
}

void TestCoreLogger::viewStartState()
{
    QFETCH(QString, letter);
    QFETCH(int, position);
    QFETCH(bool, checked);
    QFETCH(QColor, color);

    LoggerWidget view;
    QCOMPARE(view.windowTitle(), QStringLiteral("logger"));
    QVERIFY(view.findChild<QLineEdit *>()->text().isEmpty());
    QCheckBox *box = boxOf(&view, letter);
    QVERIFY(box);
    QCOMPARE(box->isChecked(), checked);
    QCOMPARE(box->palette().color(QPalette::Active, QPalette::Button), color);
    QCOMPARE(box->palette().color(QPalette::Inactive, QPalette::Button), color);
    QVERIFY(box->autoFillBackground());
    QCOMPARE(view.shownLevels().value(letter), checked);
    QCOMPARE(view.colors().value(letter), color);

    // The boxes sit at the bottom of the right column, under a spacer.
    auto *column = qobject_cast<QVBoxLayout *>(box->parentWidget()->layout()->itemAt(1)->layout());
    QVERIFY(column);
    QVERIFY(column->itemAt(0)->spacerItem());
    QCOMPARE(column->itemAt(position + 1)->widget(), box);
}

void TestCoreLogger::toggleEmitsLevelsAndGatesLaterLines()
{
    LoggerWidget view;
    QSignalSpy changed(&view, &LoggerWidget::levelsChanged);
    view.print(QStringLiteral("early debug"), QStringLiteral("D"));
    view.print(QStringLiteral("unknown type"), QStringLiteral("X"));

    boxOf(&view, "D")->setChecked(true);
    boxOf(&view, "E")->setChecked(false);
    QCOMPARE(changed.count(), 2);
    const auto last = changed.at(1).at(0).value<QHash<QString, bool>>();
    const QHash<QString, bool> expected{{"C", true}, {"E", false}, {"W", true},
                                        {"I", true}, {"M", true},  {"D", true}};
    QCOMPARE(last, expected);

    view.print(QStringLiteral("late debug"), QStringLiteral("D"));
    view.print(QStringLiteral("hidden error"), QStringLiteral("E"));
    QTextEdit *text = textViewOf(&view);
    QTRY_COMPARE(text->toPlainText(), QStringLiteral("late debug"));
    const QTextCharFormat format = text->document()->firstBlock().begin().fragment().charFormat();
    QCOMPARE(format.background().color(), QColor(Qt::darkGray));
}

void TestCoreLogger::filter_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("shown");
    QTest::newRow("empty") << ""
                           << "10:00:00 id_2 (X): EE high\n10:00:01 pump: low";
    QTest::newRow("match") << "id_2 "
                           << "10:00:00 id_2 (X): EE high";
    QTest::newRow("EE") << "EE"
                        << "10:00:00 id_2 (X): EE high";
    QTest::newRow("invalid pattern") << "pump("
                                     << "";
}

void TestCoreLogger::filter()
{
    QFETCH(QString, pattern);
    QFETCH(QString, shown);

    LoggerWidget view;
    view.findChild<QLineEdit *>()->setText(pattern);
    view.print(QStringLiteral("10:00:00 id_2 (X): EE high"), QStringLiteral("E"));
    view.print(QStringLiteral("10:00:01 pump: low"), QStringLiteral("M"));
    QCoreApplication::processEvents();
    QCOMPARE(textViewOf(&view)->toPlainText(), shown);

    // Lines filtered out stay gone; later ones follow the new pattern.
    view.findChild<QLineEdit *>()->clear();
    view.print(QStringLiteral("after"), QStringLiteral("M"));
    QTRY_COMPARE(textViewOf(&view)->toPlainText(),
                 shown.isEmpty() ? QStringLiteral("after") : shown + QStringLiteral("\nafter"));
}

void TestCoreLogger::limitEvictsOldestLine()
{
    LoggerWidget view;
    view.setMaximumBlockCount(500);
    QTextDocument *document = textViewOf(&view)->document();
    for (int i = 1; i <= 500; ++i)
        view.print(QStringLiteral("line %1").arg(i), QStringLiteral("M"));
    QTRY_COMPARE(document->blockCount(), 500);
    QCOMPARE(document->firstBlock().text(), QStringLiteral("line 1"));

    view.print(QStringLiteral("line 501"), QStringLiteral("M"));
    QTRY_COMPARE(document->lastBlock().text(), QStringLiteral("line 501"));
    QCOMPARE(document->blockCount(), 500);
    QCOMPARE(document->firstBlock().text(), QStringLiteral("line 2"));
}

void TestCoreLogger::markupIsShownVerbatim()
{
    LoggerWidget view;
    const QString markup = QStringLiteral("Idn:'<b>x</b>'");
    const QString entity = QStringLiteral("a &lt; b");
    view.print(markup, QStringLiteral("W"));
    view.print(entity, QStringLiteral("C"));
    QTextEdit *text = textViewOf(&view);
    QTRY_COMPARE(text->toPlainText(), markup + QLatin1Char('\n') + entity);
    const QTextBlock first = text->document()->firstBlock();
    QCOMPARE(first.begin().fragment().charFormat().background().color(), QColor(Qt::yellow));
    QCOMPARE(first.next().begin().fragment().charFormat().background().color(),
             QColor(255, 100, 100));
}

VARNEX_WIDGET_TEST_MAIN(TestCoreLogger)
#include "tst_corelogger.moc"
