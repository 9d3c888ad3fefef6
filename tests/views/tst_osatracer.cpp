#include "channelpoints.h"
#include "views/colornames.h"
#include "views/osatracer.h"

#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

Q_DECLARE_METATYPE(QCPRange)

namespace {

// 101 points, 1500..1600 nm, -60..-20: home ranges 1500..1600 and -62..-18.
QVector<double> ramp()
{
    QVector<double> values;
    for (int i = 0; i <= 100; ++i)
        values.append(-60.0 + 0.4 * i);
    return values;
}

bool near(double a, double b)
{
    return std::abs(a - b) < 1e-6;
}

// A shown tracer of fixed size with its ramp curve, laid out.
class TracerFixture
{
public:
    TracerFixture()
    {
        tracer.resize(800, 500);
        tracer.show();
        tracer.add(0, channel, true);
        plot->replot();
    }

    QPoint global(const QPoint &local) const { return plot->mapToGlobal(local); }

    void mouse(QEvent::Type type, const QPoint &at, Qt::MouseButton button,
               Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, at, global(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(plot, &event);
    }

    void wheel(const QPoint &at)
    {
        QWheelEvent event(at, global(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(plot, &event);
    }

    QPoint dataCentre() const { return plot->axisRect()->rect().center(); }

    ChannelSensors channel = channelOf(ramp());
    OSATracer tracer;
    QCustomPlot *plot = tracer.plot;
};

} // namespace

class TestOSATracer : public QObject
{
    Q_OBJECT

private slots:
    void homeRangesCoverShownValues_data()
    {
        QTest::addColumn<QVector<double>>("first");
        QTest::addColumn<QVector<double>>("second");
        QTest::addColumn<bool>("secondShown");
        QTest::addColumn<QCPRange>("values");
        QTest::addColumn<QCPRange>("keys");

        const double nan = qQNaN();
        QTest::newRow("-60..-20 with 5 % margins")
                << QVector<double>{-60, -40, -20} << QVector<double>() << true << QCPRange(-62, -18)
                << QCPRange(1500, 1502);
        QTest::newRow("hidden curve ignored")
                << QVector<double>{-60, -20} << QVector<double>{0, 100, 0, 0, 0, 0} << false
                << QCPRange(-62, -18) << QCPRange(1500, 1501);
        QTest::newRow("second shown curve widens")
                << QVector<double>{-60, -20} << QVector<double>{-30, 20, 0} << true
                << QCPRange(-64, 24) << QCPRange(1500, 1502);
        QTest::newRow("NaN points ignored, key range from first to last value")
                << QVector<double>{nan, -60, nan, -20, nan} << QVector<double>() << true
                << QCPRange(-62, -18) << QCPRange(1501, 1503);
    }

    void homeRangesCoverShownValues()
    {
        QFETCH(QVector<double>, first);
        QFETCH(QVector<double>, second);
        QFETCH(bool, secondShown);
        QFETCH(QCPRange, values);
        QFETCH(QCPRange, keys);

        OSATracer tracer;
        QSignalSpy spy(&tracer, &OSATracer::yMinMaxChanged);
        ChannelsVector channels{channelOf(first)};
        if (!second.isEmpty())
            channels.append(channelOf(second));
        const QVector<QCPGraph *> curves = tracer.add(channels, false);
        if (!secondShown)
            curves.at(1)->setVisible(false);
        tracer.update();

        QCOMPARE(spy.count(), 1);
        QVERIFY(near(spy.at(0).at(0).toDouble(), values.lower));
        QVERIFY(near(spy.at(0).at(1).toDouble(), values.upper));
        QVERIFY(near(tracer.plot->yAxis->range().lower, values.lower));
        QVERIFY(near(tracer.plot->xAxis->range().lower, keys.lower));
        QVERIFY(near(tracer.plot->xAxis->range().upper, keys.upper));
    }

    // Every curve hidden: reported as 0..0, the value axis stays, the key
    // axis goes back to the last home key range; a zoom keeps both axes.
    void hiddenCurvesAndUserZoomKeepAxes()
    {
        TracerFixture f;
        f.tracer.scaleRect(1520, -50, 1530, -40);
        QSignalSpy spy(&f.tracer, &OSATracer::yMinMaxChanged);
        f.tracer.setAllChecked(false);
        QCOMPARE(spy.takeFirst(), QVariantList({0.0, 0.0}));
        QCOMPARE(f.plot->xAxis->range(), QCPRange(1520, 1530));

        f.tracer.resetScalling();
        QCOMPARE(f.plot->xAxis->range(), QCPRange(1500, 1600));
        QCOMPARE(f.plot->yAxis->range(), QCPRange(-50, -40)); // 0..0 is not applied
    }

    void scaleRectKeepsAspect_data()
    {
        QTest::addColumn<bool>("fix");
        QTest::addColumn<QVector<double>>("rect");
        QTest::addColumn<QCPRange>("keys");
        QTest::addColumn<QCPRange>("values");

        QTest::newRow("wide: value end moves") << true << QVector<double>{1540, -50, 1550, -48}
                                               << QCPRange(1540, 1550) << QCPRange(-50, -45.6);
        QTest::newRow("tall: key end moves")
                << true << QVector<double>{1540, -50, 1541, -30} << QCPRange(1540, 1540 + 20 / 0.44)
                << QCPRange(-50, -30);
        QTest::newRow("free, reversed bounds") << false << QVector<double>{1550, -48, 1540, -50}
                                               << QCPRange(1540, 1550) << QCPRange(-50, -48);
    }

    void scaleRectKeepsAspect()
    {
        QFETCH(bool, fix);
        QFETCH(QVector<double>, rect);
        QFETCH(QCPRange, keys);
        QFETCH(QCPRange, values);

        TracerFixture f;
        f.tracer.setFixAspectRatio(fix);
        f.tracer.scaleRect(rect[0], rect[1], rect[2], rect[3]);
        QVERIFY(f.tracer.isUserScaled());
        const QCPRange x = f.plot->xAxis->range();
        const QCPRange y = f.plot->yAxis->range();
        QVERIFY2(near(x.lower, keys.lower) && near(x.upper, keys.upper),
                 qPrintable(QString("%1..%2").arg(x.lower).arg(x.upper)));
        QVERIFY2(near(y.lower, values.lower) && near(y.upper, values.upper),
                 qPrintable(QString("%1..%2").arg(y.lower).arg(y.upper)));
    }

    void wheelMarksUserZoomOnlyOverData_data()
    {
        QTest::addColumn<bool>("rectMode");
        QTest::addColumn<bool>("overData");
        QTest::addColumn<bool>("userScaled");

        QTest::newRow("over the data area") << false << true << true;
        QTest::newRow("over the tick labels") << false << false << false;
        QTest::newRow("rectangle mode") << true << true << false;
    }

    void wheelMarksUserZoomOnlyOverData()
    {
        QFETCH(bool, rectMode);
        QFETCH(bool, overData);
        QFETCH(bool, userScaled);

        TracerFixture f;
        f.tracer.setMouseToRectScale(rectMode);
        const QRect data = f.plot->axisRect()->rect();
        f.wheel(overData ? data.center() : QPoint(data.left() - 10, data.center().y()));
        QCOMPARE(f.tracer.isUserScaled(), userScaled);

        // Incoming data no longer move a zoomed view.
        const QCPRange keys = f.plot->xAxis->range();
        f.tracer.add(0, channelOf({-10, -5}, -1, 1400), true);
        QCOMPARE(f.plot->xAxis->range() == keys, userScaled);
    }

    // The zoom of a release goes to the rectangle between press and
    // release, however small; the rectangle never outlives the release.
    void rectangleGesture_data()
    {
        QTest::addColumn<QPoint>("travel");
        QTest::addColumn<bool>("zooms");

        QTest::newRow("drag past the threshold") << QPoint(120, 80) << true;
        QTest::newRow("5 px drag") << QPoint(3, 2) << true;
        QTest::newRow("click") << QPoint(0, 0) << false;
    }

    void rectangleGesture()
    {
        QFETCH(QPoint, travel);
        QFETCH(bool, zooms);

        TracerFixture f;
        f.tracer.setMouseToRectScale(true);
        const int items = f.plot->itemCount();
        const QCPRange keys = f.plot->xAxis->range();
        const QPoint from = f.dataCentre() - QPoint(50, 40);
        const QPoint to = from + travel;
        const QCPRange rectKeys(f.plot->xAxis->pixelToCoord(from.x()),
                                f.plot->xAxis->pixelToCoord(to.x()));
        const QCPRange rectValues(f.plot->yAxis->pixelToCoord(to.y()),
                                  f.plot->yAxis->pixelToCoord(from.y()));

        f.mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(f.plot->itemCount(), items + 1);
        if (!travel.isNull())
            f.mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        f.mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);

        QCOMPARE(f.plot->itemCount(), items);
        QCOMPARE(f.tracer.isUserScaled(), zooms);
        if (!zooms) {
            QCOMPARE(f.plot->xAxis->range(), keys);
            return;
        }
        const QCPRange x = f.plot->xAxis->range();
        const QCPRange y = f.plot->yAxis->range();
        QVERIFY(near(x.lower, rectKeys.lower) && near(x.upper, rectKeys.upper));
        QVERIFY(near(y.lower, rectValues.lower) && near(y.upper, rectValues.upper));
    }

    void dragPanMarksUserZoom()
    {
        TracerFixture f;
        const QPoint from = f.dataCentre();
        f.mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        f.mouse(QEvent::MouseMove, from + QPoint(40, 0), Qt::NoButton, Qt::LeftButton);
        f.mouse(QEvent::MouseButtonRelease, from + QPoint(40, 0), Qt::LeftButton, Qt::NoButton);
        QVERIFY(f.tracer.isUserScaled());
        f.tracer.clear();
        QVERIFY(!f.tracer.isUserScaled());
        QCOMPARE(f.plot->graphCount(), 0);
    }

    // Curve i is graph i; a new one takes the palette entry of its own
    // index and draws the channel's container itself.
    void addSharesPointsAndColoursByIndex()
    {
        OSATracer tracer;
        const ChannelsVector two{channelOf({-50, -40}), channelOf({-30, -20})};
        tracer.add(two, false);
        const ChannelSensors third = channelOf({-10});
        QSignalSpy changed(&tracer, &OSATracer::dataChanged);

        QCPGraph *curve = tracer.add(5, third, true);
        QCOMPARE(tracer.plot->graphCount(), 3);
        QCOMPARE(curve, tracer.plot->graph(2));
        QCOMPARE(curve->pen().color(), QColor(ColorNames::instance().at(2)));
        QCOMPARE(curve->data().data(), third.points.data());
        QCOMPARE(changed.count(), 1);

        QCPGraph *again = tracer.add(0, third, false);
        QCOMPARE(again, tracer.plot->graph(0));
        QCOMPARE(again->pen().color(), QColor(ColorNames::instance().at(0)));
        QCOMPARE(again->data().data(), third.points.data());
        QCOMPARE(changed.count(), 1);
    }

    // The entries report where the menu was asked for, not where the
    // pointer is when one is chosen.
    void contextMenuAsksForMarkersAtRequest_data()
    {
        QTest::addColumn<int>("entry");
        QTest::newRow("horizontal") << 0;
        QTest::newRow("vertical") << 1;
    }

    void contextMenuAsksForMarkersAtRequest()
    {
        QFETCH(int, entry);

        TracerFixture f;
        QSignalSpy horizontal(&f.tracer, &OSATracer::queryAddHMarker);
        QSignalSpy vertical(&f.tracer, &OSATracer::queryAddVMarker);
        QTimer::singleShot(0, [entry] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            QVERIFY(menu);
            menu->actions().at(entry)->trigger();
            menu->close();
        });
        const QPoint at(120, 90);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, f.global(at));
        QApplication::sendEvent(f.plot, &event);

        QCOMPARE(horizontal.count(), entry == 0 ? 1 : 0);
        QCOMPARE(vertical.count(), entry == 1 ? 1 : 0);
        QSignalSpy &fired = entry == 0 ? horizontal : vertical;
        QCOMPARE(fired.at(0).at(0).toPoint(), at);
    }
};

QTEST_MAIN(TestOSATracer)
#include "tst_osatracer.moc"
