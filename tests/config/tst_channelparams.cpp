/*
 * Checks the three finder-parameter records (static, dynamic and Tarsk). Each record can be built
 * from stored text or from a parsed root object, and each writes itself back with serialize().
 * Each data-driven slot pairs a _data() table with a body that fetches its columns. The tables fix
 * the defaults, the exact written text, and how reading treats missing, mistyped, fractional and
 * out-of-range members. Members are read in a fixed order. A missing member stops the reading, and
 * so does a mistyped one in the static and dynamic records; the member where reading stops and
 * every later one keep their defaults.
 */
#include "config/dynamicchannelparams.h"
#include "config/staticchannelparams.h"
#include "config/tarskchannelparams.h"

#include <QtTest>

#include <memory>

// The three finder-parameter records: reading any text into a complete
// record, and the exact stored text.
class TestChannelParams : public QObject
{
    Q_OBJECT

private slots:
    void serializeDefaults_data();
    void serializeDefaults();
    void unreadableTextGivesDefaults_data();
    void unreadableTextGivesDefaults();
    void dynamicParsing_data();
    void dynamicParsing();
    void staticParsing_data();
    void staticParsing();
    void tarskParsing_data();
    void tarskParsing();
    void parsedRootReadsLikeText_data();
    void parsedRootReadsLikeText();
    void roundTrip();
    void recordsIgnoreEachOthersKeys();
    void deletedThroughBase();
};

void TestChannelParams::serializeDefaults_data()
{
    QTest::addColumn<QByteArray>("actual");
    QTest::addColumn<QByteArray>("expected");
    // serialize() writes keys in alphabetical order rather than constructor order, indented by
    // four spaces and ending in a newline. These byte strings must therefore follow any change of
    // format or default: static 80/false/false, dynamic 200/0/0, Tarsk 0.5/8/1.1.
    QTest::newRow("static") << StaticChannelParams().serialize()
                            << QByteArray("{\n    \"invertion\": false,\n    \"smoothing\": 80,\n"
                                          "    \"use_smoothing\": false\n}\n");
    QTest::newRow("dynamic") << DynamicChannelParams().serialize()
                             << QByteArray("{\n    \"gain\": 0,\n    \"threshold\": 200,\n"
                                           "    \"wloffset\": 0\n}\n");
    QTest::newRow("tarsk") << TarskChannelParams().serialize()
                           << QByteArray("{\n    \"exponent\": 8,\n    \"mantissa\": 0.5,\n"
                                         "    \"sigma\": 1.1\n}\n");
    // Both flags are true here, so this row checks smoothing 40 and the true values but not which
    // flag is which.
    QTest::newRow("static values")
            << StaticChannelParams(40, true, true).serialize()
            << QByteArray("{\n    \"invertion\": true,\n    \"smoothing\": 40,\n"
                          "    \"use_smoothing\": true\n}\n");
    // Arguments go threshold, gain, wloffset. This row shows negative integers are written as
    // plain signed numbers.
    QTest::newRow("dynamic negative")
            << DynamicChannelParams(350, -3, -12).serialize()
            << QByteArray("{\n    \"gain\": -3,\n    \"threshold\": 350,\n"
                          "    \"wloffset\": -12\n}\n");
}

void TestChannelParams::serializeDefaults()
{
    QFETCH(QByteArray, actual);
    QFETCH(QByteArray, expected);
    QCOMPARE(actual, expected);
}

void TestChannelParams::unreadableTextGivesDefaults_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("empty array") << QByteArray("[]");
    QTest::newRow("empty object") << QByteArray("{}");
    QTest::newRow("not json") << QByteArray("threshold=300");
    QTest::newRow("truncated") << QByteArray("{\"threshold\": 300, \"gain\"");
    QTest::newRow("array root") << QByteArray("[{\"threshold\": 300}]");
    QTest::newRow("null values") << QByteArray("{\"smoothing\": null, \"threshold\": null,"
                                               " \"sigma\": null}");
}

void TestChannelParams::unreadableTextGivesDefaults()
{
    QFETCH(QByteArray, text);
    // Whole serialized texts are compared, so every member must equal its default. An empty object
    // also gives defaults, because the first member read is missing.
    QCOMPARE(StaticChannelParams(text).serialize(), StaticChannelParams().serialize());
    QCOMPARE(DynamicChannelParams(text).serialize(), DynamicChannelParams().serialize());
    const TarskChannelParams tarsk(text);
    QCOMPARE(tarsk.mantissa, 0.5);
    QCOMPARE(tarsk.exponent, 8);
    QCOMPARE(tarsk.sigma, 1.1);
}

void TestChannelParams::dynamicParsing_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("threshold");
    QTest::addColumn<int>("gain");
    QTest::addColumn<int>("wloffset");
    // A fractional number is cut toward zero when stored in an int: -12.7 reads as -12, not -13.
    QTest::newRow("truncated toward zero")
            << QByteArray("{\"threshold\": 350.9, \"gain\": 3, \"wloffset\": -12.7}") << 350 << 3
            << -12;
    // With threshold absent, gain 5 and wloffset 7 are not read either.
    QTest::newRow("missing first stops reading")
            << QByteArray("{\"gain\": 5, \"wloffset\": 7}") << 200 << 0 << 0;
    // A string "300" is not taken as a number. It leaves threshold at 200 and also stops reading,
    // so gain stays 0 even though the text gives 5.
    QTest::newRow("string threshold")
            << QByteArray("{\"threshold\": \"300\", \"gain\": 5}") << 200 << 0 << 0;
    QTest::newRow("missing last") << QByteArray("{\"threshold\": 10, \"gain\": 5}") << 10 << 5 << 0;
    // Members are looked up by key, so their order in the text does not matter, and the unknown
    // "x" is ignored.
    QTest::newRow("member order irrelevant")
            << QByteArray("{\"wloffset\": 9, \"gain\": 8, \"threshold\": 7, \"x\": 1}") << 7 << 8
            << 9;
    // Out-of-range numbers are clamped, not wrapped: 1e300 gives the int maximum and -1e300 the
    // minimum.
    QTest::newRow("huge number held in range")
            << QByteArray("{\"threshold\": 1e300, \"gain\": -1e300, \"wloffset\": 0}")
            << std::numeric_limits<int>::max() << std::numeric_limits<int>::min() << 0;
}

void TestChannelParams::dynamicParsing()
{
    QFETCH(QByteArray, text);
    const DynamicChannelParams params(text);
    QTEST(params.threshold, "threshold");
    QTEST(params.gain, "gain");
    QTEST(params.wloffset, "wloffset");
}

void TestChannelParams::staticParsing_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("smoothing");
    QTest::addColumn<bool>("invertion");
    QTest::addColumn<bool>("useSmoothing");
    QTest::newRow("all") << QByteArray("{\"smoothing\": 40, \"invertion\": true, "
                                       "\"use_smoothing\": true}")
                         << 40 << true << true;
    // Only a JSON boolean sets a flag. An invertion of 1 reads as false and stops reading, so
    // use_smoothing stays false despite the true in the text.
    QTest::newRow("integer is not a boolean")
            << QByteArray("{\"smoothing\": 40, \"invertion\": 1, \"use_smoothing\": true}") << 40
            << false << false;
    // A boolean smoothing stops reading at the first member, leaving 80 and both flags false.
    QTest::newRow("boolean smoothing")
            << QByteArray("{\"smoothing\": true, \"invertion\": true}") << 80 << false << false;
}

void TestChannelParams::staticParsing()
{
    QFETCH(QByteArray, text);
    const StaticChannelParams params(text);
    QTEST(params.smoothing, "smoothing");
    QTEST(params.invertion, "invertion");
    QTEST(params.use_smoothing, "useSmoothing");
}

void TestChannelParams::tarskParsing_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<double>("mantissa");
    QTest::addColumn<int>("exponent");
    QTest::addColumn<double>("sigma");
    // The Tarsk record reads differently. A mistyped mantissa becomes 0.0, but reading goes on, so
    // exponent 6 and sigma 2.5 are still taken.
    QTest::newRow("string mantissa")
            << QByteArray("{\"mantissa\": \"0.7\", \"exponent\": 6, \"sigma\": 2.5}") << 0.0 << 6
            << 2.5;
    // An exponent of 6.5 becomes 0, not the truncated 6 the dynamic record would give. The sigma
    // after it is still read.
    QTest::newRow("fractional exponent")
            << QByteArray("{\"mantissa\": 0.7, \"exponent\": 6.5, \"sigma\": 2.5}") << 0.7 << 0
            << 2.5;
    // A missing exponent does stop reading: sigma keeps 1.1 even though the text gives 2.5, while
    // the mantissa read before it stays 0.7.
    QTest::newRow("missing exponent")
            << QByteArray("{\"mantissa\": 0.7, \"sigma\": 2.5}") << 0.7 << 8 << 1.1;
    QTest::newRow("string sigma") << QByteArray(
            "{\"mantissa\": 0.7, \"exponent\": 6, \"sigma\": \"2\"}")
                                  << 0.7 << 6 << 1.1;
    // A null mantissa or exponent becomes 0.0 or 0 rather than the default, and it does not stop
    // sigma 3 from being read.
    QTest::newRow("null mantissa and exponent")
            << QByteArray("{\"mantissa\": null, \"exponent\": null, \"sigma\": 3}") << 0.0 << 0
            << 3.0;
    // 4294967296 does not fit in 32 bits and reads as 0, whereas the dynamic record clamps such
    // values.
    QTest::newRow("exponent beyond 32 bits")
            << QByteArray("{\"mantissa\": 1, \"exponent\": 4294967296, \"sigma\": 3}") << 1.0 << 0
            << 3.0;
}

void TestChannelParams::tarskParsing()
{
    QFETCH(QByteArray, text);
    const TarskChannelParams params(text);
    QTEST(params.mantissa, "mantissa");
    QTEST(params.exponent, "exponent");
    QTEST(params.sigma, "sigma");
}

void TestChannelParams::parsedRootReadsLikeText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("all three records and more")
            << QByteArray("{\"smoothing\": 40, \"invertion\": true, \"use_smoothing\": true, "
                          "\"threshold\": 350.9, \"gain\": 2, \"wloffset\": -5, "
                          "\"mantissa\": 0.25, \"exponent\": 6, \"sigma\": 2.5, "
                          "\"filter_sigma\": 7, \"filler\": [1, 2, 3]}");
    // In this row the static record stops at invertion 1 and the dynamic one at its missing
    // threshold. Tarsk takes the null as mantissa 0.0 and then stops at the missing exponent. The
    // root object must give the same partial results.
    QTest::newRow("reading stops early") << QByteArray("{\"smoothing\": 40, \"invertion\": 1, "
                                                       "\"gain\": 5, \"mantissa\": null}");
    // Whatever rootObject() returns for these inputs must lead to the same defaults the text
    // gives.
    QTest::newRow("array root") << QByteArray("[{\"threshold\": 300}]");
    QTest::newRow("not json") << QByteArray("threshold=300");
}

// One parse of a stored text serves all three records (the loader hands
// them the root object): they read it exactly as they read the text.
void TestChannelParams::parsedRootReadsLikeText()
{
    QFETCH(QByteArray, text);
    // The text is parsed once and all three records read the same QJsonObject. Their full
    // serialize() outputs are compared.
    const QJsonObject root = ChannelParams::rootObject(text);
    QCOMPARE(StaticChannelParams(root).serialize(), StaticChannelParams(text).serialize());
    QCOMPARE(DynamicChannelParams(root).serialize(), DynamicChannelParams(text).serialize());
    QCOMPARE(TarskChannelParams(root).serialize(), TarskChannelParams(text).serialize());
}

void TestChannelParams::roundTrip()
{
    const StaticChannelParams s(-15, true, false);
    const StaticChannelParams s2(s.serialize());
    QCOMPARE(s2.smoothing, -15);
    QCOMPARE(s2.invertion, true);
    QCOMPARE(s2.use_smoothing, false);

    // INT_MIN and INT_MAX must come back unchanged, so writing and reading back exact ints
    // involves no clamping.
    const DynamicChannelParams d(std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                                 -1);
    const DynamicChannelParams d2(d.serialize());
    QCOMPARE(d2.threshold, d.threshold);
    QCOMPARE(d2.gain, d.gain);
    QCOMPARE(d2.wloffset, -1);

    // QCOMPARE compares doubles relatively. The written text must therefore keep 0.1 + 0.2 and
    // 1e-9 to about twelve significant digits.
    const TarskChannelParams t(0.1 + 0.2, -7, 1e-9);
    const TarskChannelParams t2(t.serialize());
    QCOMPARE(t2.mantissa, t.mantissa);
    QCOMPARE(t2.exponent, -7);
    QCOMPARE(t2.sigma, t.sigma);
}

void TestChannelParams::recordsIgnoreEachOthersKeys()
{
    // Each record's text lacks the key the other records read first. So they stop at once and end
    // at their defaults; sharing a first key name would break this.
    const QByteArray dynamicText = DynamicChannelParams(1, 2, 3).serialize();
    QCOMPARE(StaticChannelParams(dynamicText).serialize(), StaticChannelParams().serialize());
    QCOMPARE(TarskChannelParams(dynamicText).serialize(), TarskChannelParams().serialize());
    const QByteArray staticText = StaticChannelParams(1, true, true).serialize();
    QCOMPARE(DynamicChannelParams(staticText).serialize(), DynamicChannelParams().serialize());
    QCOMPARE(TarskChannelParams(staticText).serialize(), TarskChannelParams().serialize());
    const QByteArray tarskText = TarskChannelParams(0.25, 3, 2.0).serialize();
    QCOMPARE(StaticChannelParams(tarskText).serialize(), StaticChannelParams().serialize());
    QCOMPARE(DynamicChannelParams(tarskText).serialize(), DynamicChannelParams().serialize());
}

void TestChannelParams::deletedThroughBase()
{
    // serialize(), called through the ChannelParams pointer, must produce the Tarsk text. The
    // unique_ptr deletes the record through the base pointer when the scope ends.
    std::unique_ptr<ChannelParams> params = std::make_unique<TarskChannelParams>(0.25, 3, 2.0);
    QVERIFY(params->serialize().contains("\"mantissa\": 0.25"));
}

// Runs the tests with a QCoreApplication and no GUI. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestChannelParams)
#include "tst_channelparams.moc"
