#include "core/propagatordirect.h"
#include "plugins/inquirer/inquirer.h"
#include "plugins/inquirer/wmain.h"
#include "plugins/inquirer/woptions.h"
#include "tests/widgettestmain.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include <memory>

namespace {

// The polled module: each list request answers {n} for the n-th request, or
// an empty list from request `emptyFrom` on.
class CountingTarget : public ZoMIExtended
{
    Q_OBJECT

public:
    CountingTarget()
        : ZoMIExtended(1)
    {
        pgFeedback.table.insert(QStringLiteral("out"), nullptr);
    }

    void serve()
    {
        connect(pgFeedback.value("out"), &PropagatorFeedback::tryReadList, this,
                &CountingTarget::answer);
    }

    int requests = 0;
    int emptyFrom = -1; // -1: never empty
    int delayMs = 0;
    qint64 lastSize = 0;

private slots:
    void answer(qint64 size)
    {
        ++requests;
        lastSize = size;
        if (delayMs > 0)
            QThread::msleep(ulong(delayMs));
        const bool empty = emptyFrom >= 0 && requests >= emptyFrom;
        pgFeedback.value("out")->readListReturn(empty ? QVariantList() : QVariantList{requests});
    }
};

} // namespace

// The measurement poller against a small target in the test's thread: its
// period, run states, read-later mode, served reads, rate report, and windows.
class TestInquirer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void period_data();
    void period();
    void singleRun_data();
    void singleRun();
    void endlessRuns_data();
    void endlessRuns();
    void slowReadsFollowAtOnce();
    void readLaterSingle_data();
    void readLaterSingle();
    void servedReads();
    void rateReport();
    void autoStartPrefersEndless();
    void withoutTarget();

    void mainWindow();
    void optionsWindow();
    void optionsContinuously();

private:
    // Joins "target", "send", "read" and "get"; init() is left to the test.
    void makeModule(const ModuleOptions &extra = {});
    // Lists sent on "send" so far.
    QList<QVariantList> sent() const;

    PropagatorFeedbackDirect targetLine;
    PropagatorFeedbackDirect readLine;
    PropagatorFeedbackDirect getLine;
    PropagatorStreamDirect sendLine;
    std::unique_ptr<CountingTarget> target;
    std::unique_ptr<Inquirer> module;
    std::unique_ptr<QSignalSpy> sends;
    std::unique_ptr<QSignalSpy> runs;
    QStringList logs;
};

void TestInquirer::init()
{
    target = std::make_unique<CountingTarget>();
    target->setPropagator(QStringLiteral("out"), &targetLine, true);
    target->serve();
    sends = std::make_unique<QSignalSpy>(&sendLine, &PropagatorStream::trySendList);
}

void TestInquirer::cleanup()
{
    runs.reset();
    module.reset();
    target.reset();
    sends.reset();
    for (Propagator *p :
         std::initializer_list<Propagator *>{&targetLine, &readLine, &getLine, &sendLine})
        p->disconnect();
    logs.clear();
}

void TestInquirer::makeModule(const ModuleOptions &extra)
{
    module = std::make_unique<Inquirer>(0);
    module->setup();
    module->withOptions([&](ModuleOptions &table) {
        for (auto it = extra.begin(); it != extra.end(); ++it)
            table.insert(it.key(), it.value());
    });
    module->setPropagator(QStringLiteral("target"), &targetLine, true);
    module->setPropagator(QStringLiteral("read"), &readLine, true);
    module->setPropagator(QStringLiteral("get"), &getLine, true);
    module->setPropagator(QStringLiteral("send"), &sendLine, false);
    connect(module.get(), &ZoMIFound::state, this, [this](const QString &text, Logger::Level l) {
        logs.append(QStringLiteral("%1 %2").arg(int(l)).arg(text));
    });
    runs = std::make_unique<QSignalSpy>(module.get(), &Inquirer::running);
}

QList<QVariantList> TestInquirer::sent() const
{
    QList<QVariantList> lists;
    for (const QList<QVariant> &call : *sends)
        lists.append(call.at(0).toList());
    return lists;
}

void TestInquirer::period_data()
{
    QTest::addColumn<ModuleOptions>("options");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QStringList>("log");

    const QStringList none;
    const QStringList unknown{"5 Error: unknown time units"};
    QTest::newRow("defaults") << ModuleOptions() << 1000 << none;
    QTest::newRow("3 per second") << ModuleOptions{{"numframes", 3}} << 333 << none;
    QTest::newRow("7 per second") << ModuleOptions{{"numframes", 7}} << 143 << none;
    QTest::newRow("7 per minute") << ModuleOptions{{"numframes", 7}, {"unit", 1}} << 8571 << none;
    QTest::newRow("7 per hour") << ModuleOptions{{"numframes", 7}, {"unit", 2}} << 514286 << none;
    QTest::newRow("1 per hour") << ModuleOptions{{"unit", 2}} << 3600000 << none;
    QTest::newRow("1000 per second") << ModuleOptions{{"numframes", 1000}} << 1 << none;
    QTest::newRow("above 2000 per second") << ModuleOptions{{"numframes", 2001}} << 0 << none;
    QTest::newRow("text from the configuration")
            << ModuleOptions{{"numframes", "4"}, {"unit", "0"}} << 250 << none;
    QTest::newRow("continuously, unknown unit")
            << ModuleOptions{{"iscontinuously", true}, {"unit", 3}} << 0 << none;
    QTest::newRow("unknown unit") << ModuleOptions{{"unit", 3}} << 1000 << unknown;
    QTest::newRow("unit -1") << ModuleOptions{{"unit", -1}} << 1000 << unknown;
    QTest::newRow("0 frames counts as 1") << ModuleOptions{{"numframes", 0}} << 1000 << none;
}

void TestInquirer::period()
{
    QFETCH(ModuleOptions, options);
    QFETCH(int, expected);
    QFETCH(QStringList, log);

    makeModule(options);
    QVERIFY(module->init());
    QCOMPARE(module->repeatPeriod(), expected);
    QCOMPARE(logs, log);
}

void TestInquirer::singleRun_data()
{
    QTest::addColumn<int>("emptyFrom");
    QTest::addColumn<QList<QVariantList>>("lists");
    QTest::addColumn<int>("runningFalse");

    QTest::newRow("answer") << -1 << QList<QVariantList>{{1}} << 1;
    QTest::newRow("empty answer") << 1 << QList<QVariantList>{{}} << 2;
}

// One read, one list sent (also an empty one), Single and Endless greyed out
// while the run lasts.
void TestInquirer::singleRun()
{
    QFETCH(int, emptyFrom);
    QFETCH(QList<QVariantList>, lists);
    QFETCH(int, runningFalse);

    target->emptyFrom = emptyFrom;
    makeModule();
    QVERIFY(module->init());
    QAction *single = module->actions.value("runsingle");
    QAction *endless = module->actions.value("runendless");
    QAction *stop = module->actions.value("stop");
    QVERIFY(single->isEnabled() && endless->isEnabled() && !stop->isEnabled());
    runs->clear();

    single->trigger();
    QVERIFY(!single->isEnabled() && !endless->isEnabled() && stop->isEnabled());
    QTRY_COMPARE(runs->size(), 1 + runningFalse);
    QTest::qWait(50);
    QCOMPARE(target->requests, 1);
    QCOMPARE(target->lastSize, qint64(-1));
    QCOMPARE(sent(), lists);
    QCOMPARE(runs->at(0).at(0).toBool(), true);
    for (int i = 1; i < runs->size(); ++i)
        QCOMPARE(runs->at(i).at(0).toBool(), false);
    QVERIFY(single->isEnabled() && endless->isEnabled() && !stop->isEnabled());
}

void TestInquirer::endlessRuns_data()
{
    QTest::addColumn<ModuleOptions>("options");

    QTest::newRow("timed, 50 per second") << ModuleOptions{{"numframes", 50}};
    QTest::newRow("continuous") << ModuleOptions{{"iscontinuously", true}};
}

// Reads go on until Stop, every list fresh; after Stop nothing more is read
// and an empty answer ends the next run by itself.
void TestInquirer::endlessRuns()
{
    QFETCH(ModuleOptions, options);

    makeModule(options);
    QVERIFY(module->init());
    module->actions.value("runendless")->trigger();
    QTRY_VERIFY(target->requests >= 5);
    module->actions.value("stop")->trigger();
    QCOMPARE(runs->last().at(0).toBool(), false);
    QVERIFY(module->actions.value("runsingle")->isEnabled());
    const int stoppedAt = target->requests;
    QTest::qWait(100);
    QCOMPARE(target->requests, stoppedAt);
    const QList<QVariantList> lists = sent();
    QCOMPARE(lists.size(), stoppedAt);
    for (int i = 0; i < lists.size(); ++i)
        QCOMPARE(lists.at(i), QVariantList{i + 1});

    target->emptyFrom = stoppedAt + 3;
    runs->clear();
    module->actions.value("runendless")->trigger();
    QTRY_VERIFY(runs->size() >= 2);
    QTest::qWait(100);
    // A timed run ends as a single read does, so it says false twice.
    QVERIFY(runs->size() <= 3);
    for (int i = 1; i < runs->size(); ++i)
        QCOMPARE(runs->at(i).at(0).toBool(), false);
    QCOMPARE(target->requests, stoppedAt + 3);
    QVERIFY(sent().size() >= stoppedAt + 2);
}

// Reads of 40 ms at a period of 10 ms: each read follows the last at once,
// without a burst that catches up on the missed periods.
void TestInquirer::slowReadsFollowAtOnce()
{
    target->delayMs = 40;
    makeModule({{"numframes", 100}});
    QVERIFY(module->init());
    module->actions.value("runendless")->trigger();
    QTRY_VERIFY(target->requests >= 4);
    module->actions.value("stop")->trigger();
    const int reads = target->requests;
    QVERIFY(reads >= 4);
    QTest::qWait(60);
    QCOMPARE(target->requests, reads);
}

void TestInquirer::readLaterSingle_data()
{
    QTest::addColumn<int>("emptyFrom");
    QTest::addColumn<QList<QVariantList>>("lists");

    QTest::newRow("answer") << -1 << QList<QVariantList>{{1}};
    QTest::newRow("empty answer sends nothing") << 1 << QList<QVariantList>{};
}

// The request goes out ahead and the step collects its answer.
void TestInquirer::readLaterSingle()
{
    QFETCH(int, emptyFrom);
    QFETCH(QList<QVariantList>, lists);

    target->emptyFrom = emptyFrom;
    makeModule({{".readlater", true}});
    QVERIFY(module->init());
    runs->clear();
    module->actRunSingle();
    QTRY_VERIFY(runs->size() >= 2);
    QTest::qWait(50);
    QCOMPARE(target->requests, 1);
    QCOMPARE(sent(), lists);
    QCOMPARE(runs->last().at(0).toBool(), false);
}

// "read" asks the target afresh, "get" answers the last list without asking;
// neither sends nor counts a frame.
void TestInquirer::servedReads()
{
    makeModule();
    QVERIFY(module->init());
    QSignalSpy rates(module.get(), &Inquirer::fps);
    QCOMPARE(getLine.readList(5), QVariantList());
    QCOMPARE(target->requests, 0);
    QCOMPARE(readLine.readList(7), QVariantList{1});
    QCOMPARE(target->lastSize, qint64(7));
    QCOMPARE(getLine.readList(-1), QVariantList{1});
    QCOMPARE(target->requests, 1);
    QCOMPARE(sends->size(), 0);
    QVERIFY(rates.wait(1000));
    QCOMPARE(rates.last().at(0).toDouble(), 0.0);
}

// Reads per second of each report's interval: 0 while idle; 10 reads make
// 10 divided by the interval the reports bracket, about 20 at the usual
// half second and less when a busy thread delays the report.
void TestInquirer::rateReport()
{
    makeModule();
    QVERIFY(module->init());
    QSignalSpy rates(module.get(), &Inquirer::fps);
    // Each report's moment, taken as it is emitted in the module's (this) thread.
    QElapsedTimer clock;
    clock.start();
    QVector<qint64> stamps;
    QObject scope; // ends the connection with the locals it fills
    connect(module.get(), &Inquirer::fps, &scope, [&] { stamps.append(clock.nsecsElapsed()); });
    QVERIFY(rates.wait(1000));
    QCOMPARE(rates.last().at(0).toDouble(), 0.0);
    for (int i = 0; i < 10; ++i)
        module->readTarget(); // idle: each counts a frame and reads nothing
    QVERIFY(rates.wait(5000));
    QCOMPARE(stamps.size(), 2);
    const double seconds = (stamps.at(1) - stamps.at(0)) / 1e9;
    const double rate = rates.last().at(0).toDouble();
    QVERIFY2(qAbs(rate * seconds - 10.0) < 0.05,
             qPrintable(QStringLiteral("%1 fps over %2 s").arg(rate).arg(seconds)));
    QCOMPARE(target->requests, 0);
}

void TestInquirer::autoStartPrefersEndless()
{
    makeModule({{"autoendless", true}, {"autosingle", true}, {"autostartdelay", 50}});
    QVERIFY(module->init());
    QTest::qWait(20);
    QCOMPARE(target->requests, 0);
    QTRY_VERIFY(target->requests >= 2);
    module->actStop();
}

// Without a target the module never polls: no timers, the actions do nothing.
void TestInquirer::withoutTarget()
{
    module = std::make_unique<Inquirer>(0);
    module->setup();
    QSignalSpy rates(module.get(), &Inquirer::fps);
    QSignalSpy running(module.get(), &Inquirer::running);
    QVERIFY(!module->init());
    for (const char *name : {"runsingle", "runendless", "stop"})
        module->actions.value(name)->trigger();
    module->actRunSingle();
    module->actRunEndless();
    module->actStop();
    QVERIFY(!rates.wait(700));
    QCOMPARE(running.size(), 0);
}

void TestInquirer::mainWindow()
{
    makeModule();
    std::unique_ptr<QWidget> window(module->getWMain(nullptr));
    auto *label = window->findChild<QLabel *>("fpslabel");
    QCOMPARE(label->text(), QStringLiteral("0"));
    emit module->fps(20.0);
    QCOMPARE(label->text(), QStringLiteral("20.00 fps"));
    emit module->fps(0.0);
    QCOMPARE(label->text(), QStringLiteral("0.00 fps"));
}

// Defaults shown; 7 per minute stored by Ok and the period follows; Cancel
// restores the widgets and stores nothing.
void TestInquirer::optionsWindow()
{
    makeModule();
    QVERIFY(module->init());
    std::unique_ptr<QWidget> window(module->getWOptions(nullptr));
    auto *options = static_cast<WOptions *>(window.get());
    auto *rate = window->findChild<QSpinBox *>("srate");
    auto *unit = window->findChild<QComboBox *>("cbunit");
    auto *continuously = window->findChild<QCheckBox *>("cbcontin");
    QCOMPARE(window->windowTitle(), QStringLiteral("Interrogator options"));
    QCOMPARE(rate->value(), 1);
    QCOMPARE(unit->currentText(), QStringLiteral("sec"));
    QVERIFY(!continuously->isChecked() && rate->isEnabled() && unit->isEnabled());

    rate->setValue(7);
    unit->setCurrentIndex(1);
    options->buttonBox.button(QDialogButtonBox::Ok)->click();
    QCOMPARE(module->getOption("numframes"), QVariant(7));
    QCOMPARE(module->getOption("unit"), QVariant(1));
    QCOMPARE(module->getOption("iscontinuously"), QVariant(false));
    QCOMPARE(module->repeatPeriod(), 8571);

    rate->setValue(300);
    unit->setCurrentIndex(2);
    options->buttonBox.button(QDialogButtonBox::Cancel)->click();
    QCOMPARE(rate->value(), 7);
    QCOMPARE(unit->currentIndex(), 1);
    QCOMPARE(module->getOption("numframes"), QVariant(7));

    // A stored unit outside the list shows no item, and Ok stores -1.
    module->withOptions([](ModuleOptions &t) { t.insert("unit", 5); });
    options->readOptions();
    QCOMPARE(unit->currentIndex(), -1);
    options->buttonBox.button(QDialogButtonBox::Ok)->click();
    QCOMPARE(module->getOption("unit"), QVariant(-1));
    QCOMPARE(module->repeatPeriod(), 1000);
}

void TestInquirer::optionsContinuously()
{
    makeModule();
    QVERIFY(module->init());
    std::unique_ptr<QWidget> window(module->getWOptions(nullptr));
    auto *rate = window->findChild<QSpinBox *>("srate");
    auto *unit = window->findChild<QComboBox *>("cbunit");
    window->findChild<QCheckBox *>("cbcontin")->setChecked(true);
    QVERIFY(!rate->isEnabled() && !unit->isEnabled());
    static_cast<WOptions *>(window.get())->buttonBox.button(QDialogButtonBox::Ok)->click();
    QCOMPARE(module->getOption("iscontinuously"), QVariant(true));
    QCOMPARE(module->getOption("numframes"), QVariant(1));
    QCOMPARE(module->repeatPeriod(), 0);
}

VARNEX_WIDGET_TEST_MAIN(TestInquirer)
#include "tst_inquirer.moc"
