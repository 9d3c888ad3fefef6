/*
 * Checks the custom plot items against pixel-level expectations. The dash and ellipse marks keep a
 * fixed pixel size at any zoom. The vertical band rewrites its value coordinates on each replot to
 * span the visible height. The band must paint exactly as a plain rectangle with those coordinates
 * would, and a BandCanvas must paint a set of bands as the bands paint themselves. The static text
 * must paint exactly as the library's text item does. The fixed text moves its anchor to the
 * axis-rect edges its alignment names. Most tests build one or two shown PlotFixture plots, change
 * ranges, size or item state, render, and then compare coordinates or whole images.
 */
#include "tests/widgettestmain.h"
#include "views/bandcanvas.h"
#include "views/qcpitemfixeddash.h"
#include "views/qcpitemfixedellipse.h"
#include "views/qcpitemfixedtext.h"
#include "views/qcpitemstatictext.h"
#include "views/qcpitemvfixedrect.h"

#include <QtTest>

#include <functional>

// Registering QCPRange with the meta-type system lets it serve as a QTest data column and be read
// back with QFETCH.
Q_DECLARE_METATYPE(QCPRange)

// A shown plot with a spectrum's ranges: wavelength in nm, power in dBm.
class PlotFixture
{
public:
    PlotFixture()
    {
        // Sizing and showing the plot before any test replots gives the axis rect a real size, so
        // coordinate-to-pixel conversions below work on a laid-out plot.
        plot.resize(600, 400);
        // The key span of 100 and the value span of 50 feed the expected coordinates in the band
        // and text-pinning tests.
        plot.xAxis->setRange(1500, 1600);
        plot.yAxis->setRange(-60, -10);
        plot.show();
    }

    QCustomPlot plot;
};

class TestPlotItems : public QObject
{
    Q_OBJECT

private slots:
    // Each row sets different axis ranges: the fixture's own ranges, a 2 by 2 window around the
    // marks, and a window far wider than the band.
    void marksKeepTheirPixelSize_data()
    {
        QTest::addColumn<QCPRange>("keys");
        QTest::addColumn<QCPRange>("values");

        QTest::newRow("whole band") << QCPRange(1500, 1600) << QCPRange(-60, -10);
        QTest::newRow("zoomed in") << QCPRange(1549, 1551) << QCPRange(-21, -19);
        QTest::newRow("zoomed out") << QCPRange(1000, 2000) << QCPRange(-200, 100);
    }

    // The marks are created at the fixture's ranges and only then moved to the row's ranges, so
    // any size fixed in coordinates would show up as a pixel difference.
    void marksKeepTheirPixelSize()
    {
        QFETCH(QCPRange, keys);
        QFETCH(QCPRange, values);

        PlotFixture f;
        auto *dash = new QCPItemFixedDash(&f.plot);
        dash->x = 1550;
        dash->y = -20;
        // The dash is expected to span 2 * h = 16 pixels horizontally, centred on (x, y).
        dash->h = 8;
        auto *circle = new QCPItemFixedEllipse(&f.plot);
        circle->x = 1550;
        circle->y = -20;
        // The ellipse is expected to fill a 2 * r = 10 pixel square, centred on (x, y).
        circle->r = 5;
        f.plot.xAxis->setRange(keys);
        f.plot.yAxis->setRange(values);
        f.plot.replot();

        // Both marks must stay centred on the pixel of (1550, -20) under the new ranges, to within
        // 1e-6 pixel.
        const QPointF centre(f.plot.xAxis->coordToPixel(1550), f.plot.yAxis->coordToPixel(-20));
        const QPointF start = dash->start->pixelPosition();
        const QPointF end = dash->end->pixelPosition();
        QVERIFY(qAbs(end.x() - start.x() - 16.0) < 1e-6);
        QVERIFY(qAbs(start.y() - centre.y()) < 1e-6 && qAbs(end.y() - centre.y()) < 1e-6);
        QVERIFY(qAbs((start.x() + end.x()) / 2 - centre.x()) < 1e-6);

        const QRectF box(circle->topLeft->pixelPosition(), circle->bottomRight->pixelPosition());
        QVERIFY(qAbs(box.width() - 10.0) < 1e-6 && qAbs(box.height() - 10.0) < 1e-6);
        QVERIFY(qAbs(box.center().x() - centre.x()) < 1e-6);
        QVERIFY(qAbs(box.center().y() - centre.y()) < 1e-6);
    }

    // The band keeps its keys but replaces both value coordinates, stretching the visible value
    // range by a fifth of its span at each end.
    void bandFillsTheVisibleHeight()
    {
        PlotFixture f;
        auto *band = new QCPItemVFixedRect(&f.plot);
        // These value coordinates lie outside the visible range and are meant to be overwritten by
        // the replot.
        band->topLeft->setCoords(1549, 5);
        band->bottomRight->setCoords(1551, 7);
        f.plot.replot();
        // With the value range -60..-10, which spans 50, the top becomes -10 + 0.2 * 50 = 0 and
        // the bottom becomes -60 - 0.2 * 50 = -70.
        QCOMPARE(band->topLeft->coords(), QPointF(1549, 0));
        QCOMPARE(band->bottomRight->coords(), QPointF(1551, -70));

        f.plot.yAxis->setRange(-40, -30);
        f.plot.replot();
        // With the range -40..-30, which spans 10, the ends move by 2: the top becomes -30 + 2 =
        // -28 and the bottom becomes -40 - 2 = -42.
        QCOMPARE(band->topLeft->coords(), QPointF(1549, -28));
        QCOMPARE(band->bottomRight->coords(), QPointF(1551, -42));
    }

    // The band draws exactly the pixels of a plain rectangle item with the
    // same pen and brush stretched over the same keys and values: pattern
    // brushes of several densities, alpha and colours, with the painter's
    // antialiasing on and off, for edges between pixels and on half pixels,
    // bands a pixel or two wide, bands reaching out of the axis rect, and
    // plot heights that put the pattern's rows at other offsets from the
    // clip.
    void bandFillsLikeAPlainRectangle_data()
    {
        QTest::addColumn<QBrush>("brush");
        QTest::addColumn<bool>("antialiased");

        QTest::newRow("dense 7, translucent teal")
                << QBrush(QColor(0, 128, 128, 150), Qt::Dense7Pattern) << true;
        QTest::newRow("dense 7, aliased")
                << QBrush(QColor(255, 165, 0, 150), Qt::Dense7Pattern) << false;
        QTest::newRow("dense 6, aliased")
                << QBrush(QColor(25, 25, 112, 200), Qt::Dense6Pattern) << false;
        QTest::newRow("horizontal, aliased") << QBrush(QColor(128, 0, 0), Qt::HorPattern) << false;
        QTest::newRow("dense 3, opaque") << QBrush(QColor("blueviolet"), Qt::Dense3Pattern) << true;
        QTest::newRow("dense 3, aliased")
                << QBrush(QColor("blueviolet"), Qt::Dense3Pattern) << false;
        QTest::newRow("diagonal cross")
                << QBrush(QColor(10, 20, 30, 99), Qt::DiagCrossPattern) << true;
        QTest::newRow("solid") << QBrush(QColor(200, 0, 0, 80)) << true;
    }

    // Plot 0 gets bands and plot 1 gets plain rectangles with the same pens, brushes and pixel
    // edges; the rendered images must then be identical.
    void bandFillsLikeAPlainRectangle()
    {
        QFETCH(QBrush, brush);
        QFETCH(bool, antialiased);

        // Left and right edges in pixels.
        const QVector<QPair<double, double>> edges
                = {{100.37, 320.91}, {250.5, 252.5}, {300.49, 301.51}, {410.2, 410.7},
                   {-20.0, 60.25},   {500.2, 700.0}, {150.0, 151.0}};
        // A height of 400 matches the fixture; 397 and 390 shift where the brush pattern's rows
        // fall relative to the axis rect's clip.
        for (const int height : {400, 397, 390}) {
            PlotFixture band;
            PlotFixture plain;
            QImage images[2];
            for (int i = 0; i < 2; ++i) {
                QCustomPlot &plot = i == 0 ? band.plot : plain.plot;
                // Exporting at the target size first lays the plot out at that size, so
                // pixelToCoord below maps the edge pixels in the same layout the final image uses.
                plot.toPixmap(600, height);
                for (const auto &edge : edges) {
                    QCPItemRect *rect
                            = i == 0 ? new QCPItemVFixedRect(&plot) : new QCPItemRect(&plot);
                    rect->setAntialiased(antialiased);
                    rect->setPen(QPen(brush.color(), 0, Qt::SolidLine));
                    // A brush drawn before must not linger.
                    rect->setBrush(QBrush(Qt::red, Qt::Dense1Pattern));
                    // Rendering once with the red pattern and only then setting the real brush
                    // means any cached copy of the old brush would show in the final image.
                    plot.toPixmap(600, height);
                    rect->setBrush(brush);
                    const double left = plot.xAxis->pixelToCoord(edge.first);
                    const double right = plot.xAxis->pixelToCoord(edge.second);
                    // On the band these value coordinates are replaced at draw time; only the
                    // plain rectangle's values are set by hand just below.
                    rect->topLeft->setCoords(left, -50);
                    rect->bottomRight->setCoords(right, -20);
                    if (i == 1) {
                        // These are the band's stretched values for the initial range -60..-10:
                        // -10 + 10 = 0 at the top and -60 - 10 = -70 at the bottom.
                        rect->topLeft->setCoords(left, -10 + 0.2 * 50);
                        rect->bottomRight->setCoords(right, -60 - 0.2 * 50);
                    }
                }
                images[i] = plot.toPixmap(600, height).toImage();
            }
            // The comparison is exact, pixel for pixel; the failure message names the plot height
            // that differed.
            QVERIFY2(images[0] == images[1], qPrintable(QStringLiteral("height %1").arg(height)));
        }
    }

    // Bands drawn through a canvas show on screen as the same bands drawing
    // themselves, at every step of a run that keeps the canvas's image (the
    // value range moves) and that must draw it anew (key range, keys,
    // visibility, pen, brush, size and smoothing change). Where translucent
    // fills or smoothed edges overlap, the image's blend rounds once more
    // than drawing one over the other: a colour may be one step off there.
    void canvasDrawsLikeTheBandsThemselves_data()
    {
        QTest::addColumn<bool>("antialiased");
        QTest::newRow("aliased, as the curve view") << false;
        QTest::newRow("antialiased") << true;
    }

    // The cached plot draws its bands through a BandCanvas, while the plain plot's bands draw
    // themselves; each step below is applied to both plots before they are compared.
    void canvasDrawsLikeTheBandsThemselves()
    {
        QFETCH(bool, antialiased);

        PlotFixture cached;
        PlotFixture plain;
        QVector<QCPItemVFixedRect *> bands[2];
        // The list holds a zero-width band, a band one twentieth of a key unit wide, and bands
        // that reach past either end of the 1500..1600 key range.
        const QVector<QPair<double, double>> keys
                = {{1501.3, 1503.17}, {1510.5, 1510.55}, {1520.25, 1531.0},
                   {1590.0, 1611.0},  {1480.0, 1502.2},  {1560.0, 1560.0}};
        for (int k = 0; k < 2; ++k) {
            QCustomPlot &plot = k == 0 ? cached.plot : plain.plot;
            // Only the cached plot gets a canvas, so the plain plot is the reference image.
            auto *canvas = k == 0 ? new BandCanvas(&plot) : nullptr;
            for (int i = 0; i < keys.size(); ++i) {
                auto *band = new QCPItemVFixedRect(&plot);
                // Hues step by 60 degrees per band so that every band gets a distinct colour;
                // fills use alpha 150 so that overlaps blend.
                const QColor color = QColor::fromHsv(60 * i, 255, 200);
                QColor fill = color;
                fill.setAlpha(150);
                band->setPen(QPen(color, 0, Qt::SolidLine));
                band->setBrush(QBrush(fill, Qt::Dense7Pattern));
                band->setAntialiased(antialiased);
                // The value coordinates are left at 0 because a band takes its height from the
                // value axis.
                band->topLeft->setCoords(keys.at(i).first, 0);
                band->bottomRight->setCoords(keys.at(i).second, 0);
                bands[k].append(band);
            }
            // The canvas is handed exactly the bands created on its own plot.
            if (canvas)
                canvas->setBands(bands[k]);
        }

        // The steps run in order on the same plots, so each one starts from the state left by the
        // previous steps; the "shown again" step undoes "hidden".
        const QVector<
                QPair<QString, std::function<void(QCustomPlot &, QVector<QCPItemVFixedRect *> &)>>>
                steps = {
                        {"first draw", [](QCustomPlot &, auto &) {}},
                        {"value range",
                         [](QCustomPlot &plot, auto &) { plot.yAxis->setRange(-45, -44); }},
                        {"key range",
                         [](QCustomPlot &plot, auto &) { plot.xAxis->setRange(1499.5, 1570.25); }},
                        {"keys",
                         [](QCustomPlot &, auto &b) {
                             b.at(2)->bottomRight->setCoords(1533.3, 0);
                         }},
                        {"hidden", [](QCustomPlot &, auto &b) { b.at(0)->setVisible(false); }},
                        {"pen", [](QCustomPlot &, auto &b) { b.at(3)->setPen(QPen(Qt::red)); }},
                        {"brush",
                         [](QCustomPlot &, auto &b) {
                             b.at(1)->setBrush(QBrush(Qt::blue, Qt::Dense4Pattern));
                         }},
                        {"size", [](QCustomPlot &plot, auto &) { plot.resize(517, 333); }},
                        {"smoothing",
                         [](QCustomPlot &plot, auto &) {
                             plot.setNotAntialiasedElements(QCP::aeItems);
                         }},
                        {"shown again", [](QCustomPlot &, auto &b) { b.at(0)->setVisible(true); }},
                        {"no height", [](QCustomPlot &plot, auto &) { plot.resize(517, 0); }},
                };
        for (const auto &step : steps) {
            QImage images[2];
            for (int k = 0; k < 2; ++k) {
                QCustomPlot &plot = k == 0 ? cached.plot : plain.plot;
                step.second(plot, bands[k]);
                plot.replot();
                // grab() renders the widget as it appears on screen, which is the path the
                // canvas's cached image takes.
                images[k] = plot.grab().toImage();
            }
            // The sizes are compared first because the loop indexes both images by the first
            // image's size; at zero height the loop body never runs.
            QCOMPARE(images[0].size(), images[1].size());
            int worst = 0;
            for (int y = 0; y < images[0].height(); ++y) {
                for (int x = 0; x < images[0].width(); ++x) {
                    const QRgb a = images[0].pixel(x, y);
                    const QRgb b = images[1].pixel(x, y);
                    // The largest difference over the red, green and blue channels of any pixel is
                    // kept; alpha is not compared.
                    worst = std::max({worst, std::abs(qRed(a) - qRed(b)),
                                      std::abs(qGreen(a) - qGreen(b)),
                                      std::abs(qBlue(a) - qBlue(b))});
                }
            }
            QVERIFY2(worst <= 1, qPrintable(QStringLiteral("%1: %2").arg(step.first).arg(worst)));
        }
    }

    // The static text draws as the library's text item draws the same text,
    // also after its value line, its font or its line count changed.
    void staticTextDrawsLikeTheLibraryText_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QPen>("pen");
        QTest::addColumn<Qt::Alignment>("textAlignment");

        // A four-line label whose last line takes the %1 value, so rows can change only the value
        // line, or change the line count as well.
        const QString label = QString::fromUtf8("T17:\n1550.1234\nИнж.значение:\n%1");
        const QPen boxPen(Qt::darkCyan, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        // Returning to the first text after a different one checks that nothing kept from the
        // earlier draw shows through.
        QTest::newRow("value changes, filled box")
                << QStringList{label.arg("21.0000"), label.arg("-3.1416"), label.arg("21.0000")}
                << boxPen << Qt::Alignment(Qt::AlignTop | Qt::AlignHCenter);
        QTest::newRow("line count changes")
                << QStringList{label.arg("1.0"), "one line", label.arg("2.0")} << boxPen
                << Qt::Alignment(Qt::AlignTop | Qt::AlignHCenter);
        QTest::newRow("translucent pen, right aligned")
                << QStringList{label.arg("5.5"), label.arg("55.55")}
                << QPen(QColor(0, 0, 255, 120), 3) << Qt::Alignment(Qt::AlignTop | Qt::AlignRight);
        // Leading blank lines, an empty text and a trailing newline.
        QTest::newRow("empty lines") << QStringList{"\n\nabc", "", "x\n"} << boxPen
                                     << Qt::Alignment(Qt::AlignTop | Qt::AlignLeft);
    }

    void staticTextDrawsLikeTheLibraryText()
    {
        QFETCH(QStringList, texts);
        QFETCH(QPen, pen);
        QFETCH(Qt::Alignment, textAlignment);

        PlotFixture fast;
        PlotFixture plain;
        // Both items are handled through the QCPItemText interface, so they receive identical
        // settings and calls.
        QCPItemText *items[2] = {new QCPItemStaticText(&fast.plot), new QCPItemText(&plain.plot)};
        for (QCPItemText *text : items) {
            text->position->setTypeX(QCPItemPosition::ptPlotCoords);
            // The y position is a ratio of the axis rect (0.95, near its bottom), so it maps to
            // the same pixel row on both plots.
            text->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
            text->position->setCoords(1541.3, 0.95);
            text->setPositionAlignment(Qt::AlignHCenter | Qt::AlignBottom);
            text->setTextAlignment(textAlignment);
            text->setPen(pen);
            text->setBrush(QBrush(Qt::white));
        }
        for (int i = 0; i < texts.size(); ++i) {
            QImage images[2];
            for (int k = 0; k < 2; ++k) {
                items[k]->setText(texts.at(i));
                // The font alternates between 9 and 10 points from one text to the next, so the
                // font changes together with the text.
                items[k]->setFont(QFont(QApplication::font().family(), 9 + i % 2));
                images[k] = (k == 0 ? fast : plain).plot.toPixmap(600, 400).toImage();
            }
            // The two exported images must match exactly; the message gives the index of the text
            // that differed.
            QVERIFY2(images[0] == images[1], qPrintable(QStringLiteral("text %1").arg(i)));
        }
    }

    // When opposite flags are both set, left wins over right and top wins over bottom; horizontal
    // centring alone pins neither axis.
    void textPinsToEdges_data()
    {
        QTest::addColumn<int>("align");
        QTest::addColumn<QString>("pinX"); // left, right or none
        QTest::addColumn<QString>("pinY"); // top, bottom or none

        QTest::newRow("left bottom") << int(Qt::AlignLeft | Qt::AlignBottom) << "left"
                                     << "bottom";
        QTest::newRow("right top") << int(Qt::AlignRight | Qt::AlignTop) << "right"
                                   << "top";
        QTest::newRow("left beats right") << int(Qt::AlignLeft | Qt::AlignRight) << "left"
                                          << "none";
        QTest::newRow("top beats bottom") << int(Qt::AlignTop | Qt::AlignBottom) << "none"
                                          << "top";
        QTest::newRow("centre only, unpinned") << int(Qt::AlignHCenter) << "none"
                                               << "none";
    }

    void textPinsToEdges()
    {
        QFETCH(int, align);
        QFETCH(QString, pinX);
        QFETCH(QString, pinY);

        PlotFixture f;
        auto *text = new QCPItemFixedText(&f.plot);
        text->setText("peak");
        // The alignment is set directly on the public align field; the replot below then moves the
        // position.
        text->align = Qt::Alignment(align);
        text->position->setCoords(1530, -25);
        f.plot.replot();

        // The horizontal margin is 2% of the 100-unit key span, which is 2.
        const double mx = 0.02 * 100;
        // The vertical margin is 2% of the 50-unit value span, scaled by the plot's width over its
        // height: at 600 by 400 this gives 1.5.
        const double my = 0.02 * 50 * f.plot.width() / f.plot.height();
        // For example, "left bottom" expects (1502, -58.5) and "right top" expects (1598, -11.5);
        // an unpinned axis keeps its set coordinate of 1530 or -25.
        const QPointF expected(pinX == "left"            ? 1500 + mx
                                       : pinX == "right" ? 1600 - mx
                                                         : 1530,
                               pinY == "top"              ? -10 - my
                                       : pinY == "bottom" ? -60 + my
                                                          : -25);
        QCOMPARE(text->position->coords(), expected);
    }

    // The plot is never shown and has zero height; the text must still render and pin without the
    // margin calculation failing.
    void textOnAPlotOfZeroHeight()
    {
        QCustomPlot plot;
        plot.resize(400, 0);
        plot.xAxis->setRange(1500, 1600);
        plot.yAxis->setRange(-60, -10);
        auto *text = new QCPItemFixedText(&plot);
        text->setText("peak");
        text->align = Qt::AlignLeft | Qt::AlignTop;
        QVERIFY(!plot.toPixmap(400, 300).isNull());
        // The expected coordinates are 1500 + 2 and -10 - 0.02 * 50 = -11, which is the top margin
        // without the width-over-height scaling used in the previous test.
        QCOMPARE(text->position->coords(), QPointF(1502, -11));
    }
};

VARNEX_WIDGET_TEST_MAIN(TestPlotItems)
#include "tst_plotitems.moc"
