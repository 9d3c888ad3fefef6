/*
 * Checks ZoDataConverter::convertFromVariant, which turns a QVariant holding a vector of one
 * element type into a vector of another. When the input already holds the target type, the data
 * passes through shared and the shared instance is never made. When two threads make the first
 * real conversion at the same moment, one instance comes up with the five ids in Target order.
 * Integers narrow by keeping their low bits and widen by sign extension. Doubles truncate toward
 * zero, saturate at the range ends and give 0 for NaN. Any other input is reported and yields an
 * empty series.
 */
#include "core/zodataconverter.h"

#include <QSemaphore>
#include <QSequentialIterable>
#include <QThread>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// Target positions as in the converter's id list.
enum Target { I8, I16, I32, I64, F64 };

// Wraps the converted vector back into a QVariant, so every target fits the same QVariant row
// column and the same text comparison.
template<typename T>
QVariant convertedAs(const QVariant &in)
{
    return QVariant::fromValue(ZoDataConverter::convertFromVariant<T>(in));
}

// Chooses the instantiation by Target position; any value past I64, F64 included, falls through to
// the double case.
QVariant convert(int target, const QVariant &in)
{
    switch (target) {
    case I8:
        return convertedAs<QVector<qint8>>(in);
    case I16:
        return convertedAs<QVector<qint16>>(in);
    case I32:
        return convertedAs<QVector<qint32>>(in);
    case I64:
        return convertedAs<QVector<qint64>>(in);
    default:
        return convertedAs<QVector<double>>(in);
    }
}

// The template argument fixes the element type, so series<qint8>({44}) holds a QVector<qint8>
// whatever the literal types in the braces.
template<typename T>
QVariant series(std::initializer_list<T> values)
{
    return QVariant::fromValue(QVector<T>(values));
}

// Element-wise text, so that a failing row shows both series.
QString text(const QVariant &v)
{
    QStringList items;
    // QSequentialIterable walks any registered vector type, so the same helper prints the result,
    // the expectation and the input.
    for (const QVariant &item : v.value<QSequentialIterable>())
        items << item.toString();
    return QString("%1(%2)").arg(v.typeName(), items.join(", "));
}

} // namespace

// Test order matters: the first two tests see the process before any
// conversion has made the shared converter.
class TestCoreConvert : public QObject
{
    Q_OBJECT

private slots:
    void sameTypeSharesData();
    void firstUseFromTwoThreads();
    void elements_data();
    void elements();
    void unsupported_data();
    void unsupported();
};

// An input already of the target type comes back with the same constData, so the elements are
// shared rather than copied, and p_instance stays null before and after: this path never creates
// the shared converter.
void TestCoreConvert::sameTypeSharesData()
{
    QVERIFY(!ZoDataConverter::p_instance);
    const QVector<double> doubles{1.5, 2.5};
    const QVector<qint16> shorts{1, 2};
    const auto d
            = ZoDataConverter::convertFromVariant<QVector<double>>(QVariant::fromValue(doubles));
    const auto s
            = ZoDataConverter::convertFromVariant<QVector<qint16>>(QVariant::fromValue(shorts));
    QCOMPARE(d.constData(), doubles.constData());
    QCOMPARE(s.constData(), shorts.constData());
    QVERIFY(!ZoDataConverter::p_instance);
}

// The two semaphores line the threads up: each releases ready and then blocks on go. The main
// thread's acquire(2) waits until both are running, and release(2) lets them reach the first real
// conversion together.
void TestCoreConvert::firstUseFromTwoThreads()
{
    QVERIFY(!ZoDataConverter::p_instance);
    QSemaphore ready;
    QSemaphore go;
    QVector<qint64> results[2];
    QThread *threads[2];
    for (int i = 0; i < 2; ++i) {
        // i is captured by value: thread 0 converts {0, 0} and thread 1 converts {1, -1}, the
        // pairs compared below.
        threads[i] = QThread::create([&, i] {
            ready.release();
            go.acquire();
            results[i] = ZoDataConverter::convertFromVariant<QVector<qint64>>(
                    QVariant::fromValue(QVector<qint32>{i, -i}));
        });
        threads[i]->start();
    }
    ready.acquire(2);
    go.release(2);
    for (QThread *thread : threads) {
        // The 10 s limit turns a deadlock in the first use into a failure instead of a hang; each
        // QThread from create is deleted here.
        QVERIFY(thread->wait(10000));
        delete thread;
    }
    QCOMPARE(results[0], QVector<qint64>({0, 0}));
    QCOMPARE(results[1], QVector<qint64>({1, -1}));

    // Once the race is over, the instance exists and its listId holds the five vector ids in
    // Target order.
    QVERIFY(ZoDataConverter::p_instance);
    const QList<int> ids{QMetaType::type("QVector<qint8>"), QMetaType::type("QVector<qint16>"),
                         QMetaType::type("QVector<qint32>"), QMetaType::type("QVector<qint64>"),
                         QMetaType::type("QVector<double>")};
    QCOMPARE(ZoDataConverter::p_instance->listId, ids);
    // The names are aliases of Qt's own ids, never separate types.
    QCOMPARE(ids.at(0), qMetaTypeId<QVector<signed char>>());
    QCOMPARE(ids.at(3), qMetaTypeId<QVector<long long>>());
}

void TestCoreConvert::elements_data()
{
    QTest::addColumn<QVariant>("in");
    QTest::addColumn<int>("target");
    QTest::addColumn<QVariant>("expected");

    constexpr qint64 i64max = std::numeric_limits<qint64>::max();
    constexpr qint64 i64min = std::numeric_limits<qint64>::min();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    // Two's complement low bits: 300 is 0x12C, whose low byte 0x2C gives 44; 200 is 0xC8, which
    // reads signed as -56.
    QTest::newRow("i16 -> i8 low bits")
            << series<qint16>({300, -1, 200}) << int(I8) << series<qint8>({44, -1, -56});
    // 70000 - 65536 = 4464, and -70000 wraps the same way to -4464.
    QTest::newRow("i32 -> i16 low bits")
            << series<qint32>({70000, -70000}) << int(I16) << series<qint16>({4464, -4464});
    QTest::newRow("i64 -> i32 low bits")
            << series<qint64>({0x100000005LL, -1}) << int(I32) << series<qint32>({5, -1});
    // 257 keeps 0x01, so 1; -129 ends in the byte 0x7F, so 127.
    QTest::newRow("i64 -> i8 low bits")
            << series<qint64>({257, -129}) << int(I8) << series<qint8>({1, 127});
    QTest::newRow("i8 -> i16 sign-extended")
            << series<qint8>({-5, 127}) << int(I16) << series<qint16>({-5, 127});
    QTest::newRow("i8 -> i64 sign-extended")
            << series<qint8>({-5}) << int(I64) << series<qint64>({-5});
    QTest::newRow("i16 -> i32 sign-extended")
            << series<qint16>({-300}) << int(I32) << series<qint32>({-300});
    QTest::newRow("i8 -> double") << series<qint8>({-5}) << int(F64) << series<double>({-5.0});
    QTest::newRow("i32 -> double")
            << series<qint32>({-7, 1 << 30}) << int(F64) << series<double>({-7.0, 1073741824.0});
    // 2^53 + 1 has no exact double. It lies halfway between 2^53 and 2^53 + 2, and the tie rounds
    // to the even value 2^53.
    QTest::newRow("i64 -> nearest double") << series<qint64>({(1LL << 53) + 1}) << int(F64)
                                           << series<double>({9007199254740992.0});
    // Truncation toward zero: 2.9 gives 2 and -2.9 gives -2, not -3.
    QTest::newRow("double -> i32 truncated")
            << series<double>({2.9, -2.9}) << int(I32) << series<qint32>({2, -2});
    // 127.9 and -128.9 truncate into range. 128.0 and -129.0 lie outside it and saturate to the
    // same two ends.
    QTest::newRow("double -> i8 edges") << series<double>({127.9, -128.9, 128.0, -129.0}) << int(I8)
                                        << series<qint8>({127, -128, 127, -128});
    // NaN becomes 0. Finite values beyond the range clamp to 32767 or -32768, and so do the
    // infinities.
    QTest::newRow("double -> i16 NaN and saturation")
            << series<double>({nan, 1e10, -1e10, inf, -inf}) << int(I16)
            << series<qint16>({0, 32767, -32768, 32767, -32768});
    // 9.2233720368547758e18 is 2^63, one past qint64's maximum, so it clamps as well; -0.5
    // truncates to 0.
    QTest::newRow("double -> i64 saturation")
            << series<double>({1e19, -1e19, 9.2233720368547758e18, -0.5}) << int(I64)
            << series<qint64>({i64max, i64min, i64max, 0});
    QTest::newRow("empty i16 -> i64") << series<qint16>({}) << int(I64) << series<qint64>({});
    // Built from the metatype id looked up by its name rather than through fromValue, and
    // converted like any other input.
    QVector<qint16> byName{300};
    QTest::newRow("made by registered name")
            << QVariant(QMetaType::type("QVector<qint16>"), &byName) << int(I8)
            << series<qint8>({44});
}

void TestCoreConvert::elements()
{
    QFETCH(QVariant, in);
    QFETCH(int, target);
    QFETCH(QVariant, expected);

    // The copy taken before the conversion shows that the input's elements are unchanged
    // afterwards.
    const QVariant before = in;
    const QVariant out = convert(target, in);
    // The user type confirms the target element type; the text compares the elements one by one.
    QCOMPARE(out.userType(), expected.userType());
    QCOMPARE(text(out), text(expected));
    QCOMPARE(text(in), text(before));
}

void TestCoreConvert::unsupported_data()
{
    QTest::addColumn<QVariant>("in");
    QTest::addColumn<int>("target");

    // Only the five vector types are accepted. A QVariantList, a scalar, an invalid variant and a
    // QVector<float> each take the unsupported branch.
    QTest::newRow("list of numbers") << QVariant(QVariantList{1, 2}) << int(F64);
    QTest::newRow("single number") << QVariant(3) << int(I32);
    QTest::newRow("invalid") << QVariant() << int(I8);
    QTest::newRow("other vector") << QVariant::fromValue(QVector<float>{1.0f}) << int(I64);
}

void TestCoreConvert::unsupported()
{
    QFETCH(QVariant, in);
    QFETCH(int, target);

    // Reported, and the host goes on with an empty series.
    QTest::ignoreMessage(QtCriticalMsg, "ZoDataConverter::convertFromVariant, unsupported type");
    // The message was registered just before this call, and QtTest fails the row if it never
    // arrives.
    const QVariant out = convert(target, in);
    // The iterable gives a size whatever vector type the target produced.
    QCOMPARE(out.value<QSequentialIterable>().size(), 0);
}

QTEST_GUILESS_MAIN(TestCoreConvert)

#include "tst_coreconvert.moc"
