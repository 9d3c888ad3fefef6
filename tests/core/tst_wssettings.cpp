#include "core/wssettings.h"
#include "tests/widgettestmain.h"

#include <QBitArray>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QWidget>
#include <QtTest>

#include <memory>

#include <unistd.h>

namespace {

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The store's lines as the file holds them, for checks that do not depend on
// the order in which QSettings writes groups.
QStringList fileLines(const QString &path)
{
    return QString::fromUtf8(readBytes(path)).split('\n', Qt::SkipEmptyParts);
}

int warnings = 0;
QtMessageHandler previousHandler = nullptr;

void countWarnings(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtWarningMsg && text.contains("cannot parse"))
        ++warnings;
    else
        previousHandler(type, context, text);
}

} // namespace

// Workspace files are written by hand before a test and read as text after,
// so the checks see the real INI grammar rather than QSettings' own view.
class TestWSSettings : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    int files = 0;

    QString write(const QByteArray &text)
    {
        const QString path = dir.filePath(QStringLiteral("workspace%1.ini").arg(++files));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    void initTestCase();
    void saveModule_data();
    void saveModule();
    void readModule_data();
    void readModule();
    void allModules();
    void typedOptions_data();
    void typedOptions();
    void geometry();
    void unwritable_data();
    void unwritable();
    void unparsableLeftAlone_data();
    void unparsableLeftAlone();
    void defaultStore();
};

void TestWSSettings::initTestCase()
{
    QVERIFY(dir.isValid());
    // QSettings fixes its default paths at first use: point them here first.
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
}

void TestWSSettings::saveModule_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<ModuleOptions>("options");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");
    QTest::addColumn<ModuleOptions>("readBack");

    QTest::newRow("alias") << 1
                           << ModuleOptions{{".alias", "switch"},
                                            {"delay", 500},
                                            {".connected", true}}
                           << QStringList{"switch\\delay=500"}
                           << QStringList{"id_1\\old=1", "switch\\stale=x", "connected"}
                           << ModuleOptions{{".alias", "switch"}, {"delay", "500"}};
    QTest::newRow("own number as alias")
            << 3 << ModuleOptions{{".alias", "id_3"}, {"rate", 9600}}
            << QStringList{"id_3\\rate=9600"} << QStringList{"id_3\\old=1"}
            << ModuleOptions{{".alias", "id_3"}, {"rate", "9600"}};
    QTest::newRow("no alias") << 2 << ModuleOptions{{"on", true}, {"name", "a, b"}}
                              << QStringList{"id_2\\on=true", "id_2\\name=\"a, b\""}
                              << QStringList{"id_2\\old=1"}
                              << ModuleOptions{{"on", "true"}, {"name", "a, b"}};
    // An empty alias keeps to id_N: clearing group "" would wipe the rest.
    QTest::newRow("empty alias") << 4 << ModuleOptions{{".alias", ""}, {"rate", 2}}
                                 << QStringList{"id_4\\rate=2"} << QStringList{"id_4\\old=1"}
                                 << ModuleOptions{{".alias", ""}, {"rate", "2"}};
}

void TestWSSettings::saveModule()
{
    QFETCH(int, id);
    QFETCH(ModuleOptions, options);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    QFETCH(ModuleOptions, readBack);

    const QString path = write("[modules]\n"
                               "id_0\\keep=yes\n"
                               "id_1\\old=1\n"
                               "switch\\stale=x\n"
                               "id_2\\old=1\n"
                               "id_3\\old=1\n"
                               "id_4\\old=1\n"
                               "geometry\\id_2_Switch=@ByteArray(abc)\n"
                               "[mainwindow]\n"
                               "state=@ByteArray(s)\n");
    {
        WSSettings settings(path);
        QVERIFY(settings.saveModuleSetting(id, &options));
        QVERIFY(!settings.saveModuleSetting(id, nullptr));
    }
    const QStringList lines = fileLines(path);
    for (const QString &line : present
                 + QStringList{"id_0\\keep=yes", "geometry\\id_2_Switch=@ByteArray(abc)",
                               "state=@ByteArray(s)"})
        QVERIFY2(lines.contains(line), qPrintable(line));
    for (const QString &text : absent)
        QVERIFY2(!lines.join('\n').contains(text), qPrintable(text));

    // A later run reads the table back, numbers and flags as text.
    WSSettings later(path);
    ModuleOptions table{{".alias", options.value(".alias")}};
    if (!options.contains(".alias"))
        table.clear();
    QVERIFY(later.readModuleSetting(id, &table));
    QCOMPARE(table, readBack);
}

void TestWSSettings::readModule_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<ModuleOptions>("before");
    QTest::addColumn<ModuleOptions>("after");

    QTest::newRow("alias group overrides number group")
            << 2 << ModuleOptions{{".alias", "later"}, {"delay", 9}}
            << ModuleOptions{{".alias", "later"}, {"delay", "2"}, {"only", "x"}};
    QTest::newRow("alias read from the number group")
            << 5 << ModuleOptions{}
            << ModuleOptions{{".alias", "five"}, {".hidden", "h"}, {"a", "1"}};
    QTest::newRow("empty alias reads id_N only")
            << 6 << ModuleOptions{{".alias", ""}} << ModuleOptions{{".alias", ""}, {"a", "1"}};
    QTest::newRow("nothing stored") << 9 << ModuleOptions{{"x", 1}} << ModuleOptions{{"x", 1}};
}

void TestWSSettings::readModule()
{
    QFETCH(int, id);
    QFETCH(ModuleOptions, before);
    QFETCH(ModuleOptions, after);

    const QString path = write("[modules]\n"
                               "id_2\\delay=1\n"
                               "id_2\\only=x\n"
                               "later\\delay=2\n"
                               "id_5\\.alias=five\n"
                               "id_5\\.hidden=h\n"
                               "five\\a=1\n"
                               "id_6\\a=1\n"
                               "loose=3\n"
                               "geometry\\id_6_Main=@ByteArray(g)\n");
    const QByteArray bytes = readBytes(path);
    {
        WSSettings settings(path);
        QVERIFY(settings.readModuleSetting(id, &before));
        QVERIFY(!settings.readModuleSetting(id, nullptr));
        QCOMPARE(before, after);
    }
    QCOMPARE(readBytes(path), bytes);
}

void TestWSSettings::allModules()
{
    const QString path = write("[modules]\n"
                               "id_0\\a=old\n"
                               "id_1\\a=untouched\n"
                               "sw\\b=old\n");
    ModuleOptions first{{"a", "new"}};
    ModuleOptions third{{".alias", "sw"}, {"b", "new"}, {".name", "X"}};
    {
        WSSettings settings(path);
        QVERIFY(settings.saveAllModulesSetting({&first, nullptr, &third}));
        QVERIFY(settings.saveAllModulesSetting({}));
    }
    const QStringList lines = fileLines(path);
    QVERIFY(lines.contains("id_0\\a=new"));
    QVERIFY(lines.contains("id_1\\a=untouched"));
    QVERIFY(lines.contains("sw\\b=new"));
    QVERIFY(!lines.join('\n').contains("name"));

    WSSettings later(path);
    ModuleOptions a;
    ModuleOptions c{{".alias", "sw"}};
    QVERIFY(later.readAllModulesSetting({&a, nullptr, &c}));
    QVERIFY(later.readAllModulesSetting({}));
    QCOMPARE(a, ModuleOptions({{"a", "new"}}));
    QCOMPARE(c, ModuleOptions({{".alias", "sw"}, {"b", "new"}}));
}

void TestWSSettings::typedOptions_data()
{
    QTest::addColumn<QVariant>("value");

    const QVariantMap map{{"gain", 2.5}, {"names", QStringList{"a", "b"}}};
    QTest::newRow("table") << QVariant(map);
    QTest::newRow("hash of tables")
            << QVariant(ModuleOptions{{"inner", map}, {"n", qlonglong(1) << 40}});
    QTest::newRow("list of one") << QVariant(QVariantList{QVariant(7)});
    // The port selector keeps its selected channels so.
    QTest::newRow("bits") << QVariant(QBitArray(11, true));
    QTest::newRow("nested list") << QVariant(
            QVariantList{QVariantList{1u, QByteArray("\0\xff", 2)}, QVariant(), QChar('x'), true});
    QTest::newRow("date and time") << QVariant(QDateTime(QDate(2024, 2, 29), QTime(1, 2, 3)));
    QTest::newRow("date and time in a zone") << QVariant(
            QDateTime(QDate(2024, 2, 29), QTime(1, 2, 3), QTimeZone(QByteArray("UTC+02:00"))));
    QTest::newRow("dates and float")
            << QVariant(QVariantList{QDate(2024, 2, 29), QTime(23, 59, 58), 1.5f});
}

// Options of types QSettings keeps in its "@Variant(" form are checked before
// they are decoded; what the store writes itself comes back unchanged.
void TestWSSettings::typedOptions()
{
    QFETCH(QVariant, value);
    const QString path = write("");
    ModuleOptions options{{"v", value}};
    {
        WSSettings settings(path);
        QVERIFY(settings.saveModuleSetting(0, &options));
    }
    QVERIFY(readBytes(path).contains("@Variant(") || readBytes(path).contains("@DateTime("));
    WSSettings later(path);
    QVERIFY(!later.damaged());
    ModuleOptions table;
    QVERIFY(later.readModuleSetting(0, &table));
    QCOMPARE(table.value("v"), value);
}

void TestWSSettings::geometry()
{
    const QString path = write("[modules]\nid_2\\rate=1\n");
    QWidget window;
    window.setGeometry(40, 50, 300, 200);
    const QByteArray saved = window.saveGeometry();
    {
        WSSettings settings(path);
        QCOMPARE(settings.readMWGeometry(), QByteArray());
        QVERIFY(settings.saveMWGeometry("geo"));
        QVERIFY(settings.saveMWState("state"));
        QVERIFY(settings.saveModuleGeometry(2, &window, "Switch"));
        QVERIFY(!settings.saveModuleGeometry(2, nullptr, "Other"));
    }
    const QStringList lines = fileLines(path);
    QVERIFY(lines.contains("geometry=@ByteArray(geo)"));
    QVERIFY(lines.contains("id_2\\rate=1"));
    QVERIFY(lines.filter("geometry\\id_2_Switch=@ByteArray(").size() == 1);

    WSSettings later(path);
    QCOMPARE(later.readMWGeometry(), QByteArray("geo"));
    QCOMPARE(later.readMWState(), QByteArray("state"));
    QCOMPARE(later.readModuleGeometry(2, "Switch"), saved);
    QCOMPARE(later.readModuleGeometry(2, "Other"), QByteArray());
    QCOMPARE(later.readModuleGeometry(3, "Switch"), QByteArray());
}

void TestWSSettings::unwritable_data()
{
    QTest::addColumn<bool>("readOnlyFile");

    QTest::newRow("read-only file") << true;
    QTest::newRow("directory is a file") << false;
}

void TestWSSettings::unwritable()
{
    QFETCH(bool, readOnlyFile);

    QString path;
    if (readOnlyFile) {
        if (geteuid() == 0)
            QSKIP("root writes read-only files");
        const QString sub = dir.filePath(QStringLiteral("ro%1").arg(++files));
        QVERIFY(QDir().mkpath(sub));
        path = sub + "/workspace.ini";
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[mainwindow]\nstate=@ByteArray(s)\n");
        file.close();
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
        QVERIFY(QFile::setPermissions(sub, QFile::ReadOwner | QFile::ExeOwner));
    } else {
        path = write("not a directory") + "/workspace.ini";
    }

    WSSettings settings(path);
    ModuleOptions options{{"a", 1}};
    QVERIFY(!settings.saveMWGeometry("geo"));
    QVERIFY(!settings.saveModuleSetting(0, &options));
    QVERIFY(!settings.saveAllModulesSetting({&options}));
}

void TestWSSettings::unparsableLeftAlone_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("refused");
    QTest::newRow("unclosed section header") << QByteArray("[mainwindow]\ngeometry=@ByteArray(g)\n"
                                                           "[modules\nid_0\\a=1\n[other]\nb=2\n")
                                             << false;
    // Qt finds a broken line only when its section is first read.
    QTest::newRow("line without a value in a section never read")
            << QByteArray("[mainwindow]\ngeometry=@ByteArray(g)\n[other]\nbroken\nb=2\n") << false;
    // Qt would size a vector of 0x37412000 points ("7A \0") and abort: type
    // 0x47 ("\0\0\0G"; "\x" without a hex digit gives nothing) is a polygon.
    const QByteArray huge("@Variant(\\0\\0\\0\\xG7\\x41\\x20\\0\\0)");
    const QByteArray head("[mainwindow]\ngeometry=@ByteArray(g)\n[modules]\nid_0\\a=1\n");
    QTest::newRow("polygon claiming a huge point count") << head + "id_0\\k=" + huge + "\n" << true;
    QTest::newRow("list claiming more elements than its bytes")
            << head + "id_0\\k=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n"
            << true;
    QTest::newRow("escaped at sign in a list element") << head + "id_0\\k=a, \\x40" + huge.mid(1)
                    + "\n" << true;
    QTest::newRow("polygon as a date and time")
            << head + "id_0\\k=@DateTime(\\0\\0\\0G\\0\\x7f\\xff\\xff\\xff)\n"
            << true;
    // Qt reads a zone it does not know and crashes writing it back.
    QTest::newRow("date and time in an unknown zone") << head
                    + "id_0\\k=@DateTime(\\0\\0\\0\\x10\\0\\0\\0\\0\\0\\0\\x25"
                      "\\x8a\\xa3\\0\\0\\0\\0\\x3\\0\\0\\0\\x4\\0X\\0Y)\n"
                                                      << true;
    QTest::newRow("quoted after a continued line") << head + "id_0\\k=\\\r\n\"\"  " + huge + "\n"
                                                   << true;
}

void TestWSSettings::unparsableLeftAlone()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, refused);
    const QString path = write(text);
    warnings = 0;
    previousHandler = qInstallMessageHandler(countWarnings);
    {
        WSSettings settings(path);
        QVERIFY(settings.damaged());
        if (refused) {
            // Nothing of such a file is read: the host starts with defaults.
            ModuleOptions table{{"a", 0}};
            QCOMPARE(settings.readMWGeometry(), QByteArray());
            QVERIFY(settings.readModuleSetting(0, &table));
            QCOMPARE(table, ModuleOptions({{"a", 0}}));
        }
        ModuleOptions options{{"a", 2}};
        QVERIFY(!settings.saveMWGeometry("geo"));
        QVERIFY(!settings.saveMWState("state"));
        QVERIFY(!settings.saveModuleSetting(0, &options));
        QVERIFY(!settings.saveAllModulesSetting({&options}));
        QWidget window;
        QVERIFY(!settings.saveModuleGeometry(0, &window, "Main"));
    }
    qInstallMessageHandler(previousHandler);
    QCOMPARE(warnings, 1);
    QCOMPARE(readBytes(path), text);
}

void TestWSSettings::defaultStore()
{
    QCoreApplication::setOrganizationName("VarnexTest");
    QCoreApplication::setApplicationName("workspace");
    ModuleOptions options{{"a", 1}};
    {
        WSSettings settings;
        QCOMPARE(settings.fileName(), dir.filePath("config/VarnexTest/workspace.conf"));
        QVERIFY(settings.saveModuleSetting(0, &options));
    }
    QVERIFY(fileLines(dir.filePath("config/VarnexTest/workspace.conf")).contains("id_0\\a=1"));
}

VARNEX_WIDGET_TEST_MAIN(TestWSSettings)

#include "tst_wssettings.moc"
