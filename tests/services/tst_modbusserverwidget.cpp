// The "ModBus Server" tab on real configuration files: adding supervisers
// at the next free input register, the rows it paints and writes, its eight
// settings, its actions in the main window, and a real export server in a
// thread of its own that an outside client reads.

#include "app/apppaths.h"
#include "app/appsettings.h"
#include "app/mainwindow.h"
#include "app/metatypes.h"
#include "configfixture.h"
#include "modbusclientprocess.h"
#include "services/modbusserver.h"
#include "services/modbusserverwidget.h"
#include "tests/app/scriptedprompt.h"
#include "tests/app/settingsfilefailure.h"
#include "tests/handeditedsettings.h"
#include "tests/widgettestmain.h"

#include <QAbstractItemDelegate>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QThread>
#include <QToolBar>
#include <QtTest>

#include <memory>

namespace {

// Text of each action: "|" for a separator.
QStringList entries(const QList<QAction *> &actions)
{
    // Each action becomes one string, so a toolbar or menu can be compared with QCOMPARE as one
    // list. Separators have no text, so "|" keeps their places visible; for example, a bar of
    // Open, a separator and Quit gives {"Open", "|", "Quit"}.
    QStringList texts;
    for (const QAction *action : actions)
        texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
    return texts;
}

} // namespace

// Each test slot runs against a fresh SQLite file that init builds: one version with a device
// named "Static" and three sensors, A, B and C. The tab under test gets the shared ScriptedPrompt,
// which answers its dialogs in the order they were queued with answer(). Settings go to the real
// settings file, which init removes first.
class TestModBusServerWidget : public QObject
{
    Q_OBJECT

private:
    // Relative to the working directory. Both the fixture and rows() open this same file, so what
    // the tab writes can be read back through sqlite3.
    const QString dbPath = QStringLiteral("config.sqlite");
    std::unique_ptr<ConfigFixture> db;
    // Stays -1 until init stores the id of the version that every tab in these tests is built for.
    int version = -1;
    QMap<QString, int> sensorIds;
    // Handed to every tab these tests build. Its answers are queued before the call that opens a
    // dialog, and requests() records each dialog it was asked to run.
    ScriptedPrompt prompt;
    QStringList ticked; // names checked in the picker

    // Looks a widget up by its object name. findChild gives nullptr when no child has that name,
    // so the names here must match the form's own.
    template<class T>
    static T *child(QWidget *tab, const char *name)
    {
        return tab->findChild<T *>(QLatin1String(name));
    }

    // Built without a parent for the fixture's version. It is shown at once because showing makes
    // the tab load its settings, which settings() and actionsFollowTheTab check.
    std::unique_ptr<ModBusServerWidget> shownTab()
    {
        auto tab = std::make_unique<ModBusServerWidget>(nullptr, version, &prompt);
        tab->show();
        return tab;
    }

    // Output comes back as text: columns joined by "|" and rows by newlines, for example
    // "A|0\nB|2". A statement that prints nothing gives an empty string, which addingStops relies
    // on.
    QString rows(const QString &sql) const { return ConfigFixture::sqlite3(dbPath, sql); }

    // Writes straight to the file, past the tab, as another program or an earlier run would. The
    // QSettings destructor at the end of the scope writes the values out to disk.
    static void writeIni(const QVariantMap &values)
    {
        QSettings settings(settingsFilePath(), QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            settings.setValue(it.key(), it.value());
    }

private slots:
    void initTestCase()
    {
        // As the program's start does, for the queued hops to the server.
        registerMetaTypes();
    }

    // Clears the settings file so that each test starts from the tab's defaults unless it writes
    // its own values first.
    void init()
    {
        QFile::remove(settingsFilePath());
        db = std::make_unique<ConfigFixture>(dbPath);
        QVERIFY(ConfigFixture::openDefaultConnection(dbPath));
        version = db->addVersion();
        const int device = db->addDevice(version, QStringLiteral("Static"), 1);
        sensorIds.clear();
        for (const char *name : {"A", "B", "C"}) {
            ConfigFixture::Sensor sensor;
            sensor.name = QLatin1String(name);
            // QList::value gives 0 when the device has no channel, so the sensors are still added.
            sensor.intChannelId = db->intChannelIds(device).value(0);
            sensorIds.insert(sensor.name, db->addSensor(version, sensor));
        }
        // A single check after all the adds: the fixture keeps its error, so the first failure
        // among them shows here.
        QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
        prompt.clear();
        ticked.clear();
        // The hook reads `ticked` when the picker is about to run, not when it is set. A test can
        // therefore set `ticked` after building the tab, and each picker ticks exactly those
        // names.
        prompt.beforeExec = [this](QDialog *picker) {
            checkPickerSensors(picker,
                               [this](const QString &name) { return ticked.contains(name); });
        };
    }

    // Undoes init in reverse: the fixture goes first, then the default connection.
    void cleanup()
    {
        db.reset();
        ConfigFixture::closeDefaultConnection();
    }

    // Each row gives the saved float setting, the form's float and time combo indices, and an
    // optional superviser already stored for C. It then gives the sensors to pick and the offsets
    // expected for the new rows. The picked names come back with table code 4 and data kind 1, as
    // the join in defaultOffsets checks.
    void defaultOffsets_data()
    {
        QTest::addColumn<int>("savedFloats");
        QTest::addColumn<int>("floats");
        QTest::addColumn<int>("time");
        QTest::addColumn<QVector<int>>("existing"); // data kind, table, offset
        QTest::addColumn<QStringList>("picked");
        QTest::addColumn<QString>("offsets"); // of the new rows
        const QStringList three{"A", "B", "C"};
        // With Float, each new superviser takes two registers from 0 on: A gets 0, B gets 2 and C
        // gets 4.
        QTest::newRow("Float") << 0 << 0 << 1 << QVector<int>() << three << "0\n2\n4";
        // With Double, each takes four: 0, 4 and 8.
        QTest::newRow("Double") << 0 << 1 << 1 << QVector<int>() << three << "0\n4\n8";
        // A time entry stored at 10 takes four registers when the time combo is at 1, covering 10
        // to 13, so A goes to 14.
        QTest::newRow("time msec at 10")
                << 0 << 0 << 1 << QVector<int>{3, 4, 10} << QStringList{"A"} << "14";
        // With the time combo at 0, the same entry takes two registers, covering 10 and 11, so A
        // goes to 12.
        QTest::newRow("time sec at 10")
                << 0 << 0 << 0 << QVector<int>{3, 4, 10} << QStringList{"A"} << "12";
        // An entry in table 3 does not count toward the input-register layout, so A starts at 0
        // although something sits at 100.
        QTest::newRow("holding register ignored")
                << 0 << 0 << 1 << QVector<int>{1, 3, 100} << QStringList{"A"} << "0";
        // The form's Float is used even though Double was saved. The entry at 6 then covers 6 and
        // 7, and the new rows follow at 8, 10 and 12, two registers each.
        QTest::newRow("form's Float, saved Double")
                << 1 << 0 << 1 << QVector<int>{1, 4, 6} << three << "8\n10\n12";
        // The reverse case: the form's Double makes the entry at 6 cover 6 to 9. A then goes to 10
        // and B to 14, four registers apart.
        QTest::newRow("form's Double, saved Float")
                << 0 << 1 << 1 << QVector<int>{1, 4, 6} << QStringList{"A", "B"} << "10\n14";
    }

    // The saved value is written before the tab exists, so the tab's show loads it. The combos are
    // then changed, which makes the form and the file disagree. The two spies start after that
    // change, so they count only what AddSensorSuperviser itself does.
    void defaultOffsets()
    {
        QFETCH(int, savedFloats);
        QFETCH(int, floats);
        QFETCH(int, time);
        QFETCH(QVector<int>, existing);
        QFETCH(QStringList, picked);
        QFETCH(QString, offsets);
        writeIni({{"modbusserver/floats_representing", savedFloats}});
        if (!existing.isEmpty())
            db->addSensorSuperviser(version, sensorIds["C"], existing[0], existing[1], existing[2]);
        auto tab = shownTab();
        child<QComboBox>(tab.get(), "comboBoxModbusFloatsRepresenting")->setCurrentIndex(floats);
        child<QComboBox>(tab.get(), "comboBoxModbusTimeRepresenting")->setCurrentIndex(time);
        QSignalSpy maps(tab.get(), &ModBusServerWidget::supervisersUpdated);
        QSignalSpy logs(tab.get(), &ModBusServerWidget::logMessage);

        ticked = picked;
        prompt.answer(int(QDialog::Accepted));
        tab->AddSensorSuperviser();

        QCOMPARE(logs.size(), 0);
        QCOMPARE(prompt.requests().size(), 1);
        QCOMPARE(prompt.requests().at(0).title, QStringLiteral("Sensors Select"));
        // When a row stores a superviser beforehand, that row is skipped so that only the new rows
        // are compared.
        const int firstNew = existing.isEmpty() ? 0 : 1;
        // The picked names are joined into one expected text. For example, {"A", "B"} gives
        // "A|4|1\nB|4|1", matching one line per new superviser in insertion order.
        QCOMPARE(
                rows(QStringLiteral("SELECT s.name, m.code, k.code FROM sensorsupervisers v "
                                    "JOIN sensors s ON s.idsensor = v.fk_sensor "
                                    "JOIN modbustables m ON m.idmodbustable = v.fk_modbus_table "
                                    "JOIN modbusdatakinds k ON k.idmodbusdatakind = v.fk_data_kind "
                                    "WHERE v.fk_version = %1 ORDER BY v.idsensorsuperviser "
                                    "LIMIT -1 OFFSET %2")
                             .arg(version)
                             .arg(firstNew)),
                (picked.join("|4|1\n") + "|4|1"));
        // Not limited to the version, since the fixture holds only one; the OFFSET again skips the
        // row stored beforehand.
        QCOMPARE(rows(QStringLiteral("SELECT data_offset FROM sensorsupervisers "
                                     "ORDER BY idsensorsuperviser LIMIT -1 OFFSET %1")
                              .arg(firstNew)),
                 offsets);
        // The table shows the new rows and the new map went out once.
        auto *view = child<QTableView>(tab.get(), "tableViewSensorSupervisers");
        QCOMPARE(view->model()->rowCount(), firstNew + picked.size());
        // Adding several sensors sends the map out once, not once per sensor.
        QCOMPARE(maps.size(), 1);
        QCOMPARE(maps[0][0].value<QVector<SensorSuperviser>>().size(), firstNew + picked.size());
    }

    // These are the cases where adding stops partway. "breakage" is SQL run before the tab is
    // built, "expectedLogs" lists the logMessage texts, and "stored" gives the rows left as
    // name|offset.
    void addingStops_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("picked");
        QTest::addColumn<QString>("breakage"); // SQL run before adding
        QTest::addColumn<QStringList>("expectedLogs");
        QTest::addColumn<QString>("stored"); // names and offsets after adding
        QTest::newRow("picker cancelled") << int(QDialog::Rejected) << QStringList{"A"} << QString()
                                          << QStringList() << QString();
        QTest::newRow("nothing checked") << int(QDialog::Accepted) << QStringList() << QString()
                                         << QStringList() << QString();
        // Without the input-register table nothing is stored. The one log line has an empty
        // message before the widget's tag.
        QTest::newRow("no input-register table")
                << int(QDialog::Accepted) << QStringList{"A", "B"}
                << "DELETE FROM modbustables WHERE code = 4"
                << QStringList{" [ModBusServerWidget]."} << QString();
        // The trigger refuses B only. A is already stored at 0 and is not rolled back, C is never
        // tried, and the log carries SQLite's text followed by the driver's.
        QTest::newRow("second insert fails")
                << int(QDialog::Accepted) << QStringList{"A", "B", "C"}
                << "CREATE TRIGGER refuse_b BEFORE INSERT ON sensorsupervisers "
                   "WHEN NEW.fk_sensor = (SELECT idsensor FROM sensors WHERE name = 'B') "
                   "BEGIN SELECT RAISE(ABORT, 'refused'); END;"
                << QStringList{"refused Unable to fetch row [ModBusServerWidget]."} << "A|0";
    }

    void addingStops()
    {
        QFETCH(int, answer);
        QFETCH(QStringList, picked);
        QFETCH(QString, breakage);
        QFETCH(QStringList, expectedLogs);
        QFETCH(QString, stored);
        // The breakage must print nothing through sqlite3. If it prints anything, that output (an
        // error, for instance) becomes the failure message.
        if (!breakage.isEmpty())
            QVERIFY2(rows(breakage).isEmpty(), qPrintable(rows(breakage)));
        auto tab = shownTab();
        QSignalSpy maps(tab.get(), &ModBusServerWidget::supervisersUpdated);
        QSignalSpy logs(tab.get(), &ModBusServerWidget::logMessage);

        ticked = picked;
        prompt.answer(answer);
        tab->AddSensorSuperviser();

        QStringList logged;
        for (const QList<QVariant> &line : logs)
            logged << line[0].toString();
        QCOMPARE(logged, expectedLogs);
        QCOMPARE(rows(QStringLiteral("SELECT s.name, v.data_offset FROM sensorsupervisers v "
                                     "JOIN sensors s ON s.idsensor = v.fk_sensor "
                                     "ORDER BY v.idsensorsuperviser")),
                 stored);
        // No map goes out in any of these cases, not even when A was stored. The table also stays
        // at its loaded zero rows.
        QCOMPARE(maps.size(), 0);
        QCOMPARE(child<QTableView>(tab.get(), "tableViewSensorSupervisers")->model()->rowCount(),
                 0);
    }

    // Every column of an invalid row is painted, and column 0 holds the superviser's id. The row
    // order is looked up rather than assumed.
    void rowsPaintedEditedAndDeleted()
    {
        // B sticks out before the table's start; A and C are fine.
        const int a = db->addSensorSuperviser(version, sensorIds["A"], 1, 4, 0);
        const int b = db->addSensorSuperviser(version, sensorIds["B"], 1, 4, -4);
        db->addSensorSuperviser(version, sensorIds["C"], 1, 4, 4);
        auto tab = shownTab();
        auto *view = child<QTableView>(tab.get(), "tableViewSensorSupervisers");
        QAbstractItemModel *model = view->model();
        QCOMPARE(model->rowCount(), 3);
        const QString tip = QStringLiteral("Supervisers intersection or invalid offset");
        int offsetColumn = -1;
        for (int row = 0; row < 3; ++row) {
            const int id = model->index(row, 0).data().toInt();
            for (int column = 0; column < model->columnCount(); ++column) {
                const QModelIndex index = model->index(row, column);
                // The Offset column is found by its header text, so the test does not depend on
                // the column order beyond Sensor being column 1.
                if (model->headerData(column, Qt::Horizontal).toString() == "Offset")
                    offsetColumn = column;
                if (id == b) {
                    QCOMPARE(index.data(Qt::BackgroundRole).value<QBrush>(),
                             QBrush(QColor(255, 90, 90, 255)));
                    for (int role : {Qt::ToolTipRole, Qt::StatusTipRole, Qt::WhatsThisRole})
                        QCOMPARE(index.data(role).toString(), tip);
                } else {
                    QVERIFY(!index.data(Qt::BackgroundRole).isValid());
                    QVERIFY(!index.data(Qt::ToolTipRole).isValid());
                }
            }
        }
        // Greater than 0 because column 0 is the id, so a found Offset column can never be 0.
        QVERIFY(offsetColumn > 0);
        QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Sensor"));
        QStyleOptionViewItem option;
        // The Sensor column gets no editor, so a sensor cannot be changed in place, while Offset
        // can be.
        QVERIFY(!view->itemDelegate(model->index(0, 1))
                         ->createEditor(view->viewport(), option, model->index(0, 1)));
        // The editor is created with the viewport as its parent and is then destroyed at once
        // through reset.
        std::unique_ptr<QWidget> editor(
                view->itemDelegate(model->index(0, offsetColumn))
                        ->createEditor(view->viewport(), option, model->index(0, offsetColumn)));
        QVERIFY(editor);
        editor.reset();

        // An edited offset goes to the database and out in the map.
        QSignalSpy maps(tab.get(), &ModBusServerWidget::supervisersUpdated);
        int rowOfA = 0;
        while (model->index(rowOfA, 0).data().toInt() != a)
            ++rowOfA;
        // setData on the Offset cell must reach the database row as well as the model.
        QVERIFY(model->setData(model->index(rowOfA, offsetColumn), 20));
        QCOMPARE(rows(QStringLiteral("SELECT data_offset FROM sensorsupervisers "
                                     "WHERE idsensorsuperviser = %1")
                              .arg(a)),
                 QStringLiteral("20"));
        // At least one map: the edit may send more than one, and the check looks only at the last.
        QVERIFY(maps.size() >= 1);
        const auto map = maps.last()[0].value<QVector<SensorSuperviser>>();
        QVERIFY(std::any_of(map.cbegin(), map.cend(), [a](const SensorSuperviser &entry) {
            return entry.id == a && entry.offset == 20;
        }));

        // Deleting takes the current row; without one it deletes nothing.
        maps.clear();
        // Clearing the current index first means the delete has no row to act on, so all three
        // rows must stay.
        view->setCurrentIndex(QModelIndex());
        tab->DelSensorSuperviser();
        QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM sensorsupervisers")),
                 QStringLiteral("3"));
        int rowOfB = 0;
        while (model->index(rowOfB, 0).data().toInt() != b)
            ++rowOfB;
        // Selecting B's row makes it current, which is what DelSensorSuperviser deletes.
        view->selectRow(rowOfB);
        tab->DelSensorSuperviser();
        QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM sensorsupervisers WHERE "
                                     "idsensorsuperviser = %1")
                              .arg(b)),
                 QStringLiteral("0"));
        QCOMPARE(model->rowCount(), 2);
        // The two delete calls send two maps between them, and the last one holds the two rows
        // that remain.
        QCOMPARE(maps.size(), 2);
        QCOMPARE(maps.last()[0].value<QVector<SensorSuperviser>>().size(), 2);
    }

    // The columns are the values written before the tab is built, the six texts the form should
    // then show, and the expected states of the two order radio pairs.
    void settings_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QStringList>("shown"); // host, port, unit id, floats, ints, time
        QTest::addColumn<bool>("byteForward");
        QTest::addColumn<bool>("wordForward");
        QTest::newRow("nothing stored")
                << QVariantMap() << QStringList{"127.0.0.1", "1550", "1", "0", "0", "1"} << true
                << false;
        // A stored false for byte order wins over the default true, while the other values stay at
        // their defaults.
        QTest::newRow("byte order stored false")
                << QVariantMap{{"modbusserver/forward_byte_order", false}}
                << QStringList{"127.0.0.1", "1550", "1", "0", "0", "1"} << false << false;
        QTest::newRow("all stored")
                << QVariantMap{{"modbusserver/host", "10.1.2.3"},
                               {"modbusserver/port", "502"},
                               {"modbusserver/slave_id", 7},
                               {"modbusserver/floats_representing", 1},
                               {"modbusserver/integers_representing", 1},
                               {"modbusserver/time_representing", 0},
                               {"modbusserver/forward_byte_order", false},
                               {"modbusserver/forward_modbus_word_order", true}}
                << QStringList{"10.1.2.3", "502", "7", "1", "1", "0"} << false << true;
    }

    // The spy is attached before show, so it catches the emissions of the settings load.
    void settings()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QStringList, shown);
        QFETCH(bool, byteForward);
        QFETCH(bool, wordForward);
        writeIni(stored);
        ModBusServerWidget tab(nullptr, version, &prompt);
        QSignalSpy representations(&tab, &ModBusServerWidget::varsRepresUpdated);
        tab.show();

        // Each combo's index becomes text so that it can sit in one QStringList with the line
        // edits.
        const auto combo = [&tab](const char *name) {
            return QString::number(child<QComboBox>(&tab, name)->currentIndex());
        };
        QCOMPARE((QStringList{child<QLineEdit>(&tab, "lineEditIP")->text(),
                              child<QLineEdit>(&tab, "lineEditPort")->text(),
                              QString::number(child<QSpinBox>(&tab, "spinBoxUnitID")->value()),
                              combo("comboBoxModbusFloatsRepresenting"),
                              combo("comboBoxModbusIntegersRepresenting"),
                              combo("comboBoxModbusTimeRepresenting")}),
                 shown);
        QCOMPARE(child<QRadioButton>(&tab, "radioButtonByteOrderForward")->isChecked(),
                 byteForward);
        QCOMPARE(child<QRadioButton>(&tab, "radioButtonByteOrderInverse")->isChecked(),
                 !byteForward);
        QCOMPARE(child<QRadioButton>(&tab, "radioButtonModbusWordOrderForward")->isChecked(),
                 wordForward);
        QCOMPARE(child<QRadioButton>(&tab, "radioButtonModbusWordOrderInverse")->isChecked(),
                 !wordForward);
        // The last emission of the load carries the loaded record.
        QVERIFY(!representations.isEmpty());
        const auto loaded = representations.last()[0].value<VarsRepresentation>();
        QCOMPARE(loaded.floatRepresentation, shown[3].toInt());
        QCOMPARE(loaded.intRepresentation, shown[4].toInt());
        QCOMPARE(loaded.timeRepresentation, shown[5].toInt());
        QCOMPARE(loaded.forwardByteOrder, byteForward);
        QCOMPARE(loaded.forwardWordOrder, wordForward);
        // Loading what the form already shows changes nothing and says nothing.
        representations.clear();
        // Loading a second time, with the form already matching the file, must not emit again.
        tab.loadState();
        QCOMPARE(representations.size(), 0);

        // Hiding writes the eight keys as the form holds them.
        child<QLineEdit>(&tab, "lineEditPort")->setText(QStringLiteral("15020"));
        child<QRadioButton>(&tab,
                            wordForward ? "radioButtonModbusWordOrderInverse"
                                        : "radioButtonModbusWordOrderForward")
                ->setChecked(true);
        tab.hide();
        const QSettings settings(settingsFilePath(), QSettings::IniFormat);
        QCOMPARE(settings.value("modbusserver/host").toString(), shown[0]);
        QCOMPARE(settings.value("modbusserver/port").toString(), QStringLiteral("15020"));
        QCOMPARE(settings.value("modbusserver/slave_id").toString(), shown[2]);
        QCOMPARE(settings.value("modbusserver/floats_representing").toString(), shown[3]);
        QCOMPARE(settings.value("modbusserver/integers_representing").toString(), shown[4]);
        QCOMPARE(settings.value("modbusserver/time_representing").toString(), shown[5]);
        QCOMPARE(settings.value("modbusserver/forward_byte_order").toBool(), byteForward);
        QCOMPARE(settings.value("modbusserver/forward_modbus_word_order").toBool(), !wordForward);
    }

    // The tab's settings go through the one save of the file: a hide whose
    // save fails is logged and leaves nothing pending, so a value another
    // program stores afterwards stays when this program next saves another
    // key.
    void failedSaveLeavesNothingPending()
    {
        writeIni({{"modbusserver/host", "10.0.0.1"}});
        const auto tab = shownTab();
        QCOMPARE(child<QLineEdit>(tab.get(), "lineEditIP")->text(), QStringLiteral("10.0.0.1"));
        {
            // For as long as this scope lasts, the settings file cannot be written. The test is
            // skipped when the setup reports why it cannot be made.
            SettingsFileFailure failing(QStringLiteral("read-only file"));
            if (!failing.whyNot().isEmpty())
                QSKIP(qPrintable(failing.whyNot()));
            // The hide's failed save must log this critical message. QTest would fail the test on
            // an unexpected critical.
            QTest::ignoreMessage(QtCriticalMsg,
                                 QRegularExpression(QStringLiteral("cannot be written: it is "
                                                                   "read-only")));
            tab->hide();
        }
        // Another program's write: a new host, and no port key.
        QVERIFY(writeSettingsText("[modbusserver]\nhost=10.0.0.2\n"));
        AppSettings::instance().setValue(QStringLiteral("Other"), QStringLiteral("key"), 5);

        QSettings settings(settingsFilePath(), QSettings::IniFormat);
        settings.setIniCodec("UTF-8");
        QCOMPARE(settings.value(QStringLiteral("modbusserver/host")).toString(),
                 QStringLiteral("10.0.0.2"));
        QCOMPARE(settings.value(QStringLiteral("Other/key")).toInt(), 5);
        QVERIFY(!settings.contains(QStringLiteral("modbusserver/port")));
    }

    // The field is a line edit's object name. "kept" is what the field shows after the text is
    // typed key by key, so refused keystrokes drop out one at a time.
    void addressAndPortFields_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("port 65535") << "lineEditPort"
                                    << "65535"
                                    << "65535";
        // The final "6" would make the port exceed 65535, so that key is refused and 6553 remains.
        QTest::newRow("port 65536 refused") << "lineEditPort"
                                            << "65536"
                                            << "6553";
        // Zero is refused as the first digit, so nothing is kept.
        QTest::newRow("port 0 refused") << "lineEditPort"
                                        << "0"
                                        << "";
        QTest::newRow("address") << "lineEditIP"
                                 << "192.168.0.10"
                                 << "192.168.0.10";
        QTest::newRow("address octet 256") << "lineEditIP"
                                           << "10.0.0.256"
                                           << "10.0.0.25";
        // The letter is refused and the dot after it is still taken, giving "100.0.1".
        QTest::newRow("address with a letter") << "lineEditIP"
                                               << "10x0.0.1"
                                               << "100.0.1";
    }

    void addressAndPortFields()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        auto tab = shownTab();
        auto *edit = child<QLineEdit>(tab.get(), field.toLatin1().constData());
        // Clears the value loaded on show so that only the typed keys count.
        edit->clear();
        // keyClicks sends one key at a time, so the validator judges each key on its own.
        QTest::keyClicks(edit, typed);
        QCOMPARE(edit->text(), kept);
    }

    // The main window takes its own prompt. The tab widget is the first widget of the splitter
    // that serves as the window's central widget.
    void actionsFollowTheTab()
    {
        ScriptedPrompt windowPrompt;
        auto window = std::make_unique<MainWindow>(nullptr, &windowPrompt);
        window->show();
        auto *tabs = qobject_cast<QTabWidget *>(
                qobject_cast<QSplitter *>(window->centralWidget())->widget(0));
        QVERIFY(tabs);
        const QStringList barBefore = entries(window->toolBar()->actions());
        const QStringList menuBefore = entries(window->submenuAction()->actions());
        QVERIFY(!barBefore.isEmpty());

        // The tab widget takes ownership of this tab. It is still removed and deleted before the
        // window, so the last check sees the bar without it.
        auto *tab = new ModBusServerWidget(nullptr, version, &prompt);
        tabs->addTab(tab, QStringLiteral("ModBus Server"));
        const QStringList own{"Add Superviser", "Del Superviser"};
        // Three rounds show that showing and hiding again neither duplicates the tab's actions nor
        // loses them.
        for (int round = 0; round < 3; ++round) {
            tabs->setCurrentWidget(tab);
            // The tab's two actions and a separator go in just before the last entry of the bar.
            // For example, {"X", "Y"} becomes {"X", "Add Superviser", "Del Superviser", "|", "Y"}.
            QCOMPARE(entries(window->toolBar()->actions()),
                     barBefore.mid(0, barBefore.size() - 1) + own + QStringList{"|"}
                             + barBefore.mid(barBefore.size() - 1));
            // The submenu gets a separator and then the two actions at its end.
            QCOMPARE(entries(window->submenuAction()->actions()),
                     menuBefore + QStringList{"|"} + own);
            // What the hide wrote is what the next show reads.
            child<QLineEdit>(tab, "lineEditPort")->setText(QString::number(1600 + round));
            tabs->setCurrentIndex(0);
            QCOMPARE(entries(window->toolBar()->actions()), barBefore);
            QCOMPARE(entries(window->submenuAction()->actions()), menuBefore);
            QCOMPARE(QSettings(settingsFilePath(), QSettings::IniFormat)
                             .value("modbusserver/port")
                             .toString(),
                     QString::number(1600 + round));
            // A value written while the tab is hidden must appear on its next show.
            writeIni({{"modbusserver/port", QString::number(1700 + round)}});
            tabs->setCurrentWidget(tab);
            QCOMPARE(child<QLineEdit>(tab, "lineEditPort")->text(), QString::number(1700 + round));
            tabs->setCurrentIndex(0);
        }
        tabs->removeTab(tabs->indexOf(tab));
        delete tab;
        QCOMPARE(entries(window->toolBar()->actions()), barBefore);
        window.reset();
        // The connection on the test file is opened again after the window is gone, so cleanup has
        // one to close.
        QVERIFY(ConfigFixture::openDefaultConnection(dbPath));
    }

    // Only the connected state shows "Stop"; connecting and closing show "Start", as unconnected
    // does.
    void buttonFollowsServerState_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        QTest::newRow("unconnected") << int(QModbusDevice::UnconnectedState) << "Start";
        QTest::newRow("connecting") << int(QModbusDevice::ConnectingState) << "Start";
        QTest::newRow("connected") << int(QModbusDevice::ConnectedState) << "Stop";
        QTest::newRow("closing") << int(QModbusDevice::ClosingState) << "Start";
    }

    void buttonFollowsServerState()
    {
        QFETCH(int, state);
        QFETCH(QString, text);
        ModBusServerWidget tab(nullptr, version, &prompt);
        // Every row first goes to the connected state, so that the following change from "Stop" is
        // what the row tests.
        tab.onServerStateChanged(QModbusDevice::ConnectedState);
        tab.onServerStateChanged(QModbusDevice::State(state));
        QCOMPARE(child<QPushButton>(&tab, "pushButtonToggleServer")->text(), text);
    }

    // mbpoll reads the input registers from 10 on, and each expected line is a reference and a
    // value. With the defaults (forward bytes, inverse words), the raw hex shows 0x803F in
    // register 10 and 0x0000 in register 11.
    void drivesARealServer_data()
    {
        QTest::addColumn<QString>("byteOrder"); // radio button to click, or none
        QTest::addColumn<QString>("wordOrder");
        QTest::addColumn<QStringList>("mbpollType");
        QTest::addColumn<QStringList>("lines");
        // 1.0f is 0x3F800000: bytes reversed, low word first.
        QTest::newRow("untouched defaults")
                << QString() << QString() << QStringList{"-t", "3:hex", "-c", "2"}
                << QStringList{"[10]: 0x803F", "[11]: 0x0000"};
        // The byte order is flipped and the word order stays at its default inverse, so mbpoll's
        // plain float read gives 1.
        QTest::newRow("inverse bytes, inverse words")
                << "radioButtonByteOrderInverse" << QString() << QStringList{"-t", "3:float"}
                << QStringList{"[10]: 1"};
        // With forward words, mbpoll needs -B to read the float as 1.
        QTest::newRow("inverse bytes, forward words")
                << "radioButtonByteOrderInverse"
                << "radioButtonModbusWordOrderForward" << QStringList{"-t", "3:float", "-B"}
                << QStringList{"[10]: 1"};
    }

    // A's superviser sits at offset 10 of table 4, so its value is at input register 10. A free
    // port is stored before the show so that the server listens on it.
    void drivesARealServer()
    {
        QFETCH(QString, byteOrder);
        QFETCH(QString, wordOrder);
        QFETCH(QStringList, mbpollType);
        QFETCH(QStringList, lines);
        db->addSensorSuperviser(version, sensorIds["A"], 1, 4, 10);
        const quint16 port = freeTcpPort();
        writeIni({{"modbusserver/port", QString::number(port)}});
        auto tab = shownTab();
        for (const QString &name : {byteOrder, wordOrder}) {
            if (!name.isEmpty())
                child<QRadioButton>(tab.get(), name.toLatin1().constData())->click();
        }

        // Wired as the main window does, after the tab's first show.
        QThread thread;
        auto *server = new ModBusServer(0, false, 1);
        // The server lives in the thread. deleteLater on finished destroys it there when the
        // thread stops.
        server->moveToThread(&thread);
        connect(&thread, &QThread::finished, server, &QObject::deleteLater);
        thread.start();
        // The guard quits and joins the thread on every exit, including a failed QVERIFY that
        // returns early.
        const auto stopThread = qScopeGuard([&thread] {
            thread.quit();
            thread.wait();
        });
        // Blocking, so the server is set up in its thread before anything is connected to it.
        QMetaObject::invokeMethod(server, &ModBusServer::init, Qt::BlockingQueuedConnection);
        connect(tab.get(), &ModBusServerWidget::supervisersUpdated, server,
                &ModBusServer::setSupervisers);
        connect(tab.get(), &ModBusServerWidget::varsRepresUpdated, server,
                &ModBusServer::setVarsRepresentation);
        connect(tab.get(), &ModBusServerWidget::modbusServerToggleDevice, server,
                &ModBusServer::toggleDevice);
        connect(server, &QModbusDevice::stateChanged, tab.get(),
                &ModBusServerWidget::onServerStateChanged);
        auto *button = child<QPushButton>(tab.get(), "pushButtonToggleServer");

        // The click reaches the server's toggleDevice through the queued connection. The button
        // only changes once stateChanged comes back, so QTRY waits for it.
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(button->text(), QStringLiteral("Stop"));
        SensorDef record;
        record.sensorId = sensorIds["A"];
        record.value = 1.0;
        record.measureTime = QDateTime::currentDateTimeUtc();
        // The value is stored in the server's thread, and the call blocks, so it is in place
        // before mbpoll reads.
        QMetaObject::invokeMethod(
                server, [server, record] { server->setSensorDataInternal({record}); },
                Qt::BlockingQueuedConnection);

        QProcess mbpoll;
        // A single poll over TCP, with zero-based references starting at 10, against the port
        // stored above.
        mbpoll.start(QStringLiteral("mbpoll"),
                     QStringList{"-m", "tcp", "-0", "-r", "10", "-1", "-p", QString::number(port)}
                             + mbpollType + QStringList{"127.0.0.1"});
        // Gives mbpoll up to ten seconds to answer.
        QVERIFY(mbpoll.waitForFinished(10000));
        const QString output = QString::fromUtf8(mbpoll.readAllStandardOutput());
        for (const QString &line : lines) {
            const QStringList parts = line.split(QStringLiteral(": "));
            // "[10]: 0x803F" is split at ": " into a reference and a value. Both are escaped and
            // matched on one whole line, with any spacing between them.
            const QRegularExpression pattern(QStringLiteral("^%1:\\s+%2\\s*$")
                                                     .arg(QRegularExpression::escape(parts[0]),
                                                          QRegularExpression::escape(parts[1])),
                                             QRegularExpression::MultilineOption);
            QVERIFY2(output.contains(pattern), qPrintable(output));
        }

        // A second click stops the server, and the button goes back to "Start".
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(button->text(), QStringLiteral("Start"));
    }
};

VARNEX_WIDGET_TEST_MAIN(TestModBusServerWidget)
#include "tst_modbusserverwidget.moc"
