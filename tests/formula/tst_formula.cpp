/*
 * A Qt Test suite for the formula pipeline. The grammar parses a body into a statement list, the
 * compiler turns that list into code words inside a Formula_program, and the virtual machine runs
 * those words over the program's values. Runner chains these steps in the calculator's order
 * (reset, restore inputs, stack-adjust prelude, compile, execute) and reduces each outcome to one
 * string, so table rows can compare plain text. A replaced global operator new counts allocations,
 * which lets one test compare parse work on nested and flat bodies without timing. Other tests pin
 * down number literals, locale independence, tree shape, stored headers, emitted code,
 * recompilation, the stack limit and hand-written machine code.
 */
#include "formula/formulacompiler.h"
#include "formula/formulaprogram.h"
#include "formula/formulparse.h"
#include "formula/statementgrammar.h"
#include "formula/virtualmachine.h"

#include <boost/spirit/home/qi/detail/expectation_failure.hpp>
#include <boost/variant/get.hpp>

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <sstream>

using namespace formula;
using codegen::Formula_compiler;
using codegen::Formula_program;

// Registering the vector as a metatype lets QTest::addColumn and QFETCH carry raw machine code in
// machineCode_data.
Q_DECLARE_METATYPE(std::vector<Code_word>)

// Every allocation through operator new in this program, so that a test can
// tell how much memory work a parse does, independent of the machine's speed.
namespace {
// Only ever increases. Callers read it before and after some work and take the difference, so its
// absolute value has no meaning.
std::atomic<std::size_t> allocationCount{0};
}

// The count goes up before malloc is tried, so a failed attempt is still counted. A size of 0 asks
// malloc for 1 byte, so the caller gets a usable pointer. Failure throws bad_alloc, as the
// standard requires of operator new.
void *operator new(std::size_t size)
{
    ++allocationCount;
    if (void *memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

// Memory from the counting operator new comes from malloc, so it has to go back through free.
void operator delete(void *memory) noexcept
{
    std::free(memory);
}

// The sized form ignores the size and frees exactly like the unsized form, so both delete paths
// return memory to malloc's heap.
void operator delete(void *memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace {

using Expectation_failure
        = boost::spirit::qi::expectation_failure<parser::Statement_grammar::iterator>;

// Bound to N in sensorNames and used as variable 1 in machineCode, so NaN behaviour can be tested
// through a name and through a raw index.
const double notANumber = std::numeric_limits<double>::quiet_NaN();

// The names a sensor formula sees in the table below: its wavelength,
// coefficients A and B, a dependency T, "result" and Z bound to 0.0 (so
// assignable), and N bound to NaN (an input, as any value but 0.0).
std::map<std::string, double> sensorNames()
{
    // With these values, "A * (WL - 1550) + B" gives 2 * 0.5 + 3 = 4, which matches its row in
    // formulas_data.
    return {{"WL", 1550.5}, {"wavelength", 1550.5}, {"A", 2.0}, {"B", 3.0},
            {"T", 25.0},    {"result", 0.0},        {"Z", 0.0}, {"N", notANumber}};
}

// Parses, compiles and runs a body the way the physical values calculator
// does, and describes the outcome in one line: the value of "result", or
// where and why it stopped.
class Runner
{
public:
    // Members are initialised in declaration order: grammar, then program from sensorNames, then
    // the compiler holding &program, and only then inputs copied from program.values. The lambda
    // captures this so that each report updates the counters of this Runner.
    Runner()
        : program(sensorNames())
        , compiler(
                  [this](int position, const std::string &message) {
                      // Counting reports, rather than only keeping the last message, lets
                      // compileAndRun flag a compilation that reports twice or that reports and
                      // still succeeds.
                      ++reports;
                      lastError = QStringLiteral("compile %1: %2")
                                          .arg(position)
                                          .arg(QString::fromStdString(message));
                  },
                  &program)
    { }

    // Returns "no statement" when not even one statement parses. An expectation failure becomes
    // "expected <what> at <offset>". Text left after the last parsed statement is never looked at,
    // so "result = 1; 5" still runs and yields "1".
    QString outcome(const std::string &body)
    {
        ast::Statement_list list;
        auto first = body.cbegin();
        try {
            if (!grammar.parse(first, body.cend(), list))
                return QStringLiteral("no statement");
        } catch (const Expectation_failure &failure) {
            // what_ is a Spirit info object. Streaming it gives the expected item's text, such as
            // "\";\"" or "<expr>", which the rows quote.
            std::ostringstream what;
            what << failure.what_;
            // The offset counts characters from the start of the body. For "x = 1" the missing ";"
            // is reported at 5, the end of the text.
            return QStringLiteral("expected %1 at %2")
                    .arg(QString::fromStdString(what.str()))
                    .arg(failure.first - body.cbegin());
        }
        return compileAndRun(list);
    }

    // Used by outcome and directly by tests that build or parse the tree themselves. The program's
    // code, its declared names and its stored values from a previous call are all replaced before
    // compiling.
    QString compileAndRun(const ast::Statement_list &list)
    {
        // As the calculator does: fresh inputs, "result" 0.0, then compile.
        program.reset();
        // Writes the values captured at construction or in bind over the start of values. After an
        // earlier run stored into "result" or Z, this puts them back to 0.0.
        std::copy(inputs.cbegin(), inputs.cend(), program.values.begin());
        // Every compilation starts from this two-word prelude and the compiler appends after it.
        // compiledCode expects the code to begin with these same two words.
        program.code = {op_stack_adjust, 0};
        reports = 0;
        lastError.clear();
        // The choice of text: a failure with no report gives "compile failed", as for "sin();".
        // Any report gives the last message, for example "compile 0: Assignment to extrenal
        // variable: WL". A suffix is added when there is more than one report, or a report
        // together with success.
        const bool compiled = compiler(list);
        if (!compiled || reports > 0) {
            QString text = reports == 0 ? QStringLiteral("compile failed") : lastError;
            if (reports > 1 || compiled)
                text += QStringLiteral(" (%1 reports, compiled %2)").arg(reports).arg(compiled);
            return text;
        }
        try {
            // Division by zero shows up as invalid_argument (rows "division: ..."), and an
            // exhausted instruction budget as runtime_error (rows "run: ...").
            machine.execute(program.code.cbegin(), program.code.cend(), program.values.begin());
        } catch (const std::invalid_argument &error) {
            return QStringLiteral("division: %1").arg(error.what());
        } catch (const std::runtime_error &error) {
            return QStringLiteral("run: %1").arg(error.what());
        }
        const double value = result();
        // Comparing equal to 0.0 and carrying the sign bit picks out -0.0 alone. This lets the
        // trunc(-0.5) row tell "-0" from "0".
        if (value == 0.0 && std::signbit(value))
            return QStringLiteral("-0");
        // 15 significant digits, so exp(1) prints as "2.71828182845905".
        return QString::number(value, 'g', 15);
    }

    // at() throws when "result" is not bound. Every name set used here binds it.
    double result() const { return program.values[program.variables.at("result")]; }

    // Assigning into the member keeps its address, so the compiler's pointer to program still
    // points at the new names. inputs is refreshed so that compileAndRun restores these values and
    // not sensorNames.
    void bind(const std::map<std::string, double> &names)
    {
        program = Formula_program(names);
        inputs = program.values;
    }

    parser::Statement_grammar grammar;
    Formula_program program;
    Formula_compiler compiler;
    Virtual_machine machine;
    std::vector<double> inputs = program.values;
    int reports = 0;
    QString lastError;
};

// Builds depth copies of open, then inner, then depth copies of close. For example, nested(2, "(",
// "1", ")") gives "((1))".
std::string nested(int depth, const std::string &open, const std::string &inner,
                   const std::string &close)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += open;
    text += inner;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

// "result = 1+1+...;" padded with blanks to `length` characters.
std::string flatSum(std::size_t length)
{
    // Tracing length 16: "result = 1" is 10 characters. The checks 13 <= 16 and 15 <= 16 pass and
    // each adds "+1", giving 14 characters. Then 17 > 16 stops the loop, ";" makes 15, and resize
    // pads one blank to reach 16.
    std::string text = "result = 1";
    while (text.size() + 3 <= length)
        text += "+1";
    text += ';';
    // When length is below the unpadded text's size, max keeps the whole text, so the result can
    // be longer than asked.
    text.resize(std::max(length, text.size()), ' ');
    return text;
}

// Operator-new calls made while parsing `body`.
std::size_t parseAllocations(parser::Statement_grammar &grammar, const std::string &body)
{
    ast::Statement_list list;
    auto first = body.cbegin();
    const std::size_t before = allocationCount;
    const bool parsed = grammar.parse(first, body.cend(), list);
    const std::size_t made = allocationCount - before;
    // Returns 0 unless the parse succeeded and consumed the whole body. A caller's "> 0" check
    // therefore also proves a complete parse.
    return parsed && first == body.cend() ? made : 0;
}

QString hexFloat(double value)
{
    // %a prints the exact binary value, for example 1.5 as "0x1.8p+0". Comparing these strings
    // tells apart doubles that differ by one bit, or only by the sign of zero.
    return QString::asprintf("%a", value);
}

} // namespace

class TestFormula : public QObject
{
    Q_OBJECT

private slots:
    void formulas_data();
    void formulas();
    void numberLiterals_data();
    void numberLiterals();
    void numbersIgnoreProcessLocale();
    void syntaxTree();
    void parseWorkGrowsWithLengthNotDepth_data();
    void parseWorkGrowsWithLengthNotDepth();
    void storedHeader_data();
    void storedHeader();
    void compiledCode();
    void recompiledMillionTimes();
    void compilerRejectsDeeperStackThanMachine();
    void machineCode_data();
    void machineCode();
};

void TestFormula::formulas_data()
{
    // The body text doubles as the row tag. Each row expects the string that Runner::outcome
    // returns.
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("expected");
    auto row = [](const char *body, const char *expected) {
        QTest::newRow(body) << QString::fromLatin1(body) << QString::fromLatin1(expected);
    };

    // Arithmetic, precedence and associativity.
    row("result = 1 + 2 * 3;", "7");
    row("result = (1 + 2) * 3;", "9");
    row("result = 10 - 4 - 3;", "3");
    row("result = 64 / 4 / 2;", "8");
    // The result 64 equals (2^3)^2, so ^ groups left to right.
    row("result = 2 ^ 3 ^ 2;", "64");
    row("result = 2 * 3 ^ 2;", "18");
    // Gives 4, so unary minus binds tighter than ^; syntaxTree checks the same shape in the tree.
    row("result = -2 ^ 2;", "4");
    row("var x = 3; result = -x ^ 2;", "9");
    // Binary minus followed by a unary minus on 3 gives 2 + 3 = 5. Two unary operators in a row
    // are refused further down.
    row("result = 2 --3;", "5");
    row("var a = 5; result = a-3;", "2");
    row("result = +A;", "2");
    row("result = A * (WL - 1550) + B;", "4");
    row("result = .5e-3 + 5. + 1E1;", "15.0005");
    row("result = INF + 1;", "inf");
    row("result = nan(1);", "nan");
    // "1e" is not a whole number literal: 1 is read, and the "e" at offset 10 is where ";" was
    // expected.
    row("result = 1e;", "expected \";\" at 10");
    // Comparison and logic; && and || share one level, left to right.
    row("result = 1 < 2 == 1;", "1");
    row("result = 1 + 1 == 2 && 3 > 2;", "1");
    // Both operators share one level, so this reads (1 || 0) && 0 = 0.
    row("result = 1 || 0 && 0;", "0");
    row("result = true && false || WL != 0;", "1");
    row("result = 2 <= 2;", "1");
    row("result = 2 < 2;", "0");
    row("result = 3 >= 4;", "0");
    row("result = 3 > 2;", "1");
    // Every comparison with NaN is false, so neither side holds.
    row("result = N < 1 || N >= 1;", "0");
    row("result = 1 != 1;", "0");
    // Equality here is not exact: 1 equals 1 + DBL_EPSILON but not 1 + 2 * DBL_EPSILON, and 1e-300
    // still differs from 0.
    row("result = 0.1 + 0.2 == 0.3;", "1");
    row("result = 1 == 1 + 2.220446049250313e-16;", "1");
    row("result = 1 == 1 + 4.440892098500626e-16;", "0");
    row("result = 1e-300 == 0;", "0");
    row("result = -0.0 == 0;", "1");
    row("result = N == N;", "0");
    row("result = N != N;", "1");
    row("result = inf == inf;", "0");
    row("result = !0;", "1");
    row("result = !-0.0;", "1");
    // NaN counts as true in logic, as the "3 && N" row and "if (N)" also show.
    row("result = !N;", "0");
    row("result = 3 && N;", "1");
    row("result = false || 0;", "0");
    // Every built-in function.
    row("result = abs(-2.5);", "2.5");
    row("result = exp(1);", "2.71828182845905");
    row("result = exp2(10);", "1024");
    row("result = sin (0);", "0");
    row("result = cos(0);", "1");
    row("result = tan(1);", "1.5574077246549");
    row("result = asin(1);", "1.5707963267949");
    row("result = acos(2);", "nan");
    row("result = atan(1);", "0.785398163397448");
    row("result = sinh(1);", "1.1752011936438");
    row("result = cosh(0);", "1");
    row("result = tanh(1);", "0.761594155955765");
    row("result = asinh(1);", "0.881373587019543");
    row("result = acosh(1);", "0");
    row("result = atanh(0.5);", "0.549306144334055");
    row("result = sqrt(16);", "4");
    row("result = sqrt(-1);", "nan");
    row("result = cbrt(-27);", "-3");
    row("result = log(0);", "-inf");
    row("result = log(exp(2));", "2");
    row("result = log2(8);", "3");
    row("result = ceil(-2.5);", "-2");
    row("result = floor(-2.5);", "-3");
    row("result = trunc(-2.7);", "-2");
    // Expected as "-0", which relies on the sign test in compileAndRun.
    row("result = trunc(-0.5);", "-0");
    // Halves round away from zero in both directions.
    row("result = round(2.5);", "3");
    row("result = round(-2.5);", "-3");
    row("result = 2 * sqrt(9) + abs(-1);", "7");
    // A failure that files no report, so the outcome is "compile failed" and not a message.
    row("result = sin();", "compile failed");
    // Conditionals and loops.
    row("if (WL > 1500) result = 1; else result = 2;", "1");
    row("if (WL < 1500) result = 1; else result = 2;", "2");
    // "result" keeps the 0.0 restored by compileAndRun when no branch assigns it.
    row("if (0) result = 1;", "0");
    row("if (N) result = 1;", "1");
    // The else goes with the inner if, so result is 2.
    row("if (1) if (0) result = 1; else result = 2;", "2");
    row("if (A > 1) { result = 2; } else result = 3;", "2");
    // A dangling "else" with nothing after it is not an error: the parse stops before it and the
    // if statement still runs.
    row("if (A > 1) result = 1; else", "1");
    row("{ }", "0");
    row("var i = 0; while (i < 3) i = i + 1; result = i;", "3");
    row("var i = 0; var s = 0; while (i < 10) { i = i + 1; s = s + i; } result = s;", "55");
    row("var i = 0; var n = 0; while (i < 3) { i = i + 1; var j = 0;"
        " while (j < i) { j = j + 1; n = n + 1; } } result = n;",
        "6");
    row("while (0) result = 1;", "0");
    // Variables and assignment.
    row("var t = WL - 1550; result = t * 2;", "1");
    row("result = 1; result = 2;", "2");
    row("result = wavelength + T;", "1575.5");
    row("var x = 1; x = x + 1; result = x;", "2");
    row("Z = 5; result = Z;", "5");
    row("var t100 = 7; var t1000 = 8; result = t100 + t1000 + 1;", "16");
    // Keywords are case sensitive: "If" is an ordinary name.
    row("var If = 2; result = If;", "2");
    // The name "cost" is fine as a declared variable; only in an expression does "cos" get read as
    // a function call (see the "result = cost;" row).
    row("var cost = 1;", "0");
    // Compile errors: once, with the name's position in the body.
    row("WL = 1;", "compile 0: Assignment to extrenal variable: WL");
    row("A = 1;", "compile 0: Assignment to extrenal variable: A");
    row("N = 1;", "compile 0: Assignment to extrenal variable: N");
    // Offset 4 is where "WL" starts after "var ".
    row("var WL = 1;", "compile 4: Duplicate variable: WL");
    row("var result = 1;", "compile 4: Duplicate variable: result");
    row("result = x;", "compile 9: Undeclared variable: x");
    row("x = y;", "compile 4: Undeclared variable: y");
    // The name being declared is not yet visible inside its own initialiser, so the "a" at offset
    // 8 is undeclared.
    row("var a = a + 1;", "compile 8: Undeclared variable: a");
    // Only the first undeclared name is reported, so compilation stops at the first error.
    row("result = 1; undefined = 2; other = 3;", "compile 12: Undeclared variable: undefined");
    // Run-time errors.
    row("result = WL / 0;", "division: Divizion on zero");
    row("result = 0 / 0;", "division: Divizion on zero");
    // Negative zero counts as zero for division, while 1 / NaN below is a plain NaN result.
    row("result = 1 / -0.0;", "division: Divizion on zero");
    row("result = 1 / N;", "nan");
    row("while (1) result = result + 1;", "run: Instruction budget exceeded");
    row("while (1) { }", "run: Instruction budget exceeded");
    // Syntax: no statement at all, or a construct left incomplete.
    row("", "no statement");
    row("   ", "no statement");
    row("5", "no statement");
    // Unlike "ifx" and "whilex", which read as keywords and then expect "(", "variance" gives no
    // statement at all.
    row("variance = 1;", "no statement");
    row("result = 1; 5", "1");
    row("result = 1; }", "1");
    row("x = 1", "expected \";\" at 5");
    row("x = ;", "expected <expr> at 3");
    row("x + 1;", "expected \"=\" at 2");
    row("var;", "expected <identifier> at 3");
    row("ifx = 1;", "expected \"(\" at 2");
    row("whilex = 1;", "expected \"(\" at 5");
    // The space splits "< =", so "<" is read alone and a "=" is then met where an additive
    // expression has to start, at offset 12.
    row("result = a < = b;", "expected <additive_expr> at 12");
    row("result = !!x;", "expected <primary_expr> at 10");
    row("result = - -x;", "expected <primary_expr> at 11");
    // "cos" is taken as a function name, and the "t" at 9 + 3 = 12 is where "(" was expected.
    row("result = cost;", "expected \"(\" at 12");
    row("result = (1;", "expected \")\" at 11");
    row("if (1) result = 1; else }", "1");
    // The tests build on the grammar's own limit, so they keep matching if max_nesting changes.
    const int limit = int(parser::Statement_grammar::max_nesting);
    auto nestedRow = [](const char *tag, const std::string &body, const QString &expected) {
        QTest::newRow(tag) << QString::fromStdString(body) << expected;
    };
    auto limitAt = [](int position) {
        return QStringLiteral("expected <nesting limit> at %1").arg(position);
    };
    nestedRow("parentheses at the limit", "result = " + nested(limit, "(", "1", ")") + ";", "1");
    // The error sits just after the (limit + 1)-th opener: 9 characters of "result = " plus limit
    // + 1 parentheses. The call, block and if rows use 4, 1 and 7 characters per opener in the
    // same way.
    nestedRow("parentheses past the limit", "result = " + nested(limit + 1, "(", "1", ")") + ";",
              limitAt(9 + limit + 1));
    nestedRow("calls at the limit", "result = " + nested(limit, "abs(", "-1", ")") + ";", "1");
    nestedRow("calls past the limit", "result = " + nested(limit + 1, "abs(", "-1", ")") + ";",
              limitAt(9 + 4 * (limit + 1)));
    nestedRow("blocks at the limit", nested(limit, "{", "result = 1;", "}"), "1");
    nestedRow("blocks past the limit", nested(limit + 1, "{", "result = 1;", "}"),
              limitAt(limit + 1));
    nestedRow("ifs past the limit", nested(limit + 1, "if (1) ", "result = 1;", ""),
              limitAt(7 * (limit + 1)));
    // A loop body nested as deep as allowed still runs: the innermost assignment sets result to 1
    // and every enclosing condition then fails.
    nestedRow("loops at the limit", nested(limit, "while (result < 1) ", "result = 1;", ""), "1");
}

void TestFormula::formulas()
{
    QFETCH(QString, body);
    QFETCH(QString, expected);
    // A new Runner for each row, so no reports, names or stored values carry over from one row to
    // the next.
    Runner runner;
    QCOMPARE(runner.outcome(body.toStdString()), expected);
}

void TestFormula::numberLiterals_data()
{
    QTest::addColumn<QString>("literal");
    // Compared bit for bit through hexFloat, so a literal has to give the exact double and not
    // just a close one.
    QTest::addColumn<double>("value");
    // Why the body "result = <literal>;" was refused; empty when accepted.
    QTest::addColumn<QString>("refusal");
    auto value = [](const char *tag, const std::string &literal, double expected) {
        QTest::newRow(tag) << QString::fromStdString(literal) << expected << QString();
    };
    auto refused = [](const char *tag, const std::string &literal, const char *refusal) {
        // The 0.0 is never read for refused rows; numberLiterals returns after comparing the
        // refusal.
        QTest::newRow(tag) << QString::fromStdString(literal) << 0.0 << QString(refusal);
    };

    // (2^53 + 1) * 2^942: exactly halfway between 2^995 and the next double.
    const std::string halfway
            = "33484643974570857497180553977582713575200145740549325560767703785059617987083902"
              "11776409223900142942940811976906441231278390776566031743999891491878319731573937"
              "19770523122862868679592594695946750846314049726124099216830223392141637917640920"
              "261910420007823398644156518040516068592742332682796397494272";
    std::string aboveHalfway = halfway;
    // Raising the last digit puts the integer just above the halfway point, so it must round up
    // and not to even.
    aboveHalfway.back() = '3';

    // The nearest double, ties to even, however many digits it takes.
    value("far below the smallest subnormal", "0." + std::string(614, '0') + "1", 0.0);
    value("just below the smallest normal", "2.2250738585072011e-308", 0x0.fffffffffffffp-1022);
    value("under half the smallest subnormal", "2.4703282292062327e-324", 0.0);
    value("over half the smallest subnormal", "2.4703282292062328e-324", 0x0.0000000000001p-1022);
    // Exactly halfway between 1 and the next double, so ties-to-even gives 1.0; the row after adds
    // one in the last digit and must round up.
    value("halfway after 1", "1.00000000000000011102230246251565404236316680908203125", 1.0);
    value("just past halfway after 1", "1.00000000000000011102230246251565404236316680908203126",
          0x1.0000000000001p+0);
    value("largest double", "1.7976931348623158e308", 0x1.fffffffffffffp+1023);
    value("leading zeros", std::string(30, '0') + "1.5", 1.5);
    value("300-digit integer halfway", halfway, 0x1p+995);
    value("300-digit integer past halfway", aboveHalfway, 0x1.0000000000001p+995);
    // Leading zeros do not count toward any digit limit: 400 characters still round like the bare
    // 300-digit integer.
    value("400 digits, 100 of them leading zeros", std::string(100, '0') + aboveHalfway,
          0x1.0000000000001p+995);
    // Beyond the largest double: no number, so no operand either.
    refused("overflow", "1e309", "expected <expr> at 8");
    refused("overflow in a sum", "1e309 - 1", "expected <expr> at 8");
    // Here the failure comes after the unary minus at offset 9, where a primary expression was
    // expected.
    refused("negative overflow", "-1e309", "expected <primary_expr> at 10");
    refused("rounds past the largest double", "1.7976931348623159e308", "expected <expr> at 8");
    refused("400-digit integer overflow", "1" + std::string(399, '0'), "expected <expr> at 8");
    // An exponent beyond int is not part of the number.
    refused("exponent past int", "1e99999999999", "expected \";\" at 10");
}

void TestFormula::numberLiterals()
{
    QFETCH(QString, literal);
    QFETCH(double, value);
    QFETCH(QString, refusal);

    Runner runner;
    const QString outcome = runner.outcome("result = " + literal.toStdString() + ";");
    if (!refusal.isEmpty()) {
        QCOMPARE(outcome, refusal);
        return;
    }
    // Catches a parse failure before comparing values, so the failure message is printed, not a
    // comparison against a stale result.
    QVERIFY2(!outcome.startsWith(QLatin1String("expected")), qPrintable(outcome));
    QCOMPARE(hexFloat(runner.result()), hexFloat(value));
}

void TestFormula::numbersIgnoreProcessLocale()
{
    // A Qt program takes the user's locale for the C library too; in many of
    // them the decimal separator is a comma.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const char *commaLocales[]
            = {"de_DE.UTF-8", "ru_RU.UTF-8", "fr_FR.UTF-8", "de_DE.utf8", "ru_RU.utf8"};
    bool set = false;
    for (const char *name : commaLocales) {
        // A successful setlocale is not enough; only a locale whose decimal point really is a
        // comma tests anything.
        if (std::setlocale(LC_ALL, name) && *std::localeconv()->decimal_point == ',') {
            set = true;
            break;
        }
    }
    if (!set) {
        // Restores the previous locale before QSKIP leaves the function, so later tests run in the
        // locale they started with.
        std::setlocale(LC_ALL, previous.c_str());
        QSKIP("no locale with a decimal comma installed");
    }
    // The grammar is built after the comma locale is set, so neither building it nor parsing may
    // depend on the C locale.
    Runner runner;
    const QString outcome = runner.outcome("result = 2.5e1 + .25;");
    // Restored before QCOMPARE, because a failed comparison returns from the function at once.
    std::setlocale(LC_ALL, previous.c_str());
    QCOMPARE(outcome, QStringLiteral("25.25"));
}

void TestFormula::syntaxTree()
{
    parser::Statement_grammar grammar;
    auto parse = [&grammar](const std::string &body) {
        ast::Statement_list list;
        auto first = body.cbegin();
        // On failure the list is cleared, so a failed parse shows up as a size mismatch and not as
        // a half-filled tree.
        if (!grammar.parse(first, body.cend(), list))
            list.clear();
        return list;
    };

    ast::Statement_list list = parse("var t = WL - 1550;\n  result = t * 2;");
    QCOMPARE(list.size(), size_t(2));
    // The reference form of boost::get throws bad_get when the statement holds a different type.
    const auto &declaration = boost::get<ast::Variable_declaration>(list[0]);
    QCOMPARE(declaration.assign.target.name, std::string("t"));
    QCOMPARE(declaration.assign.target.position, 4);
    const auto &assignment = boost::get<ast::Assignment>(list[1]);
    QCOMPARE(assignment.target.name, std::string("result"));
    // Offset 21 counts the 18 characters of the first statement, the newline at 18 and the two
    // blanks at 19 and 20.
    QCOMPARE(assignment.target.position, 21);

    list = parse("if (a > 1) { b = 2; } else b = 3;");
    QCOMPARE(list.size(), size_t(1));
    const auto &ifStatement = boost::get<ast::If_statement>(list[0]);
    // The pointer form of boost::get returns null on a type mismatch, so QVERIFY tests which
    // alternative is held without throwing.
    QVERIFY(boost::get<ast::Statement_list>(&ifStatement.then));
    QVERIFY(ifStatement.else_);
    QVERIFY(boost::get<ast::Assignment>(&*ifStatement.else_));

    // -x^2: one power operation whose left operand is the unary minus,
    // reached through one Expression per lower precedence level.
    list = parse("result = -x^2;");
    const ast::Expression *level = &boost::get<ast::Assignment>(list[0]).value;
    // Each of the five lower levels holds only a first operand and no operations, so the walk goes
    // straight down to the power level.
    for (int i = 0; i < 5; ++i) {
        QVERIFY(level->rest.empty());
        level = &boost::get<ast::Expression>(level->first);
    }
    QCOMPARE(level->rest.size(), size_t(1));
    QCOMPARE(level->rest.front().operator_, ast::op_power);
    QCOMPARE(boost::get<ast::Unary>(level->first).operator_, ast::op_negative);

    list = parse("{ }");
    QCOMPARE(list.size(), size_t(1));
    QVERIFY(boost::get<ast::Statement_list>(list[0]).empty());

    // Text after the last statement stays unread.
    const std::string body = "result = 1; }";
    auto first = body.cbegin();
    ast::Statement_list rest;
    QVERIFY(grammar.parse(first, body.cend(), rest));
    // parse succeeds but stops before the "}", so first is left on the unread rest.
    QCOMPARE(std::string(first, body.cend()), std::string("}"));
}

void TestFormula::parseWorkGrowsWithLengthNotDepth_data()
{
    // Each body holds a sum of some thousand terms inside constructs nested
    // as deep as the grammar allows. Its parse may do no more than three
    // times the allocations of a flat sum of the same length: a parser that
    // copies the sum at every level does ten to seventy times more.
    QTest::addColumn<QString>("body");
    const int limit = int(parser::Statement_grammar::max_nesting);
    std::string sum = "1";
    // Odd i appends "+x" and even i appends "-2.5", giving 1+x-2.5+x-2.5... with 2000 terms.
    for (int i = 1; i < 2000; ++i)
        sum += i % 2 ? "+x" : "-2.5";
    const std::string assignment = "result = " + sum + ";";
    auto row = [](const char *tag, const std::string &body) {
        QTest::newRow(tag) << QString::fromStdString(body);
    };
    row("calls", "result = " + nested(limit, "abs(", sum, ")") + ";");
    row("parentheses", "result = " + nested(limit, "(", sum, ")") + ";");
    // Each repetition opens both "abs(" and "(", so limit / 2 repetitions stay within the nesting
    // limit.
    row("calls in sums", "result = " + nested(limit / 2, "abs(-(1+", sum, "))") + ";");
    row("blocks", nested(limit, "{", assignment, "}"));
    row("else branches", nested(limit, "if (x) result = 1; else ", assignment, ""));
    row("loop bodies", nested(limit, "while (x) ", assignment, ""));
    // Statements after a block make its list grow after the block is in.
    row("blocks before statements",
        nested(limit, "{", assignment,
               " x = 1; x = 2; x = 3; x = 4; x = 5; x = 6; x = 7; x = 8; x = 9;}"));
}

void TestFormula::parseWorkGrowsWithLengthNotDepth()
{
    QFETCH(QString, body);
    const std::string text = body.toStdString();
    parser::Statement_grammar grammar;
    // Both bodies go through the same grammar object and have the same length, so only the nesting
    // differs between the two counts.
    const std::size_t flat = parseAllocations(grammar, flatSum(text.size()));
    const std::size_t nestedBody = parseAllocations(grammar, text);
    QVERIFY(flat > 0);
    QVERIFY2(nestedBody > 0, "the body did not parse");
    const QString counts
            = QStringLiteral("%1 allocations, a flat sum %2").arg(nestedBody).arg(flat);
    // The counts are part of the message, so a failure shows how far over the bound the nested
    // parse went.
    QVERIFY2(nestedBody < 3 * flat, qPrintable(counts));
}

void TestFormula::storedHeader_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("coefficients");
    QTest::addColumn<QString>("variables");
    QTest::addColumn<QString>("body");
    // "result" after running the body with every header name, "WL" and
    // "wavelength" bound to 1.0, as the formula dialog binds them.
    QTest::addColumn<QString>("value");
    auto row = [](const char *tag, const QString &text, bool ok, const char *coefficients,
                  const char *variables, const char *body, const char *value) {
        QTest::newRow(tag) << text << ok << QString(coefficients) << QString(variables)
                           << QString(body) << QString(value);
    };
    // A refused text expects an empty body and no variables. The coefficients argument holds names
    // read before the failure, which stay in the vector.
    auto bad = [&row](const char *tag, const QString &text, const char *coefficients = "") {
        row(tag, text, false, coefficients, "", "", "");
    };

    // With every name bound to 1.0 the body gives 1 * (1 - 1) + 1 * 1 = 1.
    row("example", "[A, B, L0](T){result = A*(WL - L0) + B*T;}", true, "A|B|L0", "T",
        "result = A*(WL - L0) + B*T;", "1");
    // The body excludes the blank after "{" but keeps the one before "}".
    row("empty lists", "[]()  { result = WL * 2; }  ", true, "", "", "result = WL * 2; ", "2");
    row("spaced names", " [ A , B ] ( T1 , T_2 ) {result = A + T_2;}", true, "A|B", "T1|T_2",
        "result = A + T_2;", "2");
    bad("name with underscore first", "[_A](){result = 1;}");
    bad("name with digit first", "[1A](){result = 1;}");
    bad("trailing comma", "[A,](){result = 1;}", "A");
    bad("no lists", "{result = 1;}");
    bad("no body", "[]()");
    bad("empty body", "[](){}");
    bad("blank body", "[](){   }");
    // Braces inside the body are refused, even though the grammar itself accepts blocks.
    bad("block inside", "[](){if (WL > 0) { result = 1; }}");
    bad("text after", "[](){result = 1;} x");
    bad("non-ASCII", QString::fromUtf8("[](){result = 1; // °C}"));
}

void TestFormula::storedHeader()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, coefficients);
    QFETCH(QString, variables);
    QFETCH(QString, body);
    QFETCH(QString, value);

    const std::string stored = text.toStdString();
    std::vector<std::string> coefficientNames;
    std::vector<std::string> variableNames;
    const auto [parsed, parsedBody]
            = formul_parse(stored.cbegin(), stored.cend(), coefficientNames, variableNames);
    auto join = [](const std::vector<std::string> &names) {
        QStringList list;
        for (const std::string &name : names)
            list << QString::fromStdString(name);
        return list.join('|');
    };
    QCOMPARE(parsed, ok);
    QCOMPARE(QString::fromStdString(parsedBody), body);
    QCOMPARE(join(coefficientNames), coefficients);
    QCOMPARE(join(variableNames), variables);

    // The round trip: a stored text's body compiles against the names its
    // header declares, bound the way the formula dialog binds them.
    if (ok) {
        std::map<std::string, double> bound;
        for (const std::string &name : coefficientNames)
            bound[name] = 1.0;
        for (const std::string &name : variableNames)
            bound[name] = 1.0;
        bound["wavelength"] = 1.0;
        bound["WL"] = 1.0;
        bound["result"] = 0.0;
        Runner runner;
        runner.bind(bound);
        ast::Statement_list list;
        auto first = parsedBody.cbegin();
        // Uses the Runner's own grammar so that compileAndRun works on the tree it would get from
        // outcome.
        QVERIFY(runner.grammar.parse(first, parsedBody.cend(), list));
        QCOMPARE(runner.compileAndRun(list), value);
    }
}

void TestFormula::compiledCode()
{
    Runner runner;
    const std::string body = "result = WL * 2;";
    ast::Statement_list list;
    auto first = body.cbegin();
    QVERIFY(runner.grammar.parse(first, body.cend(), list));
    QCOMPARE(runner.compileAndRun(list), QStringLiteral("3101"));
    const Formula_program &program = runner.program;
    const unsigned wl = program.variables.at("WL");
    const unsigned result = program.variables.at("result");
    // "#100" is the name given to the temporary that holds the literal 2. Its index equals
    // bound_count, so temporaries are placed right after the bound names.
    const unsigned two = program.variables.at("#100");
    QCOMPARE(two, program.bound_count);
    QCOMPARE(program.values[two], 2.0);
    QCOMPARE(program.code,
             (std::vector<Code_word>{op_stack_adjust, 0, op_load, wl, op_load, two, op_mul,
                                     op_store, result}));
    // The two loads are pending together before op_mul, so the deepest point is 2.
    QCOMPARE(program.stack_depth, 2u);

    // Compiling again after a reset gives the same code and the same names;
    // declared variables and temporaries go, the bound ones stay.
    const std::vector<Code_word> code = program.code;
    QCOMPARE(runner.compileAndRun(list), QStringLiteral("3101"));
    QCOMPARE(program.code, code);
    // After a reset only the one temporary is added again, so there is exactly one entry beyond
    // the bound names.
    QCOMPARE(program.variables.size(), size_t(program.bound_count) + 1);
    QCOMPARE(program.values.size(), size_t(program.bound_count) + 1);

    // if/else: the jump-if-zero skips the then-branch and its jump; the
    // jump skips the else-branch. Offsets count from the operand word.
    const std::string ifBody = "if (WL > 1500) result = 1; else result = 2;";
    list.clear();
    first = ifBody.cbegin();
    QVERIFY(runner.grammar.parse(first, ifBody.cend(), list));
    QCOMPARE(runner.compileAndRun(list), QStringLiteral("1"));
    // jump_if_zero's operand is at index 8 and 8 + 7 = 15, the else branch's first load. jump's
    // operand is at 14 and 14 + 5 = 19, the code size, which ends the run. The literals 1500, 1
    // and 2 become temporaries bound_count, +1 and +2.
    const std::vector<Code_word> expected{op_stack_adjust,
                                          0,
                                          op_load,
                                          wl,
                                          op_load,
                                          program.bound_count,
                                          op_gt,
                                          op_jump_if_zero,
                                          7,
                                          op_load,
                                          program.bound_count + 1,
                                          op_store,
                                          result,
                                          op_jump,
                                          5,
                                          op_load,
                                          program.bound_count + 2,
                                          op_store,
                                          result};
    QCOMPARE(program.code, expected);
}

void TestFormula::recompiledMillionTimes()
{
    // The calculator resets and recompiles every formula before each run;
    // however often, the temporaries keep their places and the result stays.
    Runner runner;
    const std::string body = "var d = WL - 1550; result = A * d + B * d ^ 2 + 0.25;";
    ast::Statement_list list;
    auto first = body.cbegin();
    QVERIFY(runner.grammar.parse(first, body.cend(), list));
    Formula_program &program = runner.program;
    const unsigned result = program.variables.at("result");
    double firstResult = 0.0;
    int differing = 0;
    for (int i = 0; i < 1000000; ++i) {
        program.reset();
        // This loop does not go through compileAndRun, so "result" is set back to 0.0 here by
        // hand.
        program.values[result] = 0.0;
        program.code.assign({op_stack_adjust, 0});
        if (!runner.compiler(list))
            QFAIL("compilation failed");
        runner.machine.execute(program.code.cbegin(), program.code.cend(), program.values.begin());
        if (i == 0)
            firstResult = program.values[result];
        else if (program.values[result] != firstResult)
            ++differing;
    }
    // d = 1550.5 - 1550 = 0.5, so 2 * 0.5 + 3 * 0.5^2 + 0.25 = 2.0; B * d ^ 2 squares d before
    // multiplying.
    QCOMPARE(firstResult, 2.0 * 0.5 + 3.0 * 0.25 + 0.25);
    QCOMPARE(differing, 0);
    // A fixed value after a million compilations shows that reset brings temp_counter back each
    // time instead of letting it grow.
    QCOMPARE(program.temp_counter, 103);
}

void TestFormula::compilerRejectsDeeperStackThanMachine()
{
    // result = 1 + (1 + (1 + ...)) keeps one value pending per level. The
    // grammar's nesting limit keeps parsed formulas far below the machine's
    // stack, so the tree is built directly.
    auto deepSum = [](unsigned levels) {
        ast::Statement_list list;
        // The position 3 given to "result" is the offset the "too deep" report quotes.
        list.push_back(ast::Assignment{ast::Variable{"result", 3}, ast::Expression()});
        ast::Expression *level = &boost::get<ast::Assignment>(list.back()).value;
        for (unsigned i = 1; i < levels; ++i) {
            // Each level has one first operand and one operation whose operand is the next level
            // down, so a run of n levels ends with result equal to n.
            level->first = 1.0;
            level->rest.emplace_back();
            level->rest.back().operand = ast::Expression();
            level = &boost::get<ast::Expression>(level->rest.back().operand);
        }
        level->first = 1.0;
        return list;
    };

    Runner runner;
    // One level more than the machine's stack is refused during compilation, with a report at the
    // target's position.
    QCOMPARE(runner.compileAndRun(deepSum(Virtual_machine::stack_size + 1)),
             QStringLiteral("compile 3: Expression is too deep"));
    QCOMPARE(runner.compileAndRun(deepSum(Virtual_machine::stack_size)),
             QString::number(Virtual_machine::stack_size));
    // The deepest accepted tree uses the stack exactly, one pending value per level.
    QCOMPARE(runner.program.stack_depth, Virtual_machine::stack_size);
}

void TestFormula::machineCode_data()
{
    QTest::addColumn<std::vector<Code_word>>("code");
    QTest::addColumn<double>("returned");
    QTest::addColumn<double>("stored");

    // Each row gives the value execute returns and the value left in variable 0. The values vector
    // is {0.0, NaN, 5.0, 3.0}.
    QTest::newRow("empty") << std::vector<Code_word>{} << 0.0 << 0.0;
    QTest::newRow("stack adjust only") << std::vector<Code_word>{op_stack_adjust, 0} << 0.0 << 0.0;
    // 47 and 1000 do nothing; op_true pushes 1, and that 1 is stored in variable 0.
    QTest::newRow("unknown words skipped")
            << std::vector<Code_word>{47, op_true, 1000, op_store, 0} << 0.0 << 1.0;
    // Two trues added give 2, which op_return hands back from execute.
    QTest::newRow("return top") << std::vector<Code_word>{op_true, op_true, op_add, op_return}
                                << 2.0 << 0.0;
    // NaN is true: no jump, and the condition is popped either way.
    QTest::newRow("jump if zero on NaN")
            << std::vector<Code_word>{op_true, op_load, 1, op_jump_if_zero, 2, op_store, 0} << 0.0
            << 1.0;
    // The call's stack lies above the caller's pending value 5: the callee
    // pushes onto its own stack, doubles its argument (variable 0) and the
    // caller then adds 5 + 2 * 3.
    QTest::newRow("call") << std::vector<Code_word>{op_load,   2,  op_load, 3,
                                                    op_call,   1,  10,      op_add,
                                                    op_return, 47, op_load, 0,
                                                    op_load,   0,  op_add,  op_return}
                          << 11.0 << 0.0;
    // The offset -1 from the operand word leads back to index 0, so the jump repeats until the
    // budget runs out.
    QTest::newRow("endless jump") << std::vector<Code_word>{op_jump, Code_word(-1)} << 0.0 << 0.0;
}

void TestFormula::machineCode()
{
    QFETCH(std::vector<Code_word>, code);
    QFETCH(double, returned);
    QFETCH(double, stored);

    std::vector<double> values{0.0, notANumber, 5.0, 3.0};
    Virtual_machine machine;
    try {
        // Only the "endless jump" row may throw; for it the message must match the machine's own
        // budget text.
        QCOMPARE(machine.execute(code.cbegin(), code.cend(), values.begin()), returned);
    } catch (const std::runtime_error &error) {
        QCOMPARE(QString(QTest::currentDataTag()), QStringLiteral("endless jump"));
        QCOMPARE(std::string(error.what()), std::string(Virtual_machine::budgetExceededText));
    }
    // Checked after a throw as well, so the endless jump must leave variable 0 untouched.
    QCOMPARE(values[0], stored);
}

// Runs the tests without a GUI. The moc include is needed because the Q_OBJECT class is declared
// in this .cpp file.
QTEST_GUILESS_MAIN(TestFormula)
#include "tst_formula.moc"
