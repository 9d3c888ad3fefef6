/*
 * Tests two real-input FFTs against known spectra. dsp::RealFft accepts any length and transforms
 * a buffer in place into FFTPACK order. dsp::FFTReal<double> needs a power-of-two length, writes
 * into a separate buffer, and uses its own layout. packsSmallInputs checks hand-worked small
 * cases. matchesIndependentTransform runs the same check over rows read from a fixture file. The
 * other tests check that a RealFft plan gives the same result when reused, and that invalid
 * lengths throw std::invalid_argument.
 */
#include "dsp/fftreal.h"
#include "dsp/realfft.h"

#include <QFile>
#include <QtTest>

#include <cmath>
#include <stdexcept>
#include <vector>

using Values = std::vector<double>;
Q_DECLARE_METATYPE(Values)

namespace {

Values readValues(const QByteArray &line)
{
    Values values;
    for (const QByteArray &field : line.split(' '))
        values.push_back(field.toDouble());
    return values;
}

// Largest difference between two series, relative to the largest magnitude.
double relativeError(const Values &actual, const Values &expected)
{
    // The scale starts at 1.0, so when every expected magnitude is below 1 this measures absolute
    // error rather than dividing by a tiny number. Expected is indexed at actual's positions, so
    // the two series must be the same length.
    double scale = 1.0, error = 0.0;
    for (double v : expected)
        scale = std::max(scale, std::fabs(v));
    for (size_t i = 0; i < actual.size(); ++i)
        error = std::max(error, std::fabs(actual[i] - expected[i]));
    return error / scale;
}

} // namespace

class TestRealFft : public QObject
{
    Q_OBJECT

private slots:
    void packsSmallInputs_data();
    void packsSmallInputs();
    void matchesIndependentTransform_data();
    void matchesIndependentTransform();
    void planIsReusable();
    void rejectsInvalidLengths();
};

void TestRealFft::packsSmallInputs_data()
{
    QTest::addColumn<bool>("powerOfTwo");
    QTest::addColumn<Values>("input");
    QTest::addColumn<Values>("expected");

    // sin(60°). For the n=3 impulse at 1, X1 = e^(-2πi/3) = -0.5 - i·h, which gives the row's -h
    // imaginary part.
    const double h = std::sqrt(3.0) / 2.0;
    // FFTPACK order: r0, r1, i1, r2, i2, ..., r(n/2) for even n.
    QTest::newRow("any n=1") << false << Values{5.0} << Values{5.0};
    QTest::newRow("any n=2") << false << Values{1.0, 3.0} << Values{4.0, -2.0};
    QTest::newRow("any n=3 impulse at 1")
            << false << Values{0.0, 1.0, 0.0} << Values{1.0, -0.5, -h};
    // Worked example for the ramp 1,2,3,4: X0 = 10, X1 = 1 - 2i - 3 + 4i = -2 + 2i, and X2 = 1 - 2
    // + 3 - 4 = -2, packed as 10, -2, 2, -2. The pow2 row below packs the same numbers as r0, r1,
    // r2, i1, giving 10, -2, -2, 2.
    QTest::newRow("any n=4 ramp") << false << Values{1, 2, 3, 4} << Values{10, -2, 2, -2};
    QTest::newRow("any n=5 constant") << false << Values{2, 2, 2, 2, 2} << Values{10, 0, 0, 0, 0};
    // Power-of-two layout: r0 .. r(N/2), then i1 .. i(N/2 - 1).
    QTest::newRow("pow2 N=2") << true << Values{1.0, 3.0} << Values{4.0, -2.0};
    QTest::newRow("pow2 N=4 ramp") << true << Values{1, 2, 3, 4} << Values{10, -2, -2, 2};
    QTest::newRow("pow2 N=8 alternating")
            << true << Values{1, -1, 1, -1, 1, -1, 1, -1} << Values{0, 0, 0, 0, 8, 0, 0, 0};
    QTest::newRow("pow2 N=8 impulse at 2")
            << true << Values{0, 0, 1, 0, 0, 0, 0, 0} << Values{1, 0, -1, 0, 1, -1, 0, 1};
}

void TestRealFft::packsSmallInputs()
{
    QFETCH(bool, powerOfTwo);
    QFETCH(Values, input);
    QFETCH(Values, expected);

    // FFTReal reads input and writes into this buffer. RealFft works in place, so that branch
    // replaces the buffer with a copy of the input before transforming it.
    Values output(input.size());
    if (powerOfTwo) {
        dsp::FFTReal<double> fft(long(input.size()));
        fft.do_fft(output.data(), input.data());
    } else {
        dsp::RealFft fft(input.size());
        output = input;
        fft.forward(output.data());
    }
    QVERIFY2(relativeError(output, expected) < 1e-14,
             qPrintable(QString::number(relativeError(output, expected))));
}

// Inputs and transforms written once by tests/dsp/make_fft_fixture.py (numpy).
void TestRealFft::matchesIndependentTransform_data()
{
    QTest::addColumn<bool>("powerOfTwo");
    QTest::addColumn<Values>("input");
    QTest::addColumn<Values>("expected");

    // The fixture path comes from a compile-time macro. It holds groups of three lines: a header
    // of a layout word and the length, then the input, then the expected transform.
    QFile file(QStringLiteral(VARNEX_FFT_FIXTURE));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // trimmed() drops the final newline, so split does not yield an empty last line that would
    // break the multiple-of-three check.
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    QCOMPARE(lines.size() % 3, 0);
    for (int i = 0; i < lines.size(); i += 3) {
        const QList<QByteArray> head = lines.at(i).split(' ');
        const Values input = readValues(lines.at(i + 1));
        const Values expected = readValues(lines.at(i + 2));
        QCOMPARE(int(input.size()), head.at(1).toInt());
        QCOMPARE(expected.size(), input.size());
        QTest::newRow(lines.at(i).constData()) << (head.at(0) == "pow2") << input << expected;
    }
}

void TestRealFft::matchesIndependentTransform()
{
    // Both tables have the same columns, and QFETCH reads the current row, so the same check runs
    // unchanged on the fixture rows.
    packsSmallInputs();
}

void TestRealFft::planIsReusable()
{
    // One plan, several transforms in place: no state leaks from one to the next.
    dsp::RealFft fft(6);
    Values a{1, 2, 3, 4, 5, 6};
    Values b{6, 5, 4, 3, 2, 1};
    Values first = a;
    fft.forward(first.data());
    Values other = b;
    fft.forward(other.data());
    Values again = a;
    fft.forward(again.data());
    // The comparison is exact, so running b in between must not change a later transform of a by
    // even one bit. The second check confirms the output really depends on the input.
    QCOMPARE(again, first);
    QVERIFY(other != first);
}

void TestRealFft::rejectsInvalidLengths()
{
    QVERIFY_EXCEPTION_THROWN(dsp::RealFft(0), std::invalid_argument);
    QVERIFY_EXCEPTION_THROWN(dsp::FFTReal<double>(0), std::invalid_argument);
    // FFTReal rejects lengths 1 and 12, while RealFft accepts n=1 (the first table row) and, as
    // shown here, rejects only zero.
    QVERIFY_EXCEPTION_THROWN(dsp::FFTReal<double>(1), std::invalid_argument);
    QVERIFY_EXCEPTION_THROWN(dsp::FFTReal<double>(12), std::invalid_argument);
}

QTEST_GUILESS_MAIN(TestRealFft)
#include "tst_realfft.moc"
