#include "app/metatypes.h"
#include "tests/widgettestmain.h"
#include "views/sensordata.h"
#include "views/sensorschannelswidget.h"

#include <qcustomplot.h>

#include <QSignalSpy>
#include <QtTest>

namespace {

SensorDefVector sensorsTagged(int tag)
{
    SensorDef def;
    def.sensorId = tag;
    return SensorDefVector{def};
}

ChannelsVector channels(int count)
{
    return ChannelsVector(count);
}

// Records what each tick hands to the subclass and in which order.
class ProbeView : public SensorsChannelsWidget
{
public:
    QStringList calls;
    QVector<SensorDefVector> sensorTicks;
    QVector<int> selection{0, 2};

    QVector<int> selectedChannels() override
    {
        // Reads the channels with channelsMutex already held, as the
        // spectrum views do.
        calls << QStringLiteral("select:%1").arg(getChannels().size());
        return selection;
    }
    void processSensorDefs() override
    {
        calls << QStringLiteral("sensors");
        sensorTicks << getSensorsDefs();
    }
    void processChannels() override { calls << QStringLiteral("channels"); }
};

int tagOf(const SensorDefVector &sensors)
{
    return sensors.isEmpty() ? -1 : sensors.first().sensorId;
}

} // namespace

class TestViewBases : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { registerMetaTypes(); }

    void ticksDrawOnlyTheNewestVector()
    {
        ProbeView view;
        QCOMPARE(view.getDrawTimer()->interval(), 200);
        QTRY_VERIFY_WITH_TIMEOUT(!view.sensorTicks.isEmpty(), 5000);
        QVERIFY(view.sensorTicks.first().isEmpty());
        QCOMPARE(view.calls.mid(0, 2), QStringList({"sensors", "channels"}));

        QSignalSpy ticks(view.getDrawTimer(), &QTimer::timeout);
        view.sensorDefsReceived(sensorsTagged(1));
        view.sensorDefsReceived(sensorsTagged(2));
        view.sensorDefsReceived(sensorsTagged(3));
        const int before = view.sensorTicks.size();
        QVERIFY(ticks.wait(5000));
        QCOMPARE(tagOf(view.sensorTicks.at(before)), 3);
        for (int i = before + 1; i < view.sensorTicks.size(); ++i)
            QCOMPARE(tagOf(view.sensorTicks.at(i)), 3);

        // No new vector: the next tick draws the same one again.
        const int again = view.sensorTicks.size();
        QVERIFY(ticks.wait(5000));
        QCOMPARE(tagOf(view.sensorTicks.at(again)), 3);
    }

    void channelCountChangesReportTheSelection_data()
    {
        QTest::addColumn<QVector<int>>("counts");
        QTest::addColumn<int>("reports");

        QTest::newRow("first non-empty") << QVector<int>{3} << 1;
        QTest::newRow("same count, other channels") << QVector<int>{3, 3, 3} << 1;
        QTest::newRow("new count") << QVector<int>{3, 5} << 2;
        QTest::newRow("empty after non-empty") << QVector<int>{3, 0} << 2;
        QTest::newRow("empty at first") << QVector<int>{0, 0} << 0;
    }

    void channelCountChangesReportTheSelection()
    {
        QFETCH(QVector<int>, counts);
        QFETCH(int, reports);

        ProbeView view;
        QSignalSpy spy(&view, &SensorsChannelsWidget::channelIndicesUpdated);
        for (int count : counts)
            view.channelsReceived(channels(count));
        QCOMPARE(spy.count(), reports);
        for (const QList<QVariant> &args : spy)
            QCOMPARE(args.at(0).value<QVector<int>>(), view.selection);
        QCOMPARE(view.getChannels().size(), counts.last());
    }

    void directReceiverReadsTheNewChannels()
    {
        ProbeView view;
        int seen = -1;
        connect(
                &view, &SensorsChannelsWidget::channelIndicesUpdated, &view,
                [&] { seen = view.getChannels().size(); }, Qt::DirectConnection);
        view.channelsReceived(channels(4));
        QCOMPARE(seen, 4);
        QVERIFY(view.calls.contains("select:4"));
    }

    void recordDefaults()
    {
        const GraphSensorData record;
        QCOMPARE(record.sensorId, -1);
        QCOMPARE(record.switchId, -1);
        QCOMPARE(record.switchChannelId, -1);
        QCOMPARE(record.intChannelId, -1);
        QCOMPARE(record.intChannelNumber, -1);
        QCOMPARE(record.switchChannelNumber, -1);
        QVERIFY(!record.useSwitch);
        QCOMPARE(record.name, QString("Unknown"));
        QCOMPARE(record.switchName, QString("Unknown"));
        QVERIFY(record.time.isNull());
        QVERIFY(record.fftData.isNull());
        QVERIFY(record.graphData.isNull());
        QVERIFY(record.approxQueue.isEmpty());
    }

    void sharedFftSeriesOutliveTheTabRecord()
    {
        auto *tabRecord = new SensorData;
        tabRecord->fftData.reset(new FftData<double>);
        tabRecord->fftData->spectrum << 1.0 << 2.0;
        QSharedPointer<FftData<double>> plotEntry = tabRecord->fftData;
        const QWeakPointer<FftData<double>> watch = plotEntry;

        delete tabRecord;
        QVERIFY(!watch.isNull());
        QCOMPARE(plotEntry->spectrum.size(), 2);
        plotEntry.reset();
        QVERIFY(watch.isNull());
    }

    void pointsAddedThroughTheRecordAreOnTheCurve()
    {
        QCustomPlot plot;
        QCPGraph *curve = plot.addGraph();
        GraphSensorData record;
        record.graphData = curve->data();
        {
            QVector<GraphSensorData> copies{record, record};
            copies.first().graphData->add(QCPGraphData(10.0, 1.5));
        }
        record.graphData->add(QCPGraphData(11.0, 2.5));
        record = GraphSensorData();
        QCOMPARE(curve->dataCount(), 2);
        QCOMPARE(curve->data()->at(1)->value, 2.5);
    }
};

VARNEX_WIDGET_TEST_MAIN(TestViewBases)
#include "tst_viewbases.moc"
