/*
 * Tests the sensor processing stages: peak matching and bounds refit in SensorsValidator,
 * averaging in MeasurementWrapper, and all three stages chained with PhysicalValuesCalculator over
 * a fixture database. Each stage reports by signal, so every test captures the emitted vectors
 * with QSignalSpy and checks them field by field, mostly against data-driven rows. Statuses seen
 * in the rows are 0 for a match, 1 for no peak, 3 for an ambiguous window and 4 for E4 in the
 * acquisition where T3 is missing. initTestCase registers the metatypes before any test runs.
 */
#include "app/metatypes.h"
#include "config/dbconfigprovider.h"
#include "configfixture.h"
#include "formula/measurementwrapper.h"
#include "formula/physicalvaluescalculator.h"
#include "formula/sensorsvalidator.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>

// QFETCH and QTest::addColumn need these types declared as metatypes.
Q_DECLARE_METATYPE(ConfigSensor)
using Windows = QVector<QPair<double, double>>; // (bottom, top) per sensor
Q_DECLARE_METATYPE(Windows)
using Wavelengths = QVector<QVector<double>>; // per refit, per sensor
Q_DECLARE_METATYPE(Wavelengths)

namespace {

// Every configured sensor gets this error value, and rows compare against it exactly: a sensor
// without a result has it as wavelength, power and value.
constexpr double errorValue = -9999.25;

// A sensor window [bottom, top] on an internal channel, named "S<id>". Other fields keep their
// defaults: no switch, bounds not adjustable.
ConfigSensor configured(int id, int intChannelId, double bottom, double top)
{
    ConfigSensor c;
    c.sensorId = id;
    c.intChannelId = intChannelId;
    c.bottom = bottom;
    c.top = top;
    c.name = QStringLiteral("S%1").arg(id);
    c.errorValue = errorValue;
    return c;
}

// A peak as a peak-reporting reader delivers it.
SensorDef peak(int intChannelId, double wavelength, double power = -20.0)
{
    SensorDef p;
    p.intChannelId = intChannelId;
    p.wavelength = wavelength;
    p.power = power;
    return p;
}

// Runs one validation and returns the vector that sensorsValidated carried. If the signal fired
// zero times or more than once, it returns an empty vector, so a caller's size check fails.
SensorDefVector validated(SensorsValidator &validator, const SensorDefVector &peaks)
{
    QSignalSpy spy(&validator, &SensorsValidator::sensorsValidated);
    validator.validate(peaks);
    return spy.size() == 1 ? spy.at(0).at(0).value<SensorDefVector>() : SensorDefVector();
}

// Relative tolerance scaled by 1 + |b|. Near 1550 that is 1e-6 × 1551 ≈ 0.00155. NaN matches only
// NaN, because any comparison with NaN is false.
bool near(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || std::fabs(a - b) <= 1e-6 * (1.0 + std::fabs(b));
}

} // namespace

// QtTest runs each slot with a _data companion once per row that the companion adds.
class TestProcessingStages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void matching_data();
    void matching();
    void refit_data();
    void refit();
    void averaging_data();
    void averaging();
    void mismatchedVectorsAreDropped();
    void recordedSequenceThroughTheChain();
};

void TestProcessingStages::initTestCase()
{
    registerMetaTypes();
}

// Each row lists one status and one wavelength per configured sensor, in configuration order.
// Window bounds are inclusive. Once a peak is matched it is used up and cannot serve a later
// sensor.
void TestProcessingStages::matching_data()
{
    QTest::addColumn<ConfigurationSensors>("config");
    QTest::addColumn<SensorDefVector>("peaks");
    QTest::addColumn<QVector<int>>("statuses");
    QTest::addColumn<QVector<double>>("wavelengths");

    const ConfigurationSensors one{configured(1, 10, 1549.0, 1551.0)};
    const ConfigurationSensors overlapping{configured(1, 10, 1549.0, 1551.0),
                                           configured(2, 10, 1550.0, 1552.0)};
    // A peak flagged invalid is ignored even though it lies inside the window.
    SensorDef invalid = peak(10, 1550.2);
    invalid.valid = false;
    // The same wavelength as a direct peak, but it arrived through switch 5, position 7, so it
    // only matches a sensor configured behind that switch.
    SensorDef switched = peak(10, 1550.2);
    switched.useSwitch = true;
    switched.switchId = 5;
    switched.switchChannelId = 7;
    // Channel -1 with a switch position: this sensor matches by switch, not by internal channel.
    ConfigSensor behindSwitch = configured(1, -1, 1549.0, 1551.0);
    behindSwitch.useSwitch = true;
    behindSwitch.switchId = 5;
    behindSwitch.switchChannelId = 7;
    const double nan = std::numeric_limits<double>::quiet_NaN();

    // The channel-11 peak and the 1540.0 peak fall outside sensor 1's match, which leaves exactly
    // one candidate.
    QTest::newRow("one peak in the window")
            << one << SensorDefVector{peak(11, 1550.0), peak(10, 1550.2), peak(10, 1540.0)}
            << QVector<int>{0} << QVector<double>{1550.2};
    QTest::newRow("peak on the bottom bound") << one << SensorDefVector{peak(10, 1549.0)}
                                              << QVector<int>{0} << QVector<double>{1549.0};
    QTest::newRow("peak on the top bound") << one << SensorDefVector{peak(10, 1551.0)}
                                           << QVector<int>{0} << QVector<double>{1551.0};
    QTest::newRow("peak on another channel") << one << SensorDefVector{peak(11, 1550.2)}
                                             << QVector<int>{1} << QVector<double>{errorValue};
    QTest::newRow("peak through a switch, sensor direct")
            << one << SensorDefVector{switched} << QVector<int>{1} << QVector<double>{errorValue};
    // The direct channel-10 peak is not counted for the switched sensor; with two candidates the
    // status would be 3, not 0.
    QTest::newRow("switched sensor, its switch position")
            << ConfigurationSensors{behindSwitch} << SensorDefVector{peak(10, 1550.2), switched}
            << QVector<int>{0} << QVector<double>{1550.2};
    QTest::newRow("invalid peak") << one << SensorDefVector{invalid} << QVector<int>{1}
                                  << QVector<double>{errorValue};
    QTest::newRow("NaN wavelength") << one << SensorDefVector{peak(10, nan)} << QVector<int>{1}
                                    << QVector<double>{errorValue};
    // Sensor 1's window [1549, 1551] holds both 1550.2 and 1550.4, so it gets status 3. Both peaks
    // are consumed, so sensor 2 finds none and gets status 1.
    QTest::newRow("two peaks: ambiguous, both used up")
            << overlapping << SensorDefVector{peak(10, 1550.2), peak(10, 1550.4)}
            << QVector<int>{3, 1} << QVector<double>{errorValue, errorValue};
    QTest::newRow("one peak in an overlap: the first sensor takes it")
            << overlapping << SensorDefVector{peak(10, 1550.5)} << QVector<int>{0, 1}
            << QVector<double>{1550.5, errorValue};
    // The output follows configuration order, not peak order: 1549.5 goes to sensor 1 and 1551.5
    // to sensor 2.
    QTest::newRow("each its own peak")
            << overlapping << SensorDefVector{peak(10, 1551.5), peak(10, 1549.5)}
            << QVector<int>{0, 0} << QVector<double>{1549.5, 1551.5};
    QTest::newRow("no peaks") << overlapping << SensorDefVector{} << QVector<int>{1, 1}
                              << QVector<double>{errorValue, errorValue};
}

// The validator matches peaks only. value stays at errorValue, and power is copied from the
// matched peak (peak's default -20) or set to errorValue.
void TestProcessingStages::matching()
{
    QFETCH(ConfigurationSensors, config);
    QFETCH(SensorDefVector, peaks);
    QFETCH(QVector<int>, statuses);
    QFETCH(QVector<double>, wavelengths);

    SensorsValidator validator(config);
    // Taken before validation, so the check below proves measureTime is stamped during this call.
    const QDateTime before = QDateTime::currentDateTime();
    const SensorDefVector out = validated(validator, peaks);
    QCOMPARE(out.size(), config.size());
    for (int i = 0; i < out.size(); ++i) {
        const SensorDef &s = out.at(i);
        QCOMPARE(s.sensorId, config.at(i).sensorId);
        QCOMPARE(s.status, statuses.at(i));
        QCOMPARE(s.valid, statuses.at(i) == 0);
        QCOMPARE(s.wavelength, wavelengths.at(i));
        QCOMPARE(s.power, statuses.at(i) == 0 ? -20.0 : errorValue);
        QCOMPARE(s.value, errorValue);
        QVERIFY(s.measureTime >= before && s.measureTime <= QDateTime::currentDateTime());
    }
}

// Each row feeds one or more wavelength sets to updateSensorsBounds, then reads the windows back.
// Adjustable windows are re-centred on the found wavelength and keep their width. In the first
// row, 1550.5 turns [1549, 1551] into [1549.5, 1551.5].
void TestProcessingStages::refit_data()
{
    QTest::addColumn<ConfigurationSensors>("config");
    QTest::addColumn<Wavelengths>("found");
    QTest::addColumn<Windows>("expected");
    QTest::addColumn<bool>("denied");

    auto adjustable = [](ConfigSensor c) {
        c.adjustableBounds = true;
        return c;
    };
    const ConfigurationSensors apart{adjustable(configured(1, 10, 1549.0, 1551.0)),
                                     adjustable(configured(2, 10, 1552.0, 1554.0))};
    QTest::newRow("centred; touching bounds meet halfway")
            << apart << Wavelengths{{1550.5, 1552.5}} << Windows{{1549.5, 1551.5}, {1551.5, 1553.5}}
            << false;
    // First refit: centring gives [1549, 1551] and [1550, 1552], which overlap, so both are cut at
    // 1550.5 to widths of 1.5. Second refit: centring gives [1549.25, 1550.75] and [1550.25,
    // 1551.75], cut again at 1550.5.
    QTest::newRow("overlap shrinks both, and they stay smaller")
            << ConfigurationSensors{adjustable(configured(1, 10, 1549.0, 1551.0)),
                                    adjustable(configured(2, 10, 1551.5, 1553.5))}
            << Wavelengths{{1550.0, 1551.0}, {1550.0, 1551.0}}
            << Windows{{1549.25, 1550.5}, {1550.5, 1551.75}} << false;
    // Centring would place sensor 1 at [1552.5, 1554.5], above sensor 2 at [1551.5, 1553.5]. The
    // refit is refused, one message is logged and both windows keep their bounds.
    QTest::newRow("a window moved past its neighbour is denied")
            << apart << Wavelengths{{1553.5, 1552.5}} << Windows{{1549.0, 1551.0}, {1552.0, 1554.0}}
            << true;
    QTest::newRow("configured out of order is always denied")
            << ConfigurationSensors{adjustable(configured(1, 10, 1552.0, 1554.0)),
                                    configured(2, 10, 1549.0, 1551.0)}
            << Wavelengths{{1553.0, 1550.0}} << Windows{{1552.0, 1554.0}, {1549.0, 1551.0}} << true;
    // Sensors 1 and 3 share channel 10 in descending order, but the channel-11 sensor between them
    // splits the run, so each window just moves by +0.25.
    QTest::newRow("runs of one channel split by another are not compared")
            << ConfigurationSensors{adjustable(configured(1, 10, 1552.0, 1554.0)),
                                    adjustable(configured(2, 11, 1549.0, 1551.0)),
                                    adjustable(configured(3, 10, 1540.0, 1542.0))}
            << Wavelengths{{1553.25, 1550.25, 1541.25}}
            << Windows{{1552.25, 1554.25}, {1549.25, 1551.25}, {1540.25, 1542.25}} << false;
    // Sensor 2 is not adjustable and sensor 3 was not found (status 1), so only sensor 1 moves, to
    // a window centred on 1549.5.
    QTest::newRow("only adjustable, found sensors move")
            << ConfigurationSensors{adjustable(configured(1, 10, 1549.0, 1551.0)),
                                    configured(2, 10, 1552.0, 1554.0),
                                    adjustable(configured(3, 10, 1556.0, 1558.0))}
            << Wavelengths{{1549.5, 1553.5, errorValue}}
            << Windows{{1548.5, 1550.5}, {1552.0, 1554.0}, {1556.0, 1558.0}} << false;
    QTest::newRow("no adjustable sensors")
            << ConfigurationSensors{configured(1, 10, 1549.0, 1551.0)} << Wavelengths{{1550.5}}
            << Windows{{1549.0, 1551.0}} << false;
}

// Each found set is written into a full vector built from the configuration and handed to
// updateSensorsBounds. A validation with no peaks then reports the current window of every sensor.
void TestProcessingStages::refit()
{
    QFETCH(ConfigurationSensors, config);
    QFETCH(Wavelengths, found);
    QFETCH(Windows, expected);
    QFETCH(bool, denied);

    SensorsValidator validator(config);
    QSignalSpy messages(&validator, &SensorsValidator::logMessage);
    for (const QVector<double> &wavelengths : found) {
        SensorDefVector calculated = sensorDefsFromConfig(config);
        for (int i = 0; i < calculated.size(); ++i) {
            calculated[i].wavelength = wavelengths.at(i);
            // Status 1 marks a sensor as not found, so its window must not move.
            calculated[i].status = wavelengths.at(i) == errorValue ? 1 : 0;
        }
        validator.updateSensorsBounds(calculated);
    }
    const SensorDefVector windows = validated(validator, {});
    for (int i = 0; i < windows.size(); ++i) {
        QCOMPARE(windows.at(i).bottom, expected.at(i).first);
        QCOMPARE(windows.at(i).top, expected.at(i).second);
    }
    // Denied rows feed a single set, so exactly one log message is expected; all other rows expect
    // none.
    QCOMPARE(messages.size(), denied ? 1 : 0);
    if (denied) {
        QCOMPARE(messages.at(0).at(0).toString(),
                 QStringLiteral("Bounds refit error: unsolvable intersection. Refit has been "
                                "denied"));
    }
}

// Exact mode averages the last period samples. In "exact", sample 4 gives (2+3+4)/3 = 3. Running
// mode uses the plain mean until the period fills, then m += (x − m)/period; in "running", sample
// 4 gives 2 + (4−2)/3 = 8/3. An error value, or a non-zero status, restarts the average: exact
// mode yields NaN at that sample and running mode yields errorValue.
void TestProcessingStages::averaging_data()
{
    QTest::addColumn<int>("period");
    QTest::addColumn<bool>("precise");
    QTest::addColumn<QVector<double>>("values");
    QTest::addColumn<QVector<int>>("statuses");
    QTest::addColumn<QVector<double>>("expected");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QVector<int> ok{0, 0, 0, 0};
    QTest::newRow("exact") << 3 << true << QVector<double>{1, 2, 3, 4} << ok
                           << QVector<double>{1, 1.5, 2, 3};
    QTest::newRow("running") << 3 << false << QVector<double>{1, 2, 3, 4} << ok
                             << QVector<double>{1, 1.5, 2, 8.0 / 3.0};
    QTest::newRow("exact, period 1")
            << 1 << true << QVector<double>{1, 7, 3, 4} << ok << QVector<double>{1, 7, 3, 4};
    QTest::newRow("running, period 1")
            << 1 << false << QVector<double>{1, 7, 3, 4} << ok << QVector<double>{1, 7, 3, 4};
    QTest::newRow("exact, period 0 counts as 1")
            << 0 << true << QVector<double>{1, 7, 3, 4} << ok << QVector<double>{1, 7, 3, 4};
    QTest::newRow("running, period -2 counts as 1")
            << -2 << false << QVector<double>{1, 7, 3, 4} << ok << QVector<double>{1, 7, 3, 4};
    QTest::newRow("exact, error value restarts")
            << 3 << true << QVector<double>{1, 2, errorValue, 5} << ok
            << QVector<double>{1, 1.5, nan, 5};
    QTest::newRow("running, error value restarts")
            << 3 << false << QVector<double>{1, 2, errorValue, 5} << ok
            << QVector<double>{1, 1.5, errorValue, 5};
    QTest::newRow("exact, a status counts as an error")
            << 3 << true << QVector<double>{1, 2, 3, 5} << QVector<int>{0, 0, 4, 0}
            << QVector<double>{1, 1.5, nan, 5};
    QTest::newRow("running, a status counts as an error")
            << 3 << false << QVector<double>{1, 2, 3, 5} << QVector<int>{0, 0, 1, 0}
            << QVector<double>{1, 1.5, errorValue, 5};
    // With period 2, NaN poisons (1, NaN) and (NaN, 3); it has left the window by (3, 4), which
    // gives 3.5.
    QTest::newRow("exact, NaN leaves the window") << 2 << true << QVector<double>{1, nan, 3, 4}
                                                  << ok << QVector<double>{1, nan, nan, 3.5};
    // A running mean that absorbed NaN stays NaN. Only an error would restart it.
    QTest::newRow("running, NaN stays until an error")
            << 2 << false << QVector<double>{1, nan, 3, 4} << ok
            << QVector<double>{1, nan, nan, nan};
}

void TestProcessingStages::averaging()
{
    QFETCH(int, period);
    QFETCH(bool, precise);
    QFETCH(QVector<double>, values);
    QFETCH(QVector<int>, statuses);
    QFETCH(QVector<double>, expected);

    ConfigSensor config = configured(1, 10, 1549.0, 1551.0);
    config.averagePeriod = period;
    config.preciseAverage = precise;
    // A second sensor, period 1, passes its values through: sensors do not mix.
    ConfigSensor other = configured(2, 10, 1552.0, 1554.0);
    // One sample at a time, and each addSensors call must emit valuesAveraged exactly once.
    MeasurementWrapper wrapper({config, other});
    QSignalSpy averaged(&wrapper, &MeasurementWrapper::valuesAveraged);
    for (int i = 0; i < values.size(); ++i) {
        SensorDefVector in = sensorDefsFromConfig({config, other});
        in[0].value = values.at(i);
        in[0].status = statuses.at(i);
        // The wavelength must pass through the averaging unchanged; the check follows below.
        in[0].wavelength = 1550.0;
        in[1].value = 100.0 * i;
        wrapper.addSensors(in);
        QCOMPARE(averaged.size(), i + 1);
        const SensorDefVector out = averaged.at(i).at(0).value<SensorDefVector>();
        QVERIFY2(near(out.at(0).value, expected.at(i)),
                 qPrintable(QStringLiteral("sample %1: %2").arg(i).arg(out.at(0).value)));
        QCOMPARE(out.at(0).wavelength, 1550.0);
        QCOMPARE(out.at(1).value, 100.0 * i);
    }
}

// Vectors whose length or sensor order differ from the configuration emit nothing and add nothing
// to the averages. Here only the first and last samples count, giving (1+3)/2 = 2 and (10+20)/2 =
// 15. An empty configuration still emits one empty vector per call.
void TestProcessingStages::mismatchedVectorsAreDropped()
{
    ConfigSensor a = configured(1, 10, 1549.0, 1551.0);
    ConfigSensor b = configured(2, 10, 1552.0, 1554.0);
    a.averagePeriod = b.averagePeriod = 3;
    MeasurementWrapper wrapper({a, b});
    QSignalSpy averaged(&wrapper, &MeasurementWrapper::valuesAveraged);

    SensorDefVector in = sensorDefsFromConfig({a, b});
    in[0].value = 1.0;
    in[1].value = 10.0;
    wrapper.addSensors(in);
    SensorDefVector swapped{in.at(1), in.at(0)};
    swapped[0].value = swapped[1].value = 1000.0;
    wrapper.addSensors(swapped);
    wrapper.addSensors({in.at(0)});
    QCOMPARE(averaged.size(), 1);

    in[0].value = 3.0;
    in[1].value = 20.0;
    wrapper.addSensors(in);
    QCOMPARE(averaged.size(), 2);
    const SensorDefVector out = averaged.at(1).at(0).value<SensorDefVector>();
    QCOMPARE(out.at(0).value, 2.0);
    QCOMPARE(out.at(1).value, 15.0);

    MeasurementWrapper empty({});
    QSignalSpy emptyAveraged(&empty, &MeasurementWrapper::valuesAveraged);
    empty.addSensors({});
    QCOMPARE(emptyAveraged.size(), 1);
    QVERIFY(emptyAveraged.at(0).at(0).value<SensorDefVector>().isEmpty());
}

// A version made by the fixture: temperature sensors T1 and T3 and strain
// sensors E2 and E4, each strain sensor reading the temperature sensor
// before it (T = 100 (WL - WL0), E = 1200 (WL - WL0) - T, WL0 = bottom +
// 0.75). Temperatures are averaged exactly over 2 samples, strains as a
// running mean over 2. Peaks are fed as a peak-reporting reader sends them,
// through the stages wired as the processing chain wires them.
void TestProcessingStages::recordedSequenceThroughTheChain()
{
    // E2 turns T1's raw value into a strain: acquisition 0 gives T1 = 100 × 0.01 = 1 and E2 = 1200
    // × 0.01 − 1 = 11. In acquisition 1, T1 = 3 and E2 = 24 − 3 = 21. The emitted T1 is the exact
    // mean (1+3)/2 = 2, and E2 is the running mean (11+21)/2 = 16.
    ConfigFixture db(QStringLiteral("chain.sqlite"));
    ConfigFixture::Layout layout;
    layout.channels = 2;
    layout.sensors = 4;
    const int version = db.buildVersion(layout);
    // The column name is spelled as the fixture's schema spells it.
    QVERIFY(db.exec(QStringLiteral("UPDATE sensors SET avarageperiod = 2")));
    // Strain sensors get a running mean; temperatures keep the exact mean.
    QVERIFY(db.exec(QStringLiteral("UPDATE sensors SET preciseaverage = 0 WHERE name LIKE 'E%'")));
    QVERIFY2(db.error().isEmpty(), qPrintable(db.error()));
    // DbConfigProvider reads through the default connection. That connection is closed only after
    // the scope below has destroyed the provider and the stages.
    QVERIFY(ConfigFixture::openDefaultConnection(QStringLiteral("chain.sqlite")));
    const QVector<int> channels
            = db.intChannelIds(db.scalar("SELECT MAX(iddevice) FROM devices").toInt());

    // The provider's order of sensors is not assumed. position maps the number in a sensor's name
    // (T1 → 1) to its index in the output vectors.
    QVector<int> position(5, -1); // by sensor number 1..4
    ConfigurationSensors config;
    {
        DbConfigProvider provider(version);
        QVERIFY(provider.isValid());
        config = provider.getConfigSensors();
        auto calculator = std::make_unique<PhysicalValuesCalculator>(
                provider.getSensorsDependencies(), provider.getSensorsFormulas(),
                provider.getFormulaStrings(), provider.getSensorsCoefficients(),
                provider.getFormulNames());
        SensorsValidator validator(config);
        MeasurementWrapper wrapper(config);
        // Validation feeds the calculator, and each calculated vector goes both to averaging and
        // to the validator's bounds refit. All the calls run synchronously within validate().
        connect(&validator, &SensorsValidator::sensorsValidated, calculator.get(),
                &PhysicalValuesCalculator::calculate);
        connect(calculator.get(), &PhysicalValuesCalculator::valuesCalculated, &wrapper,
                &MeasurementWrapper::addSensors);
        connect(calculator.get(), &PhysicalValuesCalculator::valuesCalculated, &validator,
                &SensorsValidator::updateSensorsBounds);
        QSignalSpy results(&wrapper, &MeasurementWrapper::valuesAveraged);
        QSignalSpy messages(calculator.get(), &PhysicalValuesCalculator::logMessage);
        QCOMPARE(config.size(), 4);
        // The name's prefix letter is dropped, so "E4" gives 4.
        for (int i = 0; i < config.size(); ++i)
            position[config.at(i).name.mid(1).toInt()] = i;
        QVERIFY(!position.mid(1).contains(-1));

        const int ch0 = channels.at(0), ch1 = channels.at(1);
        // T1, E2 on [1510, 1511.5]; T3, E4 on [1512, 1513.5]; a stray peak.
        const QVector<SensorDefVector> recorded{
                {peak(ch0, 1510.76), peak(ch1, 1510.76), peak(ch0, 1512.77), peak(ch1, 1512.76),
                 peak(ch0, 1520.0)},
                {peak(ch0, 1510.78), peak(ch1, 1510.77), peak(ch1, 1512.77)},
                {peak(ch0, 1510.77), peak(ch1, 1510.76), peak(ch1, 1510.80), peak(ch0, 1512.76),
                 peak(ch1, 1512.78)},
                {peak(ch1, 1512.79), peak(ch0, 1512.78), peak(ch1, 1510.76), peak(ch0, 1510.75)},
        };
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Per acquisition, per sensor number 1..4: status, value.
        const QVector<QVector<int>> statuses{
                {0, 0, 0, 0}, {0, 0, 1, 4}, {0, 3, 0, 0}, {0, 0, 0, 0}};
        const QVector<QVector<double>> values{{1.0, 11.0, 2.0, 10.0},
                                              {2.0, 16.0, nan, errorValue},
                                              {2.5, errorValue, 1.0, 35.0},
                                              {1.0, 12.0, 2.0, 40.0}};
        // Acquisition 2: E2's window holds 1510.76 and 1510.80 on channel 1, so it is ambiguous
        // (status 3). T3 restarts at 1512.76 → 1. E4 restarts at 1200 × 0.03 − 1 = 35. Acquisition
        // 3: T3 averages (1+3)/2 = 2, and E4 = 48 − 3 = 45, which runs to (35+45)/2 = 40. The
        // peaks arrive out of order and still match.
        for (int a = 0; a < recorded.size(); ++a) {
            validator.validate(recorded.at(a));
            QCOMPARE(results.size(), a + 1);
            const SensorDefVector out = results.at(a).at(0).value<SensorDefVector>();
            for (int n = 1; n <= 4; ++n) {
                const SensorDef &s = out.at(position[n]);
                QCOMPARE(s.status, statuses.at(a).at(n - 1));
                QCOMPARE(s.valid, s.status == 0);
                QVERIFY2(near(s.value, values.at(a).at(n - 1)),
                         qPrintable(QStringLiteral("acquisition %1 sensor %2: %3")
                                            .arg(a)
                                            .arg(s.name)
                                            .arg(s.value)));
                // A sensor without a match, or with an ambiguous window, carries the error value
                // as its wavelength too.
                if (s.status == 1 || s.status == 3)
                    QCOMPARE(s.wavelength, errorValue);
            }
        }
        // Errors and missing dependencies must reach the results as statuses, with no calculator
        // log message.
        QVERIFY(messages.isEmpty());
    }
    ConfigFixture::closeDefaultConnection();
}

QTEST_GUILESS_MAIN(TestProcessingStages)
#include "tst_processingstages.moc"
