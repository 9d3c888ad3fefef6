/*
 * Tests the physical-values calculator and the message throttle through Qt Test slots. Tables
 * gathers the five constructor tables sensor by sensor, found and lost build input records, and
 * calculate runs one calculation while signal spies capture the emitted vector and the log lines.
 * freshValue compiles a formula from scratch so the calculator's kept code can be checked against
 * it. referenceOrder replays the ordering procedure on a std::list so reorder can be compared with
 * it on random layouts. Throttle tests inject a clock that reads a captured nowMs, so every time
 * step is exact.
 */
#include "app/messagethrottle.h"
#include "app/metatypes.h"
#include "formula/formulacompiler.h"
#include "formula/physicalvaluescalculator.h"
#include "formula/statementgrammar.h"
#include "formula/virtualmachine.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <list>
#include <memory>
#include <random>

namespace {

// Serves as each sensor's errorValue, as the wavelength of lost sensors and as the expected result
// of failed formulas; it is exactly representable in binary, so the exact QCOMPAREs against it
// hold.
constexpr double errorValue = -9999.25;
// logs.filter matches by substring, so any log line containing this text counts as the ordering
// warning.
const QString orderingWarning = QStringLiteral("can not be ordered");

// The calculator's five tables, filled sensor by sensor.
struct Tables
{
    // Keyed by the sensor that reads; a multimap so one sensor can read several others. Each entry
    // holds the variable name, the source sensor id and a kind, where the tests expect kind 2 to
    // read the source's wavelength and other kinds its value.
    std::multimap<int, DependedValue> dependencies;
    std::map<int, int> sensorFormulas;
    std::map<int, std::string> formulaTexts;
    std::map<int, std::map<std::string, double>> coefficients;
    std::map<int, std::string> formulaNames;

    int formula(const std::string &body, const std::string &name = "f")
    {
        // Ids count the formulas already added, starting at 1; nothing is removed, so ids follow
        // call order without collisions.
        const int id = int(formulaTexts.size()) + 1;
        formulaTexts[id] = body;
        formulaNames[id] = name;
        return id;
    }
    // Adding an id again replaces its formula and coefficients, which the random layouts rely on
    // when an id repeats.
    void sensor(int id, int formulaId, std::map<std::string, double> coefficientValues = {})
    {
        sensorFormulas[id] = formulaId;
        coefficients[id] = std::move(coefficientValues);
    }
    void depend(int owner, const std::string &variable, int from, int kind = 1)
    {
        dependencies.emplace(owner, DependedValue{variable, from, kind});
    }
    // Call only after all sensor and depend calls, since the tables are handed over when the
    // calculator is built.
    std::unique_ptr<PhysicalValuesCalculator> make() const
    {
        return std::make_unique<PhysicalValuesCalculator>(dependencies, sensorFormulas,
                                                          formulaTexts, coefficients, formulaNames);
    }
};

SensorDef found(int id, double wavelength)
{
    // Status and valid keep the SensorDef defaults, which the tests treat as a found sensor.
    SensorDef s;
    s.sensorId = id;
    s.wavelength = wavelength;
    s.errorValue = errorValue;
    return s;
}

SensorDef lost(int id)
{
    // The wavelength equals errorValue as well as the status being NotFound; the tests expect NaN
    // for the sensor's own value and DependencyNotValid for any sensor reading it.
    SensorDef s = found(id, errorValue);
    s.status = SensorDef::NotFound;
    s.valid = false;
    s.value = errorValue;
    return s;
}

// One calculation; returns the emitted vector and appends the messages.
SensorDefVector calculate(PhysicalValuesCalculator &calculator, const SensorDefVector &input,
                          QStringList *messages = nullptr)
{
    // The spies exist before calculate runs, so an emission made during the call is captured.
    QSignalSpy values(&calculator, &PhysicalValuesCalculator::valuesCalculated);
    QSignalSpy logs(&calculator, &PhysicalValuesCalculator::logMessage);
    QSignalSpy errors(&calculator, &PhysicalValuesCalculator::errorMessage);
    calculator.calculate(input);
    // Any number of emissions other than one, or any error message, yields an empty vector, so
    // callers' size checks fail; in that case no log lines are appended.
    if (values.size() != 1 || !errors.isEmpty())
        return {};
    if (messages) {
        for (const QList<QVariant> &log : logs)
            messages->append(log.at(0).toString());
    }
    return values.at(0).at(0).value<SensorDefVector>();
}

bool sameDouble(double a, double b)
{
    // NaN never compares equal to itself, so two NaNs need the explicit check.
    return a == b || (std::isnan(a) && std::isnan(b));
}

// A sensor's value computed the long way, as every calculation did before
// compiled code was kept: parse, bind, compile and run afresh.
double freshValue(const std::string &body, std::map<std::string, double> table, double wavelength)
{
    using namespace formula;
    parser::Statement_grammar grammar;
    ast::Statement_list list;
    auto first = body.cbegin();
    // A body that does not parse gives errorValue, matching what the calculator reports for it.
    if (!grammar.parse(first, body.cend(), list))
        return errorValue;
    // result starts at 0.0, so a body that never assigns it yields 0.0, as the "result never
    // assigned" row expects; WL and wavelength both carry the sensor's wavelength.
    table["result"] = 0.0;
    table["WL"] = wavelength;
    table["wavelength"] = wavelength;
    codegen::Formula_program program(table);
    // The error callback discards messages; only whether compilation succeeds matters here.
    codegen::Formula_compiler compiler([](int, const std::string &) {}, &program);
    // The code is seeded with op_stack_adjust and operand 0 before compilation, as the
    // calculator's own code begins.
    program.code = {op_stack_adjust, 0};
    if (!compiler(list))
        return errorValue;
    Virtual_machine machine;
    // Any exception thrown while running, such as a division by zero, maps to errorValue.
    try {
        machine.execute(program.code.cbegin(), program.code.cend(), program.values.begin());
    } catch (...) {
        return errorValue;
    }
    // result is found by its variable index into the value table the program ran against.
    return program.values[program.variables.at("result")];
}

// The processing order exactly as the ordering procedure states it, on a
// plain list, scanning for the first ready entry from the cursor each time.
std::vector<size_t> referenceOrder(const SensorDefVector &sensors,
                                   const std::multimap<int, DependedValue> &dependencies)
{
    // position is the index in the input vector. key is the sensor id, or -1 for ids below 1 or a
    // nonzero status; -1 counts as independent and never satisfies another sensor's dependency.
    struct Entry
    {
        size_t position;
        int key;
    };
    std::list<Entry> list;
    for (int p = 0; p < sensors.size(); ++p) {
        const SensorDef &s = sensors.at(p);
        list.push_back({size_t(p), s.sensorId >= 1 && s.status == 0 ? s.sensorId : -1});
    }
    auto independent
            = [&](const Entry &e) { return e.key == -1 || dependencies.count(e.key) == 0; };
    // Entries before next are placed; the scan for a ready entry starts here.
    auto next = list.begin();
    // Searches only the placed prefix, so a source that is absent, unusable or not yet placed
    // keeps its reader unready, and a sensor reading itself is never ready.
    auto placedKey = [&](int id) {
        for (auto it = list.begin(); it != next; ++it) {
            if (it->key == id)
                return true;
        }
        return false;
    };
    auto isDependency = [&](const Entry &e, int id) {
        auto range = dependencies.equal_range(e.key);
        for (auto it = range.first; it != range.second; ++it) {
            if (it->second.sensorId == id)
                return true;
        }
        return false;
    };
    // Ready means independent, or every source id is already among the placed entries.
    auto ready = [&](const Entry &e) {
        if (independent(e))
            return true;
        auto range = dependencies.equal_range(e.key);
        for (auto it = range.first; it != range.second; ++it) {
            if (!placedKey(it->second.sensorId))
                return false;
        }
        return true;
    };
    // Example with {C, B, A} at positions 0, 1, 2, where C reads B and A and B reads A: A is
    // independent and goes to the front (A C B); B is then ready and goes after A (A B C); C is
    // ready at the cursor and stays. The result is 2, 1, 0.
    while (next != list.end()) {
        auto c = next;
        while (c != list.end() && !ready(*c))
            ++c;
        // Nothing from the cursor on can be placed, so those entries keep their order.
        if (c == list.end())
            break;
        // The cursor moves only when the chosen entry is the one at it; otherwise the splice below
        // puts the entry into the placed prefix before the cursor.
        if (c == next)
            ++next;
        if (independent(*c)) {
            // Independent entries go to the very front, so four independent sensors end up in
            // reverse order: 3, 2, 1, 0.
            list.splice(list.begin(), list, c);
        } else {
            // Finds the last placed entry that is one of c's sources and puts c right after it; it
            // != c skips c itself when c has just become the last placed entry.
            auto last = list.end();
            for (auto it = list.begin(); it != next; ++it) {
                if (it != c && isDependency(*c, it->key))
                    last = it;
            }
            // Skipped when c already sits right after its last source.
            if (std::next(last) != c)
                list.splice(std::next(last), list, c);
        }
    }
    // Reading positions in final list order gives the vector reorder is expected to fill.
    std::vector<size_t> order;
    for (const Entry &e : list)
        order.push_back(e.position);
    return order;
}

} // namespace

class TestPhysicalValues : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void formulas_data();
    void formulas();
    void keptCodeMatchesFreshCompile();
    void recompilesWhenAnInputBecomesNonZero();
    void repeatedMessagesAreThrottled();
    void throttleLetsATextPassOncePerInterval();
    void throttleReportsSuppressed_data();
    void throttleReportsSuppressed();
    void throttleTableBounded();
    void dependencies_data();
    void dependencies();
    void independentSensorsRunInReverseOrder();
    void orderMatchesTheProcedure();
    void orderingAlwaysEnds_data();
    void orderingAlwaysEnds();
    void vibrationMatchesIndependentSpectrum();
    void vibrationEdgeCases_data();
    void vibrationEdgeCases();
    void emptyVector();
};

void TestPhysicalValues::initTestCase()
{
    // SensorDefVector must be registered before the spies can carry it and QVariant::value can
    // read it back.
    registerMetaTypes();
}

void TestPhysicalValues::formulas_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<double>("wavelength");
    QTest::addColumn<double>("expected");
    QTest::addColumn<QStringList>("messages");

    // A lost sensor is expected to give NaN rather than errorValue.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QStringList none;
    QTest::newRow("WL") << "result = WL - 1550;" << 1550.5 << 0.5 << none;
    QTest::newRow("wavelength") << "result = 2 * wavelength;" << 1550.25 << 3100.5 << none;
    // With k = 2, WL0 = 1550 and offset = 1 at 1551: 2 * (1551 - 1550) + 1 = 3.
    QTest::newRow("coefficients") << "result = k * (WL - WL0) + offset;" << 1551.0 << 3.0 << none;
    QTest::newRow("result never assigned") << "var x = WL;" << 1550.0 << 0.0 << none;
    QTest::newRow("undeclared variable")
            << "result = T + 1;" << 1550.0 << errorValue << QStringList{"Undeclared variable: T"};
    QTest::newRow("assignment to coefficient") << "k = 1; result = k;" << 1550.0 << errorValue
                                               << QStringList{"Assignment to extrenal variable: k"};
    QTest::newRow("division by zero")
            << "result = WL / 0;" << 1550.0 << errorValue << QStringList{"Error: Dividing on zero"};
    QTest::newRow("endless loop") << "while (1) { result = result + 1; }" << 1550.0 << errorValue
                                  << QStringList{"Error: Arithmetic operation"};
    // The two rows that do not parse expect different messages, so a change to how either failure
    // is reported shows up here.
    QTest::newRow("does not parse")
            << "@ = 1;" << 1550.0 << errorValue
            << QStringList{"Error: Formula not calculated [Physical Values Calculator]"};
    QTest::newRow("incomplete statement")
            << "result = (WL;" << 1550.0 << errorValue
            << QStringList{"Error: Formula not parsed [Physical Values Calculator]"};
    // The row builds the sensor with found, so status stays 0 and the NaN comes only from the
    // wavelength equal to the sensor's errorValue.
    QTest::newRow("lost sensor") << "result = WL;" << errorValue << nan << none;
}

// Each case runs next to a healthy sensor, which must be calculated whatever
// happens to the first.
void TestPhysicalValues::formulas()
{
    QFETCH(QString, body);
    QFETCH(double, wavelength);
    QFETCH(double, expected);
    QFETCH(QStringList, messages);

    Tables tables;
    // Only sensor 1's formulas use these coefficients; for the others they are unused extra
    // inputs.
    tables.sensor(1, tables.formula(body.toStdString()),
                  {{"k", 2.0}, {"WL0", 1550.0}, {"offset", 1.0}});
    // Sensor 2 at 1549 must come out as 1550 in every row, whatever sensor 1 does.
    tables.sensor(2, tables.formula("result = WL + 1;"));
    const auto calculator = tables.make();

    QStringList logs;
    const SensorDefVector out
            = calculate(*calculator, {found(1, wavelength), found(2, 1549.0)}, &logs);
    QCOMPARE(out.size(), 2);
    QVERIFY2(sameDouble(out.at(0).value, expected), qPrintable(QString::number(out.at(0).value)));
    // Status stays 0 even when the value is errorValue or NaN; failures show only in the value.
    QCOMPARE(out.at(0).status, 0);
    QCOMPARE(out.at(1).value, 1550.0);
    // Every expected message must appear exactly once and no other line may be logged.
    QCOMPARE(logs, messages);
}

void TestPhysicalValues::keptCodeMatchesFreshCompile()
{
    const std::vector<std::string> bodies{
            "var a = 0; a = a + WL; result = a * k;",
            "var i = 0; var s = 0; while (i < 5) { s = s + i * WL; i = i + 1; } result = s;",
            "if (WL > 1550) result = 1.5; else { var d = 1550 - WL; result = -d; }",
            "result = sqrt(abs(WL - 1550)) + 0.5 * 3 - exp(-k);",
            "WL = WL * 2; result = WL;", // compiles only while WL is 0.0
            "result = 1 / (WL - 1550);",
            "var t = 0; t = WL; result = (t - 1550) ^ 2 + t;",
    };
    // 0.0 is included so the formula that assigns WL both compiles and fails across the rounds.
    const std::vector<double> wavelengths{1549.5, 1550.0, 1550.75, 0.0, 1551.25};
    Tables tables;
    for (size_t i = 0; i < bodies.size(); ++i)
        tables.sensor(int(i) + 1, tables.formula(bodies[i]), {{"k", 2.0 + double(i)}});
    const auto calculator = tables.make();

    // The index (round * 7 + i * 3) % 5 rotates each sensor's wavelength: sensor 0 gets index 0 in
    // round 0 and index 2 in round 1, so kept code sees changing inputs, into and out of 0.0.
    for (int round = 0; round < 25; ++round) {
        SensorDefVector in;
        for (size_t i = 0; i < bodies.size(); ++i)
            in.append(found(int(i) + 1, wavelengths[(size_t(round) * 7 + i * 3) % 5]));
        const SensorDefVector out = calculate(*calculator, in);
        QCOMPARE(out.size(), in.size());
        for (size_t i = 0; i < bodies.size(); ++i) {
            // k = 2 + i matches the coefficient given to that sensor's table entry.
            const double fresh
                    = freshValue(bodies[i], {{"k", 2.0 + double(i)}}, in.at(int(i)).wavelength);
            QVERIFY2(sameDouble(out.at(int(i)).value, fresh),
                     qPrintable(QStringLiteral("round %1 formula %2: %3, fresh %4")
                                        .arg(round)
                                        .arg(i)
                                        .arg(out.at(int(i)).value)
                                        .arg(fresh)));
        }
    }
}

// A dependency variable bound with 0.0 may be assigned; with another value it
// may not. Kept code must follow the value, in both directions.
void TestPhysicalValues::recompilesWhenAnInputBecomesNonZero()
{
    Tables tables;
    tables.sensor(1, tables.formula("result = WL - 1550;"));
    tables.sensor(2, tables.formula("T = T + 1; result = T;"));
    tables.depend(2, "T", 1);
    const auto calculator = tables.make();

    // Sensor 1 gives 0, 1, 1, 0, and T is bound to that value: at 0 the formula compiles and T + 1
    // = 1; at 1 the assignment is rejected and errorValue results.
    const QVector<double> wavelengths{1550.0, 1551.0, 1551.0, 1550.0};
    const QVector<double> expected{1.0, errorValue, errorValue, 1.0};
    QStringList logs;
    for (int i = 0; i < wavelengths.size(); ++i) {
        const SensorDefVector out
                = calculate(*calculator, {found(1, wavelengths[i]), found(2, 1560.0)}, &logs);
        QCOMPARE(out.at(1).value, expected[i]);
    }
    // Two failing rounds still leave the message in the log only once.
    QCOMPARE(logs, QStringList{"Assignment to extrenal variable: T"});
}

void TestPhysicalValues::repeatedMessagesAreThrottled()
{
    Tables tables;
    tables.sensor(1, tables.formula("result = WL / 0;"));
    tables.sensor(2, tables.formula("result = X;"));
    tables.sensor(3, tables.formula("result = WL / (WL - 1550);"));
    const auto calculator = tables.make();

    QStringList logs;
    // Sensors 1 and 3 both divide by zero at 1550 and share one text; over 20 rounds, each
    // distinct text must reach the log exactly once.
    for (int i = 0; i < 20; ++i) {
        const SensorDefVector out = calculate(
                *calculator, {found(1, 1550.0), found(2, 1550.0), found(3, 1550.0)}, &logs);
        QCOMPARE(out.at(0).value, errorValue);
        QCOMPARE(out.at(1).value, errorValue);
        QCOMPARE(out.at(2).value, errorValue);
    }
    // Sorting makes the check independent of the order in which the texts were logged.
    logs.sort();
    QCOMPARE(logs, (QStringList{"Error: Dividing on zero", "Undeclared variable: X"}));
}

void TestPhysicalValues::throttleLetsATextPassOncePerInterval()
{
    qint64 nowMs = 0;
    // A 200 ms interval, one line per interval, with the clock read from nowMs.
    MessageThrottle throttle(200, 1, [&nowMs] { return nowMs; });
    QVERIFY(throttle.allow("a"));
    QVERIFY(!throttle.allow("a"));
    // A different text is counted on its own, so it passes while "a" is held back.
    QVERIFY(throttle.allow("b"));
    nowMs = 250;
    // 250 ms is past the 200 ms interval, so "a" passes again.
    QVERIFY(throttle.allow("a"));
    QVERIFY(!throttle.allow("a"));
    // Many distinct texts do not stop a new one from passing.
    for (int i = 0; i < 1000; ++i)
        QVERIFY(throttle.allow(QString::number(i)));
    QVERIFY(throttle.allow("c"));
}

// Steps "<ms> <kind> <text>" ask for a line, "<ms> allow <text>" asks
// allow(), "<ms> due" and "<ms> all" take the counts owed (lines joined by
// " | "); each step gives one entry of `results`, "-" for nothing.
void TestPhysicalValues::throttleReportsSuppressed_data()
{
    QTest::addColumn<int>("perInterval");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("results");

    const QString x2 = QStringLiteral("x (2 similar messages suppressed)");
    // x passes at 0; 10 and 999 are suppressed; at 1000 the interval has passed and x comes out
    // carrying the count 2; 1001 is suppressed again.
    QTest::newRow("first passes, repeats counted on the next line")
            << 1 << QStringList{"0 a x", "10 a x", "999 a x", "1000 a x", "1001 a x"}
            << QStringList{"x", "-", "-", x2, "-"};
    // The count owed for kind a carries the last suppressed text, y, and is taken only at 1005,
    // not at 500.
    QTest::newRow("count owed once the flood stops")
            << 1 << QStringList{"0 a x", "5 a y", "500 due", "1005 due", "1006 due", "1500 a x"}
            << QStringList{"x", "-", "-", "y (1 similar messages suppressed)", "-", "-"};
    QTest::newRow("all owed counts at a stop")
            << 1 << QStringList{"0 a x", "1 a x", "2 a x", "3 all", "4 all"}
            << QStringList{"x", "-", "-", x2, "-"};
    // Kinds a and b each pass x once. b's repeat at 1 comes before a's at 2, so b's count is taken
    // first even though a passed first.
    QTest::newRow("kinds independent, owed in the order of their last repeat")
            << 1 << QStringList{"0 a x", "0 b x", "1 b z", "2 a x", "2000 due", "2001 a x"}
            << QStringList{"x",
                           "x",
                           "-",
                           "-",
                           "z (1 similar messages suppressed) | x (1 similar messages suppressed)",
                           "-"};
    // Three lines pass in an interval; the fourth and fifth are counted and reported at 1000.
    QTest::newRow("three per interval")
            << 3 << QStringList{"0 a x", "1 a x", "2 a x", "3 a x", "4 a x", "1000 a x"}
            << QStringList{"x", "x", "x", "-", "-", x2};
    // A clock moved back to 3000 does not hold the kind back: x passes at once with the count from
    // 5001.
    QTest::newRow("clock stepped back")
            << 1 << QStringList{"5000 a x", "5001 a x", "3000 a x", "3001 a x"}
            << QStringList{"x", "-", "x (1 similar messages suppressed)", "-"};
    QTest::newRow("allow counts nothing")
            << 1 << QStringList{"0 allow x", "1 allow x", "2000 due", "2001 allow x"}
            << QStringList{"1", "0", "-", "1"};
}

void TestPhysicalValues::throttleReportsSuppressed()
{
    QFETCH(int, perInterval);
    QFETCH(QStringList, steps);
    qint64 nowMs = 0;
    // A 1000 ms interval for every row; perInterval comes from the data.
    MessageThrottle throttle(1000, perInterval, [&nowMs] { return nowMs; });
    QStringList results;
    for (const QString &step : qAsConst(steps)) {
        // Each step is split on spaces into the time, the action and an optional text.
        const QStringList fields = step.split(QLatin1Char(' '));
        nowMs = fields.at(0).toLongLong();
        const QString &what = fields.at(1);
        if (what == QLatin1String("due") || what == QLatin1String("all")) {
            QStringList lines;
            for (const MessageThrottle::Tail &tail :
                 what == QLatin1String("due") ? throttle.takeDue() : throttle.takeAll())
                lines.append(tail.line);
            results.append(lines.isEmpty() ? QStringLiteral("-") : lines.join(" | "));
            if (what == QLatin1String("all"))
                QVERIFY(!throttle.owesCounts());
        } else if (what == QLatin1String("allow")) {
            results.append(throttle.allow(fields.at(2)) ? QStringLiteral("1")
                                                        : QStringLiteral("0"));
        } else {
            const QString line = throttle.line(what, fields.at(2));
            results.append(line.isEmpty() ? QStringLiteral("-") : line);
        }
    }
    QTEST(results, "results");
}

// The table stops at maxKinds: a kind beyond it passes every time rather
// than being held back uncounted, kinds owing a count are kept until it is
// taken, and stale kinds make room again.
void TestPhysicalValues::throttleTableBounded()
{
    qint64 nowMs = 0;
    MessageThrottle throttle(1000, 1, [&nowMs] { return nowMs; });
    // Each of the maxKinds kinds passes once and is then suppressed, so each of them owes a count
    // and fills the table.
    for (int i = 0; i < MessageThrottle::maxKinds; ++i) {
        QVERIFY(!throttle.line(QString::number(i)).isEmpty());
        QVERIFY(throttle.line(QString::number(i)).isEmpty());
    }
    // With the table full, a new kind passes every time instead of being held back uncounted.
    for (int repeat = 0; repeat < 3; ++repeat)
        QCOMPARE(throttle.line("beyond"), QStringLiteral("beyond"));

    nowMs = 2000; // every kind owes a count: none is forgotten
    // Still beyond the full table, so late passes twice and is not counted.
    QCOMPARE(throttle.line("late"), QStringLiteral("late"));
    QCOMPARE(throttle.line("late"), QStringLiteral("late"));
    // All maxKinds counts are taken; neither "beyond" nor "late" adds one.
    QCOMPARE(throttle.takeDue().size(), MessageThrottle::maxKinds);

    nowMs = 4000; // the kinds are stale now and make room
    // With the counts taken and the kinds stale, "late" gets a slot, so its repeat is suppressed
    // and owes the one count takeAll returns.
    QCOMPARE(throttle.line("late"), QStringLiteral("late"));
    QVERIFY(throttle.line("late").isEmpty());
    QCOMPARE(throttle.takeAll().size(), 1);
}

void TestPhysicalValues::dependencies_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("expectedB");

    // A at 1550.5 gives 0.5; B = 10 * (A's value or wavelength).
    QTest::newRow("value") << 1 << 5.0;
    QTest::newRow("wavelength") << 2 << 15505.0;
    QTest::newRow("other kinds read the value") << 3 << 5.0;
}

// A chain in reverse vector order: C reads B, B reads A, A stands last.
// Each reads what the other computed in the same calculation.
void TestPhysicalValues::dependencies()
{
    QFETCH(int, kind);
    QFETCH(double, expectedB);

    Tables tables;
    tables.sensor(1, tables.formula("result = WL - 1550;"));
    // B reads A through variable a with the row's kind; C reads B's value as b and A's wavelength
    // as w, using kind 2.
    tables.sensor(2, tables.formula("result = 10 * a;"));
    tables.sensor(3, tables.formula("result = b + w;"));
    tables.depend(2, "a", 1, kind);
    tables.depend(3, "b", 2);
    tables.depend(3, "w", 1, 2);
    const auto calculator = tables.make();

    const SensorDefVector in{found(3, 1530.0), found(2, 1540.0), found(1, 1550.5)};
    std::vector<size_t> order(3);
    calculator->reorder(in, order);
    // The order is traced in referenceOrder: A, then B, then C.
    QCOMPARE(order, (std::vector<size_t>{2, 1, 0}));

    const SensorDefVector out = calculate(*calculator, in);
    QCOMPARE(out.at(2).value, 0.5);
    QCOMPARE(out.at(1).value, expectedB);
    // C = B + A's wavelength; for kind 1 that is 5 + 1550.5 = 1555.5.
    QCOMPARE(out.at(0).value, expectedB + 1550.5);
    // Output keeps input positions; the order changes only the sequence of calculation.
    QCOMPARE(out.at(0).sensorId, 3);

    // A lost: B and C both read A, so both are marked unusable.
    const SensorDefVector second
            = calculate(*calculator, {found(3, 1530.0), found(2, 1540.0), lost(1)});
    QVERIFY(std::isnan(second.at(2).value));
    QCOMPARE(second.at(1).status, int(SensorDef::DependencyNotValid));
    QCOMPARE(second.at(1).valid, false);
    QCOMPARE(second.at(1).value, errorValue);
    QCOMPARE(second.at(0).status, int(SensorDef::DependencyNotValid));
    QCOMPARE(second.at(0).value, errorValue);
}

void TestPhysicalValues::independentSensorsRunInReverseOrder()
{
    Tables tables;
    for (int id = 1; id <= 4; ++id)
        tables.sensor(id, tables.formula("result = WL;"));
    const auto calculator = tables.make();
    const SensorDefVector in{found(1, 1.0), found(2, 2.0), found(3, 3.0), found(4, 4.0)};
    std::vector<size_t> order(4);
    calculator->reorder(in, order);
    // Each independent sensor is moved to the front in turn, which reverses them.
    QCOMPARE(order, (std::vector<size_t>{3, 2, 1, 0}));
    const SensorDefVector out = calculate(*calculator, in);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(out.at(i).value, double(i + 1));
}

// Random layouts, with chains, cycles, self-dependencies, absent and
// unusable sensors, repeated and invalid ids.
void TestPhysicalValues::orderMatchesTheProcedure()
{
    // A fixed seed makes any failing trial repeat exactly.
    std::mt19937 random(5);
    for (int trial = 0; trial < 400; ++trial) {
        // n ranges over 0 to 29, so an empty vector is among the layouts.
        const int n = int(random() % 30);
        Tables tables;
        const int formula = tables.formula("result = WL;");
        SensorDefVector sensors;
        for (int p = 0; p < n; ++p) {
            int id = p + 1;
            if (random() % 20 == 0)
                id = int(random() % 3) - 1; // 0, -1 or 1 (a repeat)
            SensorDef s = found(id, 1550.0);
            // A nonzero status turns the entry's key into -1 in the reference, so it counts as
            // independent.
            if (random() % 8 == 0)
                s.status = 1;
            sensors.append(s);
            tables.sensor(id, formula);
            const int deps = int(random() % 4);
            // Sources run from -1 to n + 2, so they include invalid ids and ids no sensor in the
            // layout has.
            for (int d = 0; d < deps && random() % 2; ++d)
                tables.depend(id, "x" + std::to_string(d), int(random() % (n + 4)) - 1);
        }
        // Shuffling makes vector order unrelated to ids.
        std::shuffle(sensors.begin(), sensors.end(), random);
        const auto calculator = tables.make();
        std::vector<size_t> order(size_t(sensors.size()));
        calculator->reorder(sensors, order);
        QCOMPARE(order, referenceOrder(sensors, tables.dependencies));
    }
}

void TestPhysicalValues::orderingAlwaysEnds_data()
{
    QTest::addColumn<QString>("layout");

    QTest::newRow("two sensors read each other") << "cycle";
    QTest::newRow("a sensor reads itself") << "self";
    QTest::newRow("a dependency on an absent sensor") << "absent";
    QTest::newRow("a chain through a lost sensor") << "lost";
}

// Sensors that can never be placed keep their current order; every sensor
// that can be calculated is, and the warning comes once per calculator.
void TestPhysicalValues::orderingAlwaysEnds()
{
    QFETCH(QString, layout);

    Tables tables;
    // plain gives WL - 1550 and sum adds x, so sensor 1 at 1551 gives 1 in every layout.
    const int plain = tables.formula("result = WL - 1550;");
    const int sum = tables.formula("result = WL - 1550 + x;");
    tables.sensor(1, plain);
    tables.sensor(2, sum);
    tables.sensor(3, sum);
    tables.sensor(4, plain);
    SensorDefVector in{found(1, 1551.0), found(2, 1552.0), found(3, 1553.0), found(4, 1554.0)};
    // In the cycle, sensors 2 and 3 can never be placed; in self and absent, only sensor 2 cannot
    // be.
    if (layout == "cycle") {
        tables.depend(2, "x", 3);
        tables.depend(3, "x", 2);
    } else if (layout == "self") {
        tables.depend(2, "x", 2);
        tables.depend(3, "x", 1);
    } else if (layout == "absent") {
        tables.depend(2, "x", 99);
        tables.depend(3, "x", 1);
    } else {
        // X (3) reads Y (2), Y reads Z (4), Z is lost and X stands before Y.
        in = {found(1, 1551.0), found(3, 1553.0), found(2, 1552.0), lost(4)};
        // Sensor 4 is lost, so sensor 2's dependency can never be met in the order.
        tables.depend(3, "x", 2);
        tables.depend(2, "x", 4);
    }
    const auto calculator = tables.make();

    QStringList logs;
    for (int round = 0; round < 3; ++round) {
        const SensorDefVector out = calculate(*calculator, in, &logs);
        QCOMPARE(out.size(), 4);
        QCOMPARE(out.at(0).value, 1.0);
        if (layout == "lost") {
            // Sensor 3 keeps status 0 while sensor 2, which reads the lost sensor, is
            // DependencyNotValid.
            QCOMPARE(out.at(1).status, 0);
            QCOMPARE(out.at(2).status, int(SensorDef::DependencyNotValid));
            QCOMPARE(out.at(2).value, errorValue);
            QVERIFY(std::isnan(out.at(3).value));
        } else if (layout == "self" || layout == "absent") {
            QCOMPARE(out.at(2).value, 3.0 + 1.0); // reads sensor 1 of this pass
            QCOMPARE(out.at(3).value, 4.0);
        } else {
            QCOMPARE(out.at(3).value, 4.0);
        }
    }
    // Three rounds on one calculator still give a single ordering warning.
    QCOMPARE(logs.filter(orderingWarning).size(), 1);
}

// Wavelengths and expected values written once by
// tests/formula/make_vibration_fixture.py (numpy's FFT).
void TestPhysicalValues::vibrationMatchesIndependentSpectrum()
{
    // The header holds S in field 1 and the sample count in field 3; each later line holds a
    // wavelength and its expected value.
    QFile file(QStringLiteral(VARNEX_VIBRATION_FIXTURE));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    const QList<QByteArray> head = lines.at(0).split(' ');
    const double S = head.at(1).toDouble();
    QCOMPARE(lines.size() - 1, head.at(3).toInt());

    Tables tables;
    // The formula name and the coefficient S select the behaviour checked against the fixture;
    // sensor 2 runs beside it as an ordinary sensor.
    tables.sensor(1, tables.formula("result = WL;", "V718"), {{"S", S}});
    tables.sensor(2, tables.formula("result = WL;"));
    const auto calculator = tables.make();
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines.at(i).split(' ');
        const double wavelength = fields.at(0).toDouble();
        const double expected = fields.at(1).toDouble();
        // A lost sample in the middle adds nothing to the history.
        if (i == 300) {
            const SensorDefVector gap = calculate(*calculator, {lost(1), found(2, 1.0)});
            QVERIFY(std::isnan(gap.at(0).value));
        }
        const SensorDefVector out = calculate(*calculator, {found(1, wavelength), found(2, 1.0)});
        // Values are compared within 1e-10, not exactly.
        QVERIFY2(std::fabs(out.at(0).value - expected) < 1e-10,
                 qPrintable(QStringLiteral("calculation %1: %2, expected %3")
                                    .arg(i)
                                    .arg(out.at(0).value, 0, 'g', 17)
                                    .arg(expected, 0, 'g', 17)));
    }
}

void TestPhysicalValues::vibrationEdgeCases_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<bool>("hasS");
    QTest::addColumn<double>("expected");

    // Bins are counted out of 256 samples: a cosine at bin 5 or 127 expects S * A, the alternating
    // signal at bin 128 expects S * 2A, and a constant expects 0.
    const double A = 0.01;
    // S = 3 throughout.
    QTest::newRow("cosine at bin 5") << "V718"
                                     << "cos5" << true << 3 * A;
    QTest::newRow("cosine at bin 127") << "V718"
                                       << "cos127" << true << 3 * A;
    QTest::newRow("alternating: bin 128") << "V718"
                                          << "alternating" << true << 3 * 2 * A;
    QTest::newRow("constant") << "V718"
                              << "constant" << true << 0.0;
    QTest::newRow("no coefficient S") << "V718"
                                      << "cos5" << false << errorValue;
    // A name differing only in case runs as a plain formula, so result = WL gives 1550.
    QTest::newRow("name differs in case") << "v718"
                                          << "constant" << true << 1550.0;
}

void TestPhysicalValues::vibrationEdgeCases()
{
    QFETCH(QString, name);
    QFETCH(QString, signal);
    QFETCH(bool, hasS);
    QFETCH(double, expected);

    const double A = 0.01;
    Tables tables;
    tables.sensor(1, tables.formula("result = WL;", name.toStdString()),
                  hasS ? std::map<std::string, double>{{"S", 3.0}}
                       : std::map<std::string, double>{});
    const auto calculator = tables.make();
    QStringList logs;
    double value = 0.0;
    for (int n = 0; n < 300; ++n) {
        double wavelength = 1550.0;
        if (signal == "cos5")
            wavelength += A * std::cos(2 * M_PI * 5 * n / 256.0);
        else if (signal == "cos127")
            wavelength += A * std::cos(2 * M_PI * 127 * n / 256.0);
        else if (signal == "alternating")
            wavelength += n % 2 ? -A : A;
        // Only the value from the last of the 300 calculations is checked against expected.
        value = calculate(*calculator, {found(1, wavelength)}, &logs).at(0).value;
        // For the first 256 calculations the formula is expected to give 0.0.
        if (n < 256 && hasS && name == "V718")
            QCOMPARE(value, 0.0);
    }
    QVERIFY2(std::fabs(value - expected) < 1e-9, qPrintable(QString::number(value, 'g', 17)));
    // A missing S must be reported once over all 300 calculations.
    QCOMPARE(logs.size(), hasS ? 0 : 1);
}

void TestPhysicalValues::emptyVector()
{
    Tables tables;
    tables.sensor(1, tables.formula("result = WL;"));
    const auto calculator = tables.make();
    // The spy is used directly because calculate returns an empty vector on failure, which would
    // look the same as a correct empty result.
    QSignalSpy values(calculator.get(), &PhysicalValuesCalculator::valuesCalculated);
    calculator->calculate({});
    QCOMPARE(values.size(), 1);
    QVERIFY(values.at(0).at(0).value<SensorDefVector>().isEmpty());
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestPhysicalValues)
#include "tst_physicalvalues.moc"
