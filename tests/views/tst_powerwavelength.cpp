#include "app/apppaths.h"
#include "channelpoints.h"
#include "tests/config/configfixture.h"
#include "views/colornames.h"
#include "views/graphsensorstree.h"
#include "views/osatracer.h"
#include "views/powerwavelength.h"

#include <QCheckBox>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <memory>

// A configuration with interrogator channels 0 and 1 and an eight-position
// switch "S1" on channel 1; the views' trees name channels from it.
class TestPowerWavelength : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void curvesFollowTheChannelCount();
    void linearScaleConvertsEveryPoint_data();
    void linearScaleConvertsEveryPoint();
    void selectionSpeaksInPositions();
    void legendSurvivesARestart();

private:
    ChannelSensors onChannel(int index, const QVector<double> &values) const;
    ChannelSensors onSwitch(int position, const QVector<double> &values) const;
    static void tick(PowerWavelength &view);

    std::unique_ptr<ConfigFixture> db;
    QVector<int> channels;
    int switchId = 0;
    QVector<int> positions;
};

void TestPowerWavelength::initTestCase()
{
    qRegisterMetaType<QCPGraph *>();
    db = std::make_unique<ConfigFixture>(QStringLiteral("powerwavelength.sqlite"));
    const int version = db->addVersion();
    const int device = db->addDevice(version, QStringLiteral("Static"), 2);
    channels = db->intChannelIds(device);
    switchId = db->addSwitch(version, device, channels[1], 8, QStringLiteral("Classic"),
                             QStringLiteral("ttyS0"), QStringLiteral("S1"));
    positions = db->switchChannelIds(switchId);
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    QVERIFY(ConfigFixture::openDefaultConnection(QStringLiteral("powerwavelength.sqlite")));
}

void TestPowerWavelength::cleanupTestCase()
{
    ConfigFixture::closeDefaultConnection();
    db.reset();
}

void TestPowerWavelength::init()
{
    QFile::remove(settingsFilePath());
}

ChannelSensors TestPowerWavelength::onChannel(int index, const QVector<double> &values) const
{
    return channelOf(values, channels.at(index));
}

ChannelSensors TestPowerWavelength::onSwitch(int position, const QVector<double> &values) const
{
    ChannelSensors channel = channelOf(values);
    channel.useSwitch = true;
    channel.switchId = switchId;
    channel.switchChannelId = positions.at(position);
    return channel;
}

// One draw tick, as the view's timer runs it.
void TestPowerWavelength::tick(PowerWavelength &view)
{
    view.processSensorDefs();
    view.processChannels();
}

// While the count stays, the curves stay and draw the new containers
// themselves; a new count rebuilds and relabels them.
void TestPowerWavelength::curvesFollowTheChannelCount()
{
    PowerWavelength view;
    QCustomPlot *plot = view.tracer()->plot;
    view.channelsReceived({onChannel(0, {-50, -40}), onSwitch(4, {-45, -35})});
    tick(view);
    QCOMPARE(plot->graphCount(), 2);
    QCPGraph *first = plot->graph(0);
    QCPGraph *second = plot->graph(1);
    QCOMPARE(first->name(), QString("Interrogator channel 0"));
    QCOMPARE(second->name(), QString("Switch <S1>, Channel 4"));

    const ChannelsVector next{onChannel(0, {-20}), onSwitch(4, {-25})};
    view.channelsReceived(next);
    view.tracer()->setLabel(first, QStringLiteral("renamed"));
    tick(view);
    QCOMPARE(plot->graph(0), first);
    QCOMPARE(plot->graph(1), second);
    QCOMPARE(first->data().data(), next.at(0).points.data());
    QCOMPARE(second->data().data(), next.at(1).points.data());
    QCOMPARE(first->name(), QString("renamed"));

    view.channelsReceived({onSwitch(4, {-1}), onChannel(1, {-2}), onChannel(0, {-3})});
    tick(view);
    QCOMPARE(plot->graphCount(), 3);
    QCOMPARE(first->name(), QString("Switch <S1>, Channel 4"));
    QCOMPARE(plot->graph(1)->name(), QString("Interrogator channel 1"));
    QCOMPARE(plot->graph(2)->name(), QString("Interrogator channel 0"));

    // After "Clear Spectrums" the next tick starts over.
    view.findChild<QToolButton *>("toolButtonClear")->click();
    QCOMPARE(plot->graphCount(), 0);
    tick(view);
    QCOMPARE(plot->graphCount(), 3);
    QCOMPARE(plot->graph(0)->name(), QString("Switch <S1>, Channel 4"));
}

void TestPowerWavelength::linearScaleConvertsEveryPoint_data()
{
    QTest::addColumn<QVector<double>>("dB");
    QTest::addColumn<QVector<double>>("linear");

    QTest::newRow("-30, 0, 10") << QVector<double>{-30, 0, 10} << QVector<double>{0.001, 1, 10};
    QVector<double> flat(100, -10);
    QTest::newRow("100 points") << flat << QVector<double>(100, 0.1);
}

// The copy holds exactly the channel's points; the channel keeps its dB.
void TestPowerWavelength::linearScaleConvertsEveryPoint()
{
    QFETCH(QVector<double>, dB);
    QFETCH(QVector<double>, linear);

    PowerWavelength view;
    const ChannelSensors channel = onChannel(0, dB);
    view.channelsReceived({channel});
    tick(view);
    QCPGraph *curve = view.tracer()->plot->graph(0);
    view.findChild<QCheckBox *>("checkBoxLinear")->setChecked(true);
    tick(view);

    QCOMPARE(view.tracer()->plot->graph(0), curve);
    QVERIFY(curve->data().data() != channel.points.data());
    QCOMPARE(curve->data()->size(), linear.size());
    for (int i = 0; i < linear.size(); ++i) {
        QCOMPARE(curve->data()->at(i)->key, 1500.0 + i);
        QVERIFY(qFuzzyCompare(curve->data()->at(i)->value, linear.at(i)));
        QCOMPARE(channel.points->at(i)->value, dB.at(i));
    }
}

// Positions, not ids: the switched channel at position 0, the
// interrogator channel at position 1.
void TestPowerWavelength::selectionSpeaksInPositions()
{
    PowerWavelength view;
    QSignalSpy announced(&view, &PowerWavelength::channelIndicesUpdated);
    QVERIFY(view.selectedChannels().isEmpty());
    view.channelsReceived({onSwitch(2, {-50}), onChannel(0, {-40})});
    QCOMPARE(announced.count(), 1);
    QVERIFY(announced.takeFirst().at(0).value<QVector<int>>().isEmpty());
    tick(view);
    QVERIFY(!view.tracer()->plot->graph(0)->visible());

    view.findChild<QToolButton *>("toolButtonSelectAll")->setChecked(true);
    QCOMPARE(view.selectedChannels(), QVector<int>({0, 1}));
    QCOMPARE(announced.last().at(0).value<QVector<int>>(), QVector<int>({0, 1}));
    QVERIFY(view.tracer()->plot->graph(1)->visible());
}

void TestPowerWavelength::legendSurvivesARestart()
{
    {
        PowerWavelength view;
        QVERIFY(!view.tracer()->legendVisible());
        view.findChild<QCheckBox *>("checkBoxLegend")->setChecked(true);
        QVERIFY(view.tracer()->legendVisible());
    }
    PowerWavelength view;
    QVERIFY(view.findChild<QCheckBox *>("checkBoxLegend")->isChecked());
    QVERIFY(view.tracer()->legendVisible());
}

QTEST_MAIN(TestPowerWavelength)
#include "tst_powerwavelength.moc"
