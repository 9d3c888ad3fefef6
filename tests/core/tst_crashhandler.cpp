#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>

// Each case starts the crash host, which installs the handler and faults,
// and reads what the handler printed before the host died.
class TestCrashHandler : public QObject
{
    Q_OBJECT

private slots:
    void fault_data();
    void fault();
};

void TestCrashHandler::fault_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("endMarker");

    const QString done = "==== STACK TRACE DONE ====";
    QTest::newRow("bad write") << "badwrite" << SIGSEGV << "EXCEPTION_ACCESS_VIOLATION" << done;
    QTest::newRow("integer division by zero")
            << "intdiv" << SIGFPE << "EXCEPTION_INT_DIVIDE_BY_ZERO" << done;
    QTest::newRow("illegal instruction")
            << "illegal" << SIGILL << "EXCEPTION_ILLEGAL_INSTRUCTION" << done;
    QTest::newRow("abort") << "abort" << SIGABRT << "Unrecognized Exception" << done;
    QTest::newRow("deep recursion") << "recurse" << SIGSEGV << "EXCEPTION_STACK_OVERFLOW"
                                    << "==== STACK TRACE UNAVAILABLE ====";
    QTest::newRow("deep recursion in a worker thread")
            << "recurse-worker" << SIGSEGV << "EXCEPTION_STACK_OVERFLOW"
            << "==== STACK TRACE UNAVAILABLE ====";
}

void TestCrashHandler::fault()
{
    QFETCH(QString, mode);
    QFETCH(int, signal);
    QFETCH(QString, name);
    QFETCH(QString, endMarker);

    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Under the sanitizers, leave these signals to the handler under test.
    env.insert("ASAN_OPTIONS", "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:detect_leaks=0");
    host.setProcessEnvironment(env);
    host.start(CRASHHOST_PATH, {mode});
    QVERIFY(host.waitForFinished(60000));
    QCOMPARE(host.exitStatus(), QProcess::CrashExit);
    QCOMPARE(host.exitCode(), signal); // died by its own signal

    // A frame without a symbol leaves a space at the start of the next line.
    QStringList lines;
    for (const QString &line : QString::fromLocal8Bit(host.readAllStandardError()).split('\n'))
        lines.append(line.trimmed());
    const int start = lines.indexOf("Error: " + name);
    QVERIFY2(start >= 0, qPrintable(lines.join('\n')));
    QCOMPARE(lines.value(start + 1), QString("==== STACK TRACE ===="));
    const int end = lines.indexOf(endMarker, start);
    QVERIFY2(end > start + 2, qPrintable(lines.join('\n')));

    const QStringList body = lines.mid(start + 2, end - start - 2);
    if (mode.startsWith("recurse")) {
        // addr2line's answer names the recursing function.
        QVERIFY2(body.join('\n').contains("faultRecurse"), qPrintable(body.join('\n')));
    } else {
        // A line per frame, each address at full pointer width.
        const QRegularExpression frame(QString("^0x[0-9a-f]{%1}( \\S+)?$").arg(2 * sizeof(void *)));
        for (const QString &line : body)
            QVERIFY2(frame.match(line).hasMatch(), qPrintable(line));
        QVERIFY(body.size() >= 2);
    }
}

QTEST_GUILESS_MAIN(TestCrashHandler)
#include "tst_crashhandler.moc"
