// The operator alerts in the main window: a sensor lost in the replayed demo
// acquisition raises the alert; the acquisition's teardown switches the
// alerts off.

#include "app/mainwindow.h"
#include "app/metatypes.h"
#include "configfixture.h"
#include "modules/operatoralarms/operatoralarmsalertdialog.h"
#include "tests/app/demoreplay.h"
#include "tests/app/scriptedprompt.h"
#include "tests/app/windowlookup.h"
#include "tests/widgettestmain.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

constexpr int waitMs = 20000; // upper bound of every wait on the replayed chain

OperatorAlarmsAlertDialog *visibleAlert()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *alert = qobject_cast<OperatorAlarmsAlertDialog *>(widget);
        if (alert && alert->isVisible())
            return alert;
    }
    return nullptr;
}

} // namespace

class TestMainWindowOperatorAlarms : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        registerMetaTypes(); // as the program's start does
        const QString error = demo.generate();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void cleanupTestCase() { QTest::qWait(500); }

    void lostSensorRaisesAlertUntilTeardown()
    {
        demo.writeSettingsFile({{QStringLiteral("data_exchange/run_operator_alarms"), true},
                                {QStringLiteral("OperatorAlarms/delay_time_sec"), 0}});
        ConfigFixture db(QStringLiteral("config.sqlite"));
        const QString error = DemoReplay::createDatabase(db);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // E2's window lies between the demo peaks: the finder loses it (with
        // the default exact averaging, as configured).
        QVERIFY(db.exec(QStringLiteral(
                "UPDATE sensors SET bottom = 1550.5, top = 1553.5 WHERE name = 'E2'")));
        QVERIFY(ConfigFixture::openDefaultConnection(QStringLiteral("config.sqlite")));
        ScriptedPrompt prompt;
        MainWindow window(nullptr, &prompt);
        QAction *alarms
                = window.findChild<QAction *>(QStringLiteral("actionStartStopOperatorAlarms"));
        QLabel *label = statusLabel(window, QStringLiteral("OP_ALARMS"));
        QVERIFY(alarms && label);
        // Switched on by its run flag during construction.
        QVERIFY(alarms->isChecked());
        QCOMPARE(label->text(), QStringLiteral("OP_ALARMS: ON"));
        QCOMPARE(alarms->toolTip(), QStringLiteral("Stop operator alarms"));

        window.findChild<QAction *>(QStringLiteral("actionStart_Acquisition"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(visibleAlert(), waitMs);
        OperatorAlarmsAlertDialog *alert = visibleAlert();
        QVERIFY(paneText(window).contains(QStringLiteral("Sensor \"E2\" has been lost at ")));
        QVERIFY(alert->isModal());

        // Acknowledged: the window goes; the dead time keeps the next one away.
        QPointer<OperatorAlarmsAlertDialog> acknowledged = alert;
        QTest::mouseClick(alert->findChild<QPushButton *>(QStringLiteral("pushButtonAcknowledge")),
                          Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!acknowledged, waitMs);
        QTest::qWait(4 * DemoReplay::periodMs);
        QVERIFY(!visibleAlert());

        // The teardown switches the alerts off through their toggle.
        QAction *start = window.findChild<QAction *>(QStringLiteral("actionStart_Acquisition"));
        window.findChild<QAction *>(QStringLiteral("actionStop_Acquisition"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), waitMs);
        QVERIFY(!alarms->isChecked());
        QCOMPARE(label->text(), QStringLiteral("OP_ALARMS: OFF"));
        QTRY_VERIFY_WITH_TIMEOUT(
                paneText(window).contains(QStringLiteral("Operator alarms have been stoped")),
                waitMs);
        QCOMPARE(prompt.requests().size(), 0);
    }

private:
    DemoReplay demo;
};

VARNEX_WIDGET_TEST_MAIN(TestMainWindowOperatorAlarms)
#include "tst_mainwindowoperatoralarms.moc"
