/*
 * Tests SpectrumInverter, which takes a vector of channel spectra, negates the values of the
 * channels its search parameters flag for inversion, and emits the vector through
 * getInvertedRawSensors. Helpers build a three-point spectrum and the two kinds of parameter
 * entries. Direct entries are keyed by internal channel id; switch entries are keyed by switch and
 * position. The data-driven case puts an unflagged channel 1 in front of the channel under test,
 * so each row also checks that other channels pass unchanged. Further cases cover an empty input
 * and the change made in place on a shared point container.
 */
#include "acquisition/spectruminverter.h"

#include <QSignalSpy>
#include <QtTest>

#include <qcustomplot.h>

#include <cmath>

namespace {

// The three points hold a zero, a negative and a positive value, so every sign change is visible,
// including zero turning into -0. useSwitch is set only for a positive switchId, so the default -1
// gives a direct channel.
ChannelSensors spectrum(int intChannelId, int switchId = -1, int switchChannelId = -1)
{
    ChannelSensors channel;
    channel.intChannelId = intChannelId;
    channel.switchId = switchId;
    channel.switchChannelId = switchChannelId;
    channel.useSwitch = switchId > 0;
    channel.points = QSharedPointer<QCPGraphDataContainer>::create();
    channel.points->add(QCPGraphData(1500.0, 0.0));
    channel.points->add(QCPGraphData(1500.005, -42.5));
    channel.points->add(QCPGraphData(1500.010, 7.25));
    return channel;
}

SearchParams direct(int intChannelId, bool invert)
{
    SearchParams params;
    params.intChannelId = intChannelId;
    params.invertion = invert;
    return params;
}

// intChannelId defaults to -1. One row passes a real channel here to show that a switch entry
// still does not match a direct channel with that id.
SearchParams position(int switchId, int switchChannelId, bool invert, int intChannelId = -1)
{
    SearchParams params;
    params.useSwitch = true;
    params.switchId = switchId;
    params.switchChannelId = switchChannelId;
    params.intChannelId = intChannelId;
    params.invertion = invert;
    return params;
}

} // namespace

class tst_SpectrumInverter : public QObject
{
    Q_OBJECT

private slots:
    // QSignalSpy can only store the ChannelsVector argument of the signal once its metatype is
    // registered.
    void initTestCase() { qRegisterMetaType<ChannelsVector>("ChannelsVector"); }
    void matching_data();
    void matching();
    void emptyVector();
    void invertsInPlaceOnSharedPoints();
};

void tst_SpectrumInverter::matching_data()
{
    QTest::addColumn<QVector<SearchParams>>("params");
    QTest::addColumn<ChannelSensors>("channel");
    QTest::addColumn<bool>("inverted");

    QTest::newRow("direct channel with the flag")
            << QVector<SearchParams>{direct(3, true)} << spectrum(3) << true;
    QTest::newRow("direct channel without the flag")
            << QVector<SearchParams>{direct(3, false)} << spectrum(3) << false;
    QTest::newRow("no entry passes unchanged")
            << QVector<SearchParams>{direct(4, true)} << spectrum(3) << false;
    QTest::newRow("position entry on the same channel does not match a direct one")
            << QVector<SearchParams>{position(9, 1, true, 3)} << spectrum(3) << false;
    QTest::newRow("switch position by switch and position")
            << QVector<SearchParams>{position(9, 2, false), position(9, 1, true)}
            << spectrum(3, 9, 1) << true;
    QTest::newRow("direct entry does not match a position")
            << QVector<SearchParams>{direct(3, true)} << spectrum(3, 9, 1) << false;
    // Both entries name channel 3. The result stays uninverted, so the first matching entry wins
    // even when a later one sets the flag.
    QTest::newRow("first entry decides")
            << QVector<SearchParams>{direct(3, false), direct(3, true)} << spectrum(3) << false;
}

void tst_SpectrumInverter::matching()
{
    QFETCH(QVector<SearchParams>, params);
    QFETCH(ChannelSensors, channel);
    QFETCH(bool, inverted);

    SpectrumInverter inverter(params);
    QSignalSpy out(&inverter, &SpectrumInverter::getInvertedRawSensors);
    // Channel 1 has no entry in any row, so index 0 of the result checks an untouched channel and
    // index 1 the channel under test.
    inverter.setRawSensors({spectrum(1), channel});
    QCOMPARE(out.count(), 1);
    const auto result = out.at(0).at(0).value<ChannelsVector>();
    QCOMPARE(result.size(), 2);
    QCOMPARE(result.at(0).points->at(1)->value, -42.5); // channel 1 has no entry
    const auto &points = *result.at(1).points;
    const double sign = inverted ? -1.0 : 1.0;
    QCOMPARE(points.at(0)->key, 1500.0);
    QCOMPARE(points.at(1)->key, 1500.005);
    QCOMPARE(points.at(1)->value, sign * -42.5);
    QCOMPARE(points.at(2)->value, sign * 7.25);
    // -0.0 compares equal to 0.0, so signbit is the only way to see that the point with value zero
    // was negated.
    QCOMPARE(std::signbit(points.at(0)->value), inverted); // 0 becomes -0
}

void tst_SpectrumInverter::emptyVector()
{
    SpectrumInverter inverter({direct(1, true)});
    QSignalSpy out(&inverter, &SpectrumInverter::getInvertedRawSensors);
    inverter.setRawSensors({});
    QCOMPARE(out.count(), 1);
    QVERIFY(out.at(0).at(0).value<ChannelsVector>().isEmpty());
}

void tst_SpectrumInverter::invertsInPlaceOnSharedPoints()
{
    SpectrumInverter inverter({direct(1, true)});
    // held is const, but its points pointer is shared with the inverter, so the negation made in
    // place shows through it.
    const ChannelsVector held{spectrum(1)};
    inverter.setRawSensors(held);
    // Every holder of the container sees the change; twice gives it back.
    QCOMPARE(held.at(0).points->at(2)->value, -7.25);
    inverter.setRawSensors(held);
    QCOMPARE(held.at(0).points->at(2)->value, 7.25);
    QCOMPARE(inverter.getSearchParamsVector().size(), 1);
}

QTEST_GUILESS_MAIN(tst_SpectrumInverter)
#include "tst_spectruminverter.moc"
