/*
 * Checks the records passed between the acquisition chain and the modules. It covers their
 * defaults and converted fields, the point containers that copies of a ChannelsVector share, the
 * names that registerMetaTypes gives each record type, and queued string-based connections across
 * threads that carry them. Echo is moved to a worker thread and re-emits whatever its slots
 * received, so spies on Echo see what crossed the queue from Source. Source only declares signals,
 * which the test emits by hand.
 */
#include "app/channelsensors.h"
#include "app/metatypes.h"
#include "app/sensordef.h"
#include "app/varnmodule.h"
#include "finders/searchparams.h"
#include "services/modbussuperviser.h"
#include "services/varsrepresentation.h"

#include <qcustomplot.h>

#include <QModbusDevice>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

// Lives in a worker thread and hands back what it received, so the test can
// see what a queued connection delivered on the other side.
class Echo : public QObject
{
    Q_OBJECT

public slots:
    // These slots run in the worker thread, because echo was moved there before the connections
    // were made.
    void takeValues(const SensorDefVector &values) { emit valuesTaken(values); }
    void takeTraces(const ChannelsVector &traces) { emit tracesTaken(traces); }
    void takeStatus(MODULE_STATUS status) { emit statusTaken(status); }

signals:
    void valuesTaken(SensorDefVector values);
    void tracesTaken(ChannelsVector traces);
    void statusTaken(MODULE_STATUS status);
};

// An emitter only: the test fires its signals directly.
class Source : public QObject
{
    Q_OBJECT

signals:
    void valuesReady(SensorDefVector values);
    void tracesReady(ChannelsVector traces);
    void statusReady(MODULE_STATUS status);
};

class TestRecords : public QObject
{
    Q_OBJECT

private slots:
    // The name lookups in registeredNames and the queued signature-string connections both depend
    // on these registrations.
    void initTestCase() { registerMetaTypes(); }

    void defaultSensorDef()
    {
        const SensorDef def;
        QCOMPARE(def.sensorId, -1);
        QCOMPARE(def.switchId, -1);
        QCOMPARE(def.switchChannelId, -1);
        QCOMPARE(def.intChannelId, -1);
        QVERIFY(def.valid);
        QCOMPARE(def.status, 0);
        QVERIFY(!def.measureTime.isValid());
        // The optical fields are QVariants left invalid by default, unlike value, wavelength and
        // power, which default to 0.0 as doubles.
        const QVariant optical[]
                = {def.peakWavelength,      def.peakPower,           def.leftHalfWavelength,
                   def.rightHalfWavelength, def.leftHalfPower,       def.rightHalfPower,
                   def.leftLobeWavelength,  def.rightLobeWavelength, def.leftLobePower,
                   def.rightLobePower};
        for (const QVariant &v : optical)
            QVERIFY(!v.isValid());
    }

    void sensorDefFromConfigSensor()
    {
        // The defaults checked here come through the converting constructor from a default
        // ConfigSensor.
        const SensorDef fromDefault{ConfigSensor()};
        QCOMPARE(fromDefault.errorValue, -9999.25);
        QCOMPARE(fromDefault.averagePeriod, 1);
        QCOMPARE(fromDefault.status, 0);
        QVERIFY(fromDefault.valid);

        // Each field is set away from its default, so a field the constructor does not copy shows
        // up as a mismatch below.
        ConfigSensor c;
        c.sensorId = 17;
        c.top = 1551.5;
        c.bottom = 1549.5;
        c.wlWindow = 2.0;
        c.useSwitch = true;
        c.intChannelId = 3;
        c.switchId = 4;
        c.switchChannelId = 5;
        c.intChannelNumber = 1;
        c.switchChannelNumber = 7;
        c.name = QStringLiteral("Датчик 1");
        c.switchName = QStringLiteral("SW1");
        c.averagePeriod = 10;
        c.preciseAverage = false;
        c.errorValue = -1.0;
        c.units = QStringLiteral("°C");
        c.serialNum = QStringLiteral("SN-9");
        c.adjustableBounds = true;

        const SensorDef d(c);
        QCOMPARE(d.sensorId, 17);
        QCOMPARE(d.top, 1551.5);
        QCOMPARE(d.bottom, 1549.5);
        QCOMPARE(d.wlWindow, 2.0);
        QVERIFY(d.useSwitch);
        QCOMPARE(d.intChannelId, 3);
        QCOMPARE(d.switchId, 4);
        QCOMPARE(d.switchChannelId, 5);
        QCOMPARE(d.intChannelNumber, 1);
        QCOMPARE(d.switchChannelNumber, 7);
        QCOMPARE(d.name, c.name);
        QCOMPARE(d.switchName, c.switchName);
        QCOMPARE(d.averagePeriod, 10);
        QCOMPARE(d.errorValue, -1.0);
        QCOMPARE(d.units, c.units);
        QCOMPARE(d.serialNum, c.serialNum);
        QVERIFY(d.adjustableBounds);
        // What belongs to the acquisition keeps its default.
        QCOMPARE(d.status, 0);
        QVERIFY(d.valid);
        QCOMPARE(d.value, 0.0);
        QCOMPARE(d.wavelength, 0.0);
        QCOMPARE(d.power, 0.0);
        QCOMPARE(d.alertThreshold, 0.0);
        QVERIFY(!d.peakWavelength.isValid());

        ConfigSensor second;
        second.sensorId = 18;
        // The result keeps the input order: 17 first, then 18.
        const SensorDefVector defs = sensorDefsFromConfig({c, second});
        QCOMPARE(defs.size(), 2);
        QCOMPARE(defs.at(0).sensorId, 17);
        QCOMPARE(defs.at(1).sensorId, 18);
    }

    // watch observes channel 1's container without owning it, so the test can tell when its last
    // owner lets it go.
    void channelsVectorSharesPoints()
    {
        QWeakPointer<QCPGraphDataContainer> watch;
        ChannelsVector copy;
        {
            ChannelsVector source(2);
            for (ChannelSensors &channel : source) {
                channel.points = QSharedPointer<QCPGraphDataContainer>::create();
                // 20001 points, with keys running from 1500.0 in steps of 0.005.
                for (int i = 0; i < 20001; ++i)
                    channel.points->add(QCPGraphData(1500.0 + i * 0.005, -40.0));
            }
            watch = source.at(1).points;

            // Copying a single channel shares its points container; the two pointers are equal.
            ChannelSensors single = source.at(0);
            QCOMPARE(single.points.data(), source.at(0).points.data());

            copy = source;
            copy.detach(); // a real element-wise copy, as a receiver that writes would make
            // Even after an element-wise copy, each element's points pointer still refers to the
            // source's container: the points themselves are not copied.
            QCOMPARE(copy.at(0).points.data(), source.at(0).points.data());
            QCOMPARE(copy.at(1).points.data(), source.at(1).points.data());
        }
        // The source is gone; the copy still holds intact points.
        QVERIFY(!watch.isNull());
        // The container is intact after the source is gone: the last key is 1500 + 20000 × 0.005 =
        // 1600.0.
        QCOMPARE(copy.at(1).points->size(), 20001);
        QCOMPARE(copy.at(1).points->at(20000)->key, 1500.0 + 20000 * 0.005);
        copy.clear();
        // Clearing the copy drops the last strong references, so the container is freed.
        QVERIFY(watch.isNull());
    }

    void registeredNames_data()
    {
        // Each row pairs the name used by signature-string connections with the id the compiler
        // assigns to the type.
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("typeId");
        QTest::newRow("SensorDefVector")
                << QByteArray("SensorDefVector") << qMetaTypeId<SensorDefVector>();
        QTest::newRow("ChannelsVector")
                << QByteArray("ChannelsVector") << qMetaTypeId<ChannelsVector>();
        QTest::newRow("QVector<int>") << QByteArray("QVector<int>") << qMetaTypeId<QVector<int>>();
        QTest::newRow("QVector<SensorSuperviser>") << QByteArray("QVector<SensorSuperviser>")
                                                   << qMetaTypeId<QVector<SensorSuperviser>>();
        QTest::newRow("VarsRepresentation")
                << QByteArray("VarsRepresentation") << qMetaTypeId<VarsRepresentation>();
        QTest::newRow("QModbusDevice::State")
                << QByteArray("QModbusDevice::State") << qMetaTypeId<QModbusDevice::State>();
        QTest::newRow("SearchParamsVector")
                << QByteArray("SearchParamsVector") << qMetaTypeId<SearchParamsVector>();
        QTest::newRow("MODULE_STATUS")
                << QByteArray("MODULE_STATUS") << qMetaTypeId<MODULE_STATUS>();
    }

    void registeredNames()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, typeId);
        // A name that was never registered would give an unknown id here, and the comparison would
        // fail.
        QCOMPARE(QMetaType::type(name.constData()), typeId);
    }

    // Signature-string connections across threads, as the chain and the
    // modules make them, carry the records by their registered names.
    void queuedConnectionsCarryRecords()
    {
        QThread worker;
        Echo echo;
        echo.moveToThread(&worker);
        worker.start();
        Source source;
        // connect returns false when the normalised signatures do not match, so QVERIFY also
        // catches a misspelled type name.
        QVERIFY(connect(&source, SIGNAL(valuesReady(SensorDefVector)), &echo,
                        SLOT(takeValues(SensorDefVector)), Qt::QueuedConnection));
        QVERIFY(connect(&source, SIGNAL(tracesReady(ChannelsVector)), &echo,
                        SLOT(takeTraces(ChannelsVector)), Qt::QueuedConnection));
        QVERIFY(connect(&source, SIGNAL(statusReady(MODULE_STATUS)), &echo,
                        SLOT(takeStatus(MODULE_STATUS)), Qt::QueuedConnection));
        QSignalSpy valuesSpy(&echo, &Echo::valuesTaken);
        QSignalSpy tracesSpy(&echo, &Echo::tracesTaken);
        QSignalSpy statusSpy(&echo, &Echo::statusTaken);

        SensorDef def;
        def.sensorId = 42;
        def.name = QStringLiteral("T1");
        def.peakPower = -12.5;
        ChannelSensors channel;
        channel.intChannelId = 9;
        channel.points = QSharedPointer<QCPGraphDataContainer>::create();
        channel.points->add(QCPGraphData(1550.0, -30.0));

        // Queued emission copies each argument into an event for the worker thread.
        emit source.valuesReady({def});
        emit source.tracesReady({channel});
        emit source.statusReady(MODULE_WORKING);

        // Delivery happens later, from the worker's event loop, hence the waits.
        QTRY_COMPARE(valuesSpy.count(), 1);
        QTRY_COMPARE(tracesSpy.count(), 1);
        QTRY_COMPARE(statusSpy.count(), 1);
        const auto values = valuesSpy.at(0).at(0).value<SensorDefVector>();
        QCOMPARE(values.size(), 1);
        QCOMPARE(values.at(0).sensorId, 42);
        QCOMPARE(values.at(0).name, QStringLiteral("T1"));
        QCOMPARE(values.at(0).peakPower.toDouble(), -12.5);
        const auto traces = tracesSpy.at(0).at(0).value<ChannelsVector>();
        QCOMPARE(traces.at(0).intChannelId, 9);
        // The copy delivered across threads still shares the sender's points container.
        QCOMPARE(traces.at(0).points.data(), channel.points.data());
        QCOMPARE(statusSpy.at(0).at(0).value<MODULE_STATUS>(), MODULE_WORKING);

        // The worker's event loop is stopped and joined before the local objects are destroyed.
        worker.quit();
        worker.wait();
    }

    void recordDefaults()
    {
        // The defaults of the search and supervision records; any change to one of them makes its
        // comparison fail.
        const RSearchParamsPeak window;
        QCOMPARE(window.bottom, -1.0);
        QCOMPARE(window.top, -1.0);
        QCOMPARE(window.wl_window, 4.0);
        QCOMPARE(window.alertthreshold, -1000.0);
        QCOMPARE(window.finderAlgId, 3);
        const SearchParams params;
        QCOMPARE(params.mantissa, 0.5);
        QCOMPARE(params.exponent, 8);
        QCOMPARE(params.sigma, 1.1);
        const SensorSuperviser sensorSuperviser;
        QCOMPARE(sensorSuperviser.dataKind, 1);
        QCOMPARE(sensorSuperviser.table, 4);
        QVERIFY(!sensorSuperviser.valid);
        const ModbusSuperviser flagAddress;
        QCOMPARE(flagAddress.table, 2);
        QCOMPARE(flagAddress.data_offset, -1);
        const VarsRepresentation repr;
        QCOMPARE(repr.timeRepresentation, 1);
        QVERIFY(repr.forwardByteOrder);
        QVERIFY(repr.forwardWordOrder);
    }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
