#include "app/apppaths.h"
#include "app/settingsfile.h"
#include "config/deviceoptions.h"
#include "device/scpiclientwidget.h"
#include "settingsfilefailure.h"
#include "tests/handeditedsettings.h"
#include "tests/widgettestmain.h"
#include "views/viewtraces.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QtTest>

#include <functional>

namespace {

const QString pathKey = QStringLiteral("interrogator_emulation/default_path");

QString folderName()
{
    return QString::fromUtf8("/srv/спектры 2/демо");
}

QByteArray fileBytes()
{
    QFile file(settingsFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes a widget that keeps its own state in the settings file, changes that
// state and has the widget save it.
using StateSave = std::function<void()>;

template<typename T>
T *child(QWidget *parent, const char *name)
{
    return parent->findChild<T *>(QLatin1String(name));
}

void saveViewLegend()
{
    ViewTraces view;
    child<QCheckBox>(&view, "checkBoxLegend")->setChecked(true);
    view.saveSettings();
}

// Stored as it is ticked.
void saveEmulationFlag()
{
    DeviceOptions editor;
    child<QCheckBox>(&editor, "checkBoxEmulating")->setChecked(true);
}

// Stored as the console closes.
void closeScpiConsole()
{
    ScpiClientWidget console;
    child<QComboBox>(&console, "comboBoxComm")->addItem(QStringLiteral("*IDN?"));
}

} // namespace

Q_DECLARE_METATYPE(StateSave)

// The settings file's text is UTF-8 both ways; what Qt wrote escaped
// before reads the same.
class tst_SettingsFile : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { QFile::remove(settingsFilePath()); }
    void readsTextAsWritten_data();
    void readsTextAsWritten();
    void writesTextAsUtf8();
    void failedStateSaveLeavesNothingPending_data();
    void failedStateSaveLeavesNothingPending();
};

void tst_SettingsFile::readsTextAsWritten_data()
{
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("typed in UTF-8, as the run script writes it")
            << QByteArray("default_path=") + folderName().toUtf8();
    QTest::newRow("escaped, as the program wrote it before")
            << QByteArray(R"(default_path=/srv/\x441\x43f\x435\x43a\x442\x440\x44b 2/)"
                          R"(\x434\x435\x43c\x43e)");
}

void tst_SettingsFile::readsTextAsWritten()
{
    QFETCH(QByteArray, line);

    QVERIFY(writeSettingsText("[interrogator_emulation]\n" + line + '\n'));
    QCOMPARE(SettingsFile().value(pathKey).toString(), folderName());
}

// A value the program stores lands in the file as UTF-8, and one stored
// escaped before is written so too when the file is rewritten.
void tst_SettingsFile::writesTextAsUtf8()
{
    QVERIFY(writeSettingsText(
            "[TraceSaver]\ndirectory=/data/\\x442\\x440\\x430\\x441\\x441\\x44b\n"));
    SettingsFile().setValue(pathKey, folderName());

    const QByteArray bytes = fileBytes();
    QVERIFY2(bytes.contains("default_path=" + folderName().toUtf8() + '\n'), bytes.constData());
    QVERIFY2(bytes.contains(QString::fromUtf8("directory=/data/трассы\n").toUtf8()),
             bytes.constData());
    QVERIFY(writeSettingsText(bytes)); // read anew, as the next run does
    const SettingsFile reread;
    QCOMPARE(reread.value(pathKey).toString(), folderName());
    QCOMPARE(reread.value("TraceSaver/directory").toString(), QString::fromUtf8("/data/трассы"));
}

void tst_SettingsFile::failedStateSaveLeavesNothingPending_data()
{
    QTest::addColumn<StateSave>("save");
    // The key the save fails to store, and what another writer stores there
    // after it.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("othersLines");
    QTest::addColumn<QString>("othersValue");

    QTest::newRow("spectra view's legend flag")
            << StateSave(saveViewLegend) << "view_traces/checkbox_legend"
            << QByteArray("[view_traces]\ncheckbox_legend=false\n") << "false";
    QTest::newRow("record editor's emulation flag")
            << StateSave(saveEmulationFlag) << "interrogator_emulation/status"
            << QByteArray("[interrogator_emulation]\nstatus=0\n") << "0";
    QTest::newRow("SCPI command history")
            << StateSave(closeScpiConsole) << "scpi_widget/last_commands/1/command"
            << QByteArray("[scpi_widget]\nlast_commands\\1\\command=*RST\n"
                          "last_commands\\size=1\n")
            << "*RST";
}

// A widget's save of its state that fails leaves nothing for a later save
// to store over a value another writer (another instance of the program)
// gave the key meanwhile.
void tst_SettingsFile::failedStateSaveLeavesNothingPending()
{
    QFETCH(StateSave, save);
    QFETCH(QString, key);
    QFETCH(QByteArray, othersLines);
    QFETCH(QString, othersValue);

    QVERIFY(writeSettingsText("[core]\nconfiguration_number=1\n"));
    {
        SettingsFileFailure failing(QStringLiteral("read-only file"));
        if (!failing.whyNot().isEmpty())
            QSKIP(qPrintable(failing.whyNot()));
        QTest::ignoreMessage(
                QtCriticalMsg,
                QRegularExpression(QStringLiteral("cannot be written: it is read-only")));
        save();
    }
    QVERIFY(writeSettingsText("[core]\nconfiguration_number=2\n" + othersLines));
    const SettingsFileSave later
            = writeSettingsFile(settingsFilePath(), {}, [](QSettings &settings, bool) {
                  settings.setValue(QStringLiteral("Other/key"), 5);
              });
    QVERIFY(later.landed());

    const SettingsFile settings;
    QCOMPARE(settings.value(key).toString(), othersValue);
    QCOMPARE(settings.value(QStringLiteral("core/configuration_number")).toInt(), 2);
    QCOMPARE(settings.value(QStringLiteral("Other/key")).toInt(), 5);
}

VARNEX_WIDGET_TEST_MAIN(tst_SettingsFile)
#include "tst_settingsfile.moc"
