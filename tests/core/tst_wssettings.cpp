#include "core/wssettings.h"
#include "tests/filesizelimit.h"
#include "tests/widgettestmain.h"

#include <QBitArray>
#include <QColor>
#include <QFile>
#include <QFont>
#include <QKeySequence>
#include <QLine>
#include <QPolygonF>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrl>
#include <QUuid>
#include <QWidget>
#include <QtTest>

#include <cstring>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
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

// A date and time (29 February 2024, 01:02:03) in the zone named `zone`, as
// QSettings spells it in the file: Qt 5.6's stream layout, every byte
// escaped. With `fromOffset` the zone is laid out as Qt writes one made from
// an offset of `offsetS` seconds: "OffsetFromUtc", then `zone` as its id.
QByteArray dateTimeValue(const QByteArray &zone, bool fromOffset, int offsetS)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_6);
    stream << quint32(QMetaType::QDateTime) << qint8(0) << QDate(2024, 2, 29).toJulianDay()
           << quint32(QTime(1, 2, 3).msecsSinceStartOfDay()) << qint8(Qt::TimeZone);
    const QString id = QString::fromUtf8(zone);
    if (fromOffset)
        stream << QStringLiteral("OffsetFromUtc") << id << qint32(offsetS) << id << id << qint32(0)
               << id;
    else
        stream << id;
    QByteArray value("@DateTime(");
    for (const char byte : qAsConst(bytes))
        value += "\\x" + QByteArray::number(quint8(byte), 16);
    return value + ')';
}

// The files beside `path` whose names begin with its own.
QStringList filesBeside(const QString &path)
{
    const QFileInfo info(path);
    return info.dir().entryList({info.fileName() + '*'}, QDir::Files | QDir::Hidden);
}

// The store's warnings while it lives; other messages go on as before. A
// test may act on each warning as it is given, while the store is at work.
class Warnings
{
public:
    Warnings()
    {
        caught().clear();
        hook() = nullptr;
        previous() = qInstallMessageHandler(handle);
    }
    ~Warnings()
    {
        qInstallMessageHandler(previous());
        hook() = nullptr;
    }
    const QStringList &texts() const { return caught(); }
    void whenWarned(std::function<void(const QString &)> act) { hook() = std::move(act); }

private:
    static QStringList &caught()
    {
        static QStringList texts;
        return texts;
    }
    static QtMessageHandler &previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static std::function<void(const QString &)> &hook()
    {
        static std::function<void(const QString &)> act;
        return act;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (type == QtWarningMsg && qstrcmp(context.category, "WSSettings") == 0) {
            caught() << text;
            if (hook())
                hook()(text);
        } else if (previous()) {
            previous()(type, context, text);
        }
    }
};

// An option type of a plug-in's own, which the store cannot check.
struct PluginValue
{
    qint32 level = 0;
};

QDataStream &operator<<(QDataStream &stream, const PluginValue &value)
{
    return stream << value.level;
}

QDataStream &operator>>(QDataStream &stream, PluginValue &value)
{
    return stream >> value.level;
}

} // namespace

Q_DECLARE_METATYPE(PluginValue)

// The keys QSettings reads from `text`, by their full names (a key with an
// empty part among them), read from a file of its own.
QStringList keysOf(const QTemporaryDir &dir, const QByteArray &text)
{
    static int copies = 0;
    const QString path = dir.filePath(QStringLiteral("keys%1.ini").arg(++copies));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return {};
    file.close();
    QSettings settings(path, QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    QStringList keys = settings.allKeys();
    keys.sort();
    return keys;
}

// Workspace files are written by hand before a test and read as text after,
// so the checks see the real INI grammar rather than QSettings' own view.
class TestWSSettings : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    int files = 0;
    // A FIFO nobody writes to, as Qt's zone folder reaches it through "../":
    // opening it for reading waits for a writer for ever.
    QByteArray fifoFromZones;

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
    void refusedValueDropped_data();
    void refusedValueDropped();
    void zoneNames_data();
    void zoneNames();
    void changedOnDisk_data();
    void changedOnDisk();
    void keepsChanging_data();
    void keepsChanging();
    void byteOrderMark_data();
    void byteOrderMark();
    void defaultStore();
    void defaultStoreFallbacks_data();
    void defaultStoreFallbacks();
    void fullDisk_data();
    void fullDisk();
    void fullDiskWhileDroppingALine_data();
    void fullDiskWhileDroppingALine();
    void linesQtWouldRewrite_data();
    void linesQtWouldRewrite();
    void emptyLockFile_data();
    void emptyLockFile();
    void startsOverFromTheFile_data();
    void startsOverFromTheFile();
    void cleanupTestCase();
};

void TestWSSettings::initTestCase()
{
    QVERIFY(dir.isValid());
    qRegisterMetaTypeStreamOperators<PluginValue>("PluginValue");
    // QSettings fixes its default paths at first use: point them here first.
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
    qputenv("XDG_CONFIG_DIRS", dir.filePath("system").toUtf8());

    const QString fifo = dir.filePath("fifo");
    QVERIFY(mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    // The kernel takes ".." from where a symbolic link leads.
    const QString zones = QFileInfo("/usr/share/zoneinfo").canonicalFilePath();
    fifoFromZones = QDir(zones.isEmpty() ? "/usr/share/zoneinfo" : zones)
                            .relativeFilePath(QFileInfo(fifo).canonicalFilePath())
                            .toUtf8();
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
    // How the file holds the value; empty for one refused at saving.
    QTest::addColumn<QByteArray>("form");

    const QVariantMap map{{"gain", 2.5}, {"names", QStringList{"a", "b"}}};
    QTest::newRow("table") << QVariant(map) << QByteArray("@Variant(");
    QTest::newRow("hash of tables")
            << QVariant(ModuleOptions{{"inner", map}, {"n", qlonglong(1) << 40}})
            << QByteArray("@Variant(");
    QTest::newRow("list of one") << QVariant(QVariantList{QVariant(7)}) << QByteArray("@Variant(");
    // The port selector keeps its selected channels so.
    QTest::newRow("bits") << QVariant(QBitArray(11, true)) << QByteArray("@Variant(");
    QTest::newRow("nested list") << QVariant(
            QVariantList{QVariantList{1u, QByteArray("\0\xff", 2)}, QVariant(), QChar('x'), true})
                                 << QByteArray("@Variant(");
    QTest::newRow("date and time")
            << QVariant(QDateTime(QDate(2024, 2, 29), QTime(1, 2, 3))) << QByteArray("@DateTime(");
    QTest::newRow("date and time in a zone") << QVariant(
            QDateTime(QDate(2024, 2, 29), QTime(1, 2, 3), QTimeZone(QByteArray("UTC+02:00"))))
                                             << QByteArray("@DateTime(");
    QTest::newRow("date and time in a zone made from an offset")
            << QVariant(QDateTime(QDate(2024, 2, 29), QTime(1, 2, 3), QTimeZone(-19800)))
            << QByteArray("@DateTime(");
    // Qt would look the id up as a file when reading it back.
    QTest::newRow("date and time in a zone of a custom id") << QVariant(
            QDateTime(QDate(2024, 2, 29), QTime(1, 2, 3),
                      QTimeZone("Site/Local", 3600, "Site", "SLT", QLocale::AnyCountry, QString())))
                                                            << QByteArray();
    // Zones Qt reads from its zone folders, though its zone table lacks them.
    const QDateTime leapDay(QDate(2024, 2, 29), QTime(1, 2, 3));
    QList<QByteArray> zones{"Etc/UTC", "CET", "US/Eastern"};
    if (!zones.contains(QTimeZone::systemTimeZoneId()))
        zones << QTimeZone::systemTimeZoneId();
    for (const QByteArray &zone : qAsConst(zones)) {
        if (QFileInfo("/usr/share/zoneinfo/" + zone).isFile())
            QTest::addRow("date and time in %s", zone.constData())
                    << QVariant(QDateTime(leapDay.date(), leapDay.time(), QTimeZone(zone)))
                    << QByteArray("@DateTime(");
    }
    // A list of one or a table is streamed in an older version, which keeps
    // a date and time's zone or offset from UTC no more: only a local or UTC
    // one reads back as it was.
    const QDateTime inCet(leapDay.date(), leapDay.time(), QTimeZone("CET"));
    const QDateTime atOffset(leapDay.date(), leapDay.time(), Qt::OffsetFromUTC, 3600);
    QTest::newRow("zoned date and time in a list of one")
            << QVariant(QVariantList{inCet}) << QByteArray();
    QTest::newRow("zoned date and time in a table")
            << QVariant(QVariantMap{{"when", inCet}, {"n", 1}}) << QByteArray();
    QTest::newRow("date and time at an offset in a hash of lists")
            << QVariant(ModuleOptions{{"at", QVariantList{1, atOffset}}}) << QByteArray();
    QTest::newRow("zoned date and time in the system zone, in a table")
            << QVariant(QVariantMap{{"when", leapDay.toTimeZone(QTimeZone::systemTimeZone())}})
            << QByteArray();
    QTest::newRow("local and UTC dates and times in a table")
            << QVariant(QVariantMap{{"local", leapDay}, {"utc", leapDay.toUTC()}})
            << QByteArray("@Variant(");
    QTest::newRow("zoned dates and times in a list of two")
            << QVariant(QVariantList{inCet, atOffset}) << QByteArray("@DateTime(");
    QTest::newRow("not-a-number in a list of one")
            << QVariant(QVariantList{qQNaN()}) << QByteArray("@Variant(");
    QTest::newRow("dates and float")
            << QVariant(QVariantList{QDate(2024, 2, 29), QTime(23, 59, 58), 1.5f})
            << QByteArray("@Variant(");

    // Qt's small value types, as modules keep them among their options.
    QTest::newRow("point") << QVariant(QPoint(-3, 4)) << QByteArray("@Point(");
    QTest::newRow("size") << QVariant(QSize(640, 480)) << QByteArray("@Size(");
    QTest::newRow("rectangle") << QVariant(QRect(1, 2, 3, 4)) << QByteArray("@Rect(");
    QTest::newRow("line") << QVariant(QLine(1, 2, -3, 4)) << QByteArray("@Variant(");
    QTest::newRow("point, floating") << QVariant(QPointF(1.5, -2.25)) << QByteArray("@Variant(");
    // Qt's comparison finds such a value unequal to itself.
    QTest::newRow("point with a coordinate that is no number")
            << QVariant(QPointF(qQNaN(), -2.25)) << QByteArray("@Variant(");
    QTest::newRow("lines with coordinates that are no number, in a table")
            << QVariant(QVariantMap{{"cut", QLineF(1, qQNaN(), 3, 4)}, {"n", 1}})
            << QByteArray("@Variant(");
    QTest::newRow("size, floating") << QVariant(QSizeF(0.5, 1e9)) << QByteArray("@Variant(");
    QTest::newRow("rectangle, floating")
            << QVariant(QRectF(0.5, 1.5, 2.5, 3.5)) << QByteArray("@Variant(");
    QTest::newRow("line, floating") << QVariant(QLineF(1, 2, 3.5, -4)) << QByteArray("@Variant(");
    QTest::newRow("colour") << QVariant(QColor(10, 20, 30, 40)) << QByteArray("@Variant(");
    QTest::newRow("colour, HSV") << QVariant(QColor::fromHsv(120, 10, 20))
                                 << QByteArray("@Variant(");
    QFont font("Sans Serif");
    font.setPixelSize(17);
    font.setUnderline(true);
    font.setStyleHint(QFont::Monospace, QFont::PreferAntialias);
    QTest::newRow("font") << QVariant(font) << QByteArray("@Variant(");
    const QFont bold(QString(300, 'f'), 12, QFont::Bold, true);
    QTest::newRow("font of a long family, bold") << QVariant(bold) << QByteArray("@Variant(");
    QTest::newRow("font of no family") << QVariant(QFont(QString())) << QByteArray("@Variant(");
    QTest::newRow("url") << QVariant(QUrl("http://example.org:8080/a b?x=1#f"))
                         << QByteArray("\"@Variant(");
    QTest::newRow("uuid") << QVariant(QUuid("{00112233-4455-6677-8899-aabbccddeeff}"))
                          << QByteArray("@Variant(");
    QTest::newRow("port number") << QVariant::fromValue(ushort(502)) << QByteArray("@Variant(");
    QTest::newRow("small numbers") << QVariant(
            QVariantList{QVariant::fromValue(uchar(200)), QVariant::fromValue(short(-3)),
                         QVariant::fromValue(long(-5)), QVariant::fromValue(ulong(6)),
                         QVariant::fromValue(static_cast<signed char>(-7))})
                                   << QByteArray("@Variant(");
    QTest::newRow("key sequence") << QVariant(QKeySequence("Ctrl+A, B"))
                                  << QByteArray("\"Ctrl+A, B\"");
    QTest::newRow("key sequences in a list of one")
            << QVariant(QVariantList{QKeySequence("Ctrl+A, B, C, D")}) << QByteArray("@Variant(");
    QTest::newRow("table of value types")
            << QVariant(QVariantMap{{"id", QUuid("{00112233-4455-6677-8899-aabbccddeeff}")},
                                    {"font", QFont("Mono", 9)},
                                    {"at", QPoint(1, 2)},
                                    {"where", QUrl("file:///tmp/x")}})
            << QByteArray("@Variant(");
    // Two elements are written one by one, each in its own form.
    QTest::newRow("list of value types")
            << QVariant(QVariantList{QPointF(1, 2), QColor(Qt::red), QSize(1, 2)})
            << QByteArray("@Variant(");

    // What the store could not read back is not written.
    QTest::newRow("plug-in type") << QVariant::fromValue(PluginValue{3}) << QByteArray();
    QTest::newRow("plug-in type in a table")
            << QVariant(QVariantMap{{"a", 1}, {"b", QVariant::fromValue(PluginValue{3})}})
            << QByteArray();
    QTest::newRow("plug-in type in a list of two")
            << QVariant(QVariantList{1, QVariant::fromValue(PluginValue{3})}) << QByteArray();
    QTest::newRow("polygon") << QVariant(QPolygonF({QPointF(1, 2)})) << QByteArray();
}

// Options go through a save and, in a later run, a read: each comes back
// equal (taken as its own type, as a module reads it), or is refused at
// saving with the module's other options kept; the file is never refused.
void TestWSSettings::typedOptions()
{
    QFETCH(QVariant, value);
    QFETCH(QByteArray, form);
    const QString path = write("");
    ModuleOptions options{{".alias", "sw"}, {"v", value}, {"keep", 5}};
    {
        Warnings warnings;
        WSSettings settings(path);
        QVERIFY(settings.saveModuleSetting(2, &options));
        if (form.isEmpty()) {
            QCOMPARE(warnings.texts().size(), 1);
            const QString warning = warnings.texts().first();
            QVERIFY2(warning.contains("module 2 (group \"sw\")") && warning.contains("\"v\""),
                     qPrintable(warning));
        } else {
            QCOMPARE(warnings.texts(), QStringList());
        }
    }
    const QStringList lines = fileLines(path);
    QVERIFY(lines.contains("sw\\keep=5"));
    const QStringList stored = lines.filter(QRegularExpression("^sw\\\\v="));
    QCOMPARE(stored.size(), form.isEmpty() ? 0 : 1);
    if (!form.isEmpty())
        QVERIFY2(stored.first().startsWith("sw\\v=" + form), qPrintable(stored.first()));

    // Qt keeps what one store of the process wrote for the next store of the
    // same file: a copy makes Qt decode what the file holds.
    Warnings warnings;
    WSSettings later(write(readBytes(path)));
    QVERIFY(!later.damaged());
    ModuleOptions table{{".alias", "sw"}};
    QVERIFY(later.readModuleSetting(2, &table));
    QCOMPARE(table.value("keep"), QVariant("5"));
    QCOMPARE(table.contains("v"), !form.isEmpty());
    if (!form.isEmpty()) {
        QVariant back = table.value("v");
        QVERIFY(back.convert(value.userType()));
        // Numbers and flags in a list of two come back as text, which Qt's
        // comparison takes for equal; a number that is no number differs
        // from itself there, but streams the same.
        auto streamed = [](const QVariant &v) {
            QByteArray bytes;
            QDataStream stream(&bytes, QIODevice::WriteOnly);
            stream << v;
            return bytes;
        };
        if (back != value)
            QCOMPARE(streamed(back), streamed(value));
        // Qt compares dates and times by their instants alone.
        const QVariantList whens = value.userType() == QMetaType::QVariantList
                ? value.toList()
                : QVariantList{value};
        for (int i = 0; i < whens.size(); ++i) {
            if (whens.at(i).userType() != QMetaType::QDateTime)
                continue;
            const QVariant element
                    = value.userType() == QMetaType::QVariantList ? back.toList().at(i) : back;
            QCOMPARE(element.toDateTime().timeSpec(), whens.at(i).toDateTime().timeSpec());
            QCOMPARE(element.toDateTime().timeZone(), whens.at(i).toDateTime().timeZone());
        }
    }
    QVERIFY(later.saveModuleSetting(2, &table));
    QCOMPARE(warnings.texts(), QStringList());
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
        // A file of the same size, at once: the store reads what it wrote.
        QVERIFY(settings.saveMWGeometry("GEO"));
        QCOMPARE(settings.readMWGeometry(), QByteArray("GEO"));
        QVERIFY(settings.saveMWGeometry("geo"));
        QCOMPARE(settings.readMWGeometry(), QByteArray("geo"));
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
    // The store saved a file that began with a byte order mark, for which Qt
    // reports a format error and keeps it; then its folder became a file.
    QTest::addColumn<bool>("folderGone");

    QTest::newRow("read-only file") << true << false;
    QTest::newRow("directory is a file") << false << false;
    QTest::newRow("folder replaced by a file after a save") << false << true;
}

void TestWSSettings::unwritable()
{
    QFETCH(bool, readOnlyFile);
    QFETCH(bool, folderGone);

    QString path;
    const QString sub = dir.filePath(QStringLiteral("ro%1").arg(++files));
    if (readOnlyFile) {
        if (geteuid() == 0)
            QSKIP("root writes read-only files");
        QVERIFY(QDir().mkpath(sub));
        path = sub + "/workspace.ini";
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[mainwindow]\nstate=@ByteArray(s)\n");
        file.close();
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
        QVERIFY(QFile::setPermissions(sub, QFile::ReadOwner | QFile::ExeOwner));
    } else if (folderGone) {
        QVERIFY(QDir().mkpath(sub));
        path = sub + "/workspace.ini";
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("\xef\xbb\xbf[mainwindow]\nstate=@ByteArray(s)\n");
    } else {
        path = write("not a directory") + "/workspace.ini";
    }

    WSSettings settings(path);
    if (folderGone) {
        QVERIFY(settings.saveMWState("state"));
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().rmdir(sub));
        QFile file(sub);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    ModuleOptions options{{"a", 1}};
    QVERIFY(!settings.saveMWGeometry("geo"));
    QVERIFY(!settings.saveModuleSetting(0, &options));
    QVERIFY(!settings.saveAllModulesSetting({&options}));
}

void TestWSSettings::unparsableLeftAlone_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("readOnlyFolder");
    // What the one warning says.
    QTest::addColumn<QString>("warned");
    QTest::newRow("unclosed section header") << QByteArray("[mainwindow]\ngeometry=@ByteArray(g)\n"
                                                           "[modules\nid_0\\a=1\n[other]\nb=2\n")
                                             << false << false << "(line 3: \"[modules\")";
    // Qt finds a broken line only when its section is first read.
    QTest::newRow("line without a value in a section never read")
            << QByteArray("[mainwindow]\ngeometry=@ByteArray(g)\n[other]\nbroken\nb=2\n") << false
            << false << "(line 4: \"broken\")";
    QTest::newRow("note after a byte order mark")
            << QByteArray("\xef\xbb\xbf[mainwindow]\n# note\ngeometry=@ByteArray(g)\n") << false
            << false << "(line 2: \"# note\")";
    // A value the store cannot check costs its line, but a file that would
    // still not parse without it is left as it is, and so is one that cannot
    // be rewritten.
    const QByteArray head("[mainwindow]\ngeometry=@ByteArray(g)\n[modules]\nid_0\\a=1\n");
    const QByteArray polygon("id_0\\k=@Variant(\\0\\0\\0\\xG7\\x41\\x20\\0\\0)\n");
    const QString cannotCheck("a value of a type the workspace cannot check (key \"id_0\\k\" of"
                              " section [modules])");
    QTest::newRow("value the store cannot check beside a broken line") << head + polygon
                    + "[other]\nbroken\nb=2\n" << true << false << cannotCheck;
    QTest::newRow("value the store cannot check in a read-only folder")
            << head + polygon << true << true << cannotCheck;
}

void TestWSSettings::unparsableLeftAlone()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, refused);
    QFETCH(bool, readOnlyFolder);
    QFETCH(QString, warned);
    QString path = write(text);
    if (readOnlyFolder) {
        if (geteuid() == 0)
            QSKIP("root writes in read-only folders");
        const QString sub = dir.filePath(QStringLiteral("ro%1").arg(++files));
        QVERIFY(QDir().mkpath(sub));
        QVERIFY(QFile::rename(path, sub + "/workspace.ini"));
        path = sub + "/workspace.ini";
        QVERIFY(QFile::setPermissions(sub, QFile::ReadOwner | QFile::ExeOwner));
    }
    {
        Warnings warnings;
        {
            WSSettings settings(path);
            QVERIFY(settings.damaged());
            // Nothing of a refused file is read: the host starts with
            // defaults. Of the rest Qt reads what it can.
            ModuleOptions table{{"a", 0}};
            QCOMPARE(settings.readMWGeometry(), refused ? QByteArray() : QByteArray("g"));
            QCOMPARE(settings.readModuleSetting(0, &table), !refused);
            QCOMPARE(settings.readAllModulesSetting({&table}), !refused);
            ModuleOptions options{{"a", 2}};
            QVERIFY(!settings.saveMWGeometry("geo"));
            QVERIFY(!settings.saveMWState("state"));
            QVERIFY(!settings.saveModuleSetting(0, &options));
            QVERIFY(!settings.saveAllModulesSetting({&options}));
            QWidget window;
            QVERIFY(!settings.saveModuleGeometry(0, &window, "Main"));
        }
        QCOMPARE(warnings.texts().size(), 1);
        const QString warning = warnings.texts().first();
        QVERIFY2(warning.contains(warned) && warning.contains(path), qPrintable(warning));
    }
    QCOMPARE(readBytes(path), text);
}

void TestWSSettings::refusedValueDropped_data()
{
    // The line of the value the store cannot check, and what stays of it.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("kept");

    // Qt would size a vector of 0x37412000 points ("7A \0") and abort: type
    // 0x47 ("\0\0\0G"; "\x" without a hex digit gives nothing) is a polygon.
    const QByteArray huge("@Variant(\\0\\0\\0\\xG7\\x41\\x20\\0\\0)");
    const QByteArray key("id_0\\k=");
    QTest::newRow("polygon claiming a huge point count") << key + huge << QByteArray();
    QTest::newRow("list claiming more elements than its bytes")
            << QByteArray("id_0\\k=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)") << QByteArray();
    QTest::newRow("escaped at sign in a list element")
            << key + "a, \\x40" + huge.mid(1) << QByteArray();
    // Qt stops at a name of an odd length, then reads the value from the
    // name's bytes: here a polygon of 0x7fffffff points.
    QTest::newRow("table whose name has an odd length")
            << QByteArray("id_0\\k=@Variant(\\0\\0\\0\\b\\0\\0\\0\\x1\\0\\0\\0\\t"
                          "\\0\\0\\0G\\x7f\\xff\\xff\\xff\\0\\0\\0\\0\\n\\xff\\xff\\xff\\xff)")
            << QByteArray();
    QTest::newRow("polygon as a date and time")
            << QByteArray("id_0\\k=@DateTime(\\0\\0\\0G\\0\\x7f\\xff\\xff\\xff)") << QByteArray();
    // Qt reads a zone it does not know and crashes writing it back.
    QTest::newRow("date and time in an unknown zone")
            << QByteArray("id_0\\k=@DateTime(\\0\\0\\0\\x10\\0\\0\\0\\0\\0\\0\\x25"
                          "\\x8a\\xa3\\0\\0\\0\\0\\x3\\0\\0\\0\\x4\\0X\\0Y)")
            << QByteArray();
    // Qt would read past the end and take the name as empty: the local zone.
    QTest::newRow("date and time whose zone name claims more than its bytes")
            << QByteArray("id_0\\k=@DateTime(\\0\\0\\0\\x10\\0\\0\\0\\0\\0\\0\\x25"
                          "\\x8a\\xa3\\0\\0\\0\\0\\x3\\0\\0\\0\\x1a\\0E\\0u)")
            << QByteArray();
    QTest::newRow("date and time with bytes after it")
            << QByteArray("id_0\\k=@DateTime(\\0\\0\\0\\x10\\0\\0\\0\\0\\0\\0\\x25"
                          "\\x8a\\xa3\\0\\0\\0\\0\\x1\\0\\0)")
            << QByteArray();
    QTest::newRow("quoted after a continued line") << key + "\\\r\n\"\"  " + huge << QByteArray();
    QTest::newRow("comment after the value") << key + huge + " ;note" << QByteArray(";note");
    // Qt's small value types, walked as the others.
    QTest::newRow("colour of a model Qt does not know") << QByteArray(
            "id_0\\k=@Variant(\\0\\0\\0\\x43\\x6\\xff\\xff\\xff\\xff\\0\\0\\0\\0\\0\\0)")
                                                        << QByteArray();
    QTest::newRow("font family claiming more than its bytes")
            << QByteArray("id_0\\k=@Variant(\\0\\0\\0@\\x7f\\0\\0\\0\\0\\x41)") << QByteArray();
    QTest::newRow("rectangle cut short")
            << QByteArray("id_0\\k=@Variant(\\0\\0\\0\\x14\\0\\0\\0\\0\\0\\0\\0\\0)")
            << QByteArray();
    QTest::newRow("key sequence of five keys")
            << QByteArray("id_0\\k=@Variant(\\0\\0\\0L\\0\\0\\0\\x5\\0\\0\\0\\x41\\0\\0\\0\\x42"
                          "\\0\\0\\0\\x43\\0\\0\\0\\x44\\0\\0\\0\\x45)")
            << QByteArray();
    QTest::newRow("type known by name, not a uuid")
            << QByteArray("id_0\\k=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x5Mine\\0\\0\\0\\0\\x1)")
            << QByteArray();
    QTest::newRow("uuid cut short")
            << QByteArray("id_0\\k=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x6QUuid\\0\\0\\x11\\x22)")
            << QByteArray();
}

// A value the store cannot check costs its line, not the file: the file is
// rewritten without the line when opened (the rest byte for byte, its mode
// kept), everything else is read, and the file is whole from then on.
void TestWSSettings::refusedValueDropped()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, kept);
    const QByteArray head("[mainwindow]\ngeometry=@ByteArray(g)\n[modules]\nid_0\\a=1\n");
    // A floating point (1.5, 2) after it, and a section that follows.
    const QByteArray tail(
            "id_0\\z=@Variant(\\0\\0\\0\\x1a?\\xf8\\0\\0\\0\\0\\0\\0@\\0\\0\\0\\0\\0\\0\\0)\n"
            "[other]\nb=2\n");
    const QString path = write(head + line + "\n" + tail);
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    {
        Warnings warnings;
        WSSettings settings(path);
        QVERIFY(!settings.damaged());
        QCOMPARE(warnings.texts().size(), 1);
        const QString warning = warnings.texts().first();
        QVERIFY2(warning.contains("dropped key \"id_0\\k\" of section [modules]"),
                 qPrintable(warning));
        ModuleOptions table;
        QVERIFY(settings.readModuleSetting(0, &table));
        QCOMPARE(table, ModuleOptions({{"a", "1"}, {"z", QPointF(1.5, 2)}}));
        QCOMPARE(settings.readMWGeometry(), QByteArray("g"));
    }
    const QByteArray rewritten = head + kept + "\n" + tail;
    QCOMPARE(readBytes(path), rewritten);
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(QFile::permissions(path) & others, QFile::Permissions());
    QVERIFY(!QFile::exists(path + ".lock"));

    Warnings warnings;
    WSSettings again(path);
    QVERIFY(!again.damaged());
    QCOMPARE(readBytes(path), rewritten);
    ModuleOptions options{{"a", 3}};
    QVERIFY(again.saveModuleSetting(0, &options));
    QCOMPARE(warnings.texts(), QStringList());
}

void TestWSSettings::zoneNames_data()
{
    QTest::addColumn<QByteArray>("zone");
    // Laid out as a zone made from an offset, of so many seconds.
    QTest::addColumn<bool>("fromOffset");
    QTest::addColumn<int>("offsetS");
    QTest::addColumn<bool>("kept");

    // Opening either blocks the reader for good.
    QTest::newRow("device") << QByteArray("../../../../dev/ptmx") << false << 0 << false;
    QTest::newRow("FIFO") << fifoFromZones << false << 0 << false;
    QTest::newRow("terminal") << QByteArray("../../../dev/tty") << false << 0 << false;
    QTest::newRow("file outside the zones")
            << QByteArray("Europe/../../../../../etc/passwd") << false << 0 << false;
    QTest::newRow("zone reached through ../")
            << QByteArray("../zoneinfo/Europe/Berlin") << false << 0 << false;
    QTest::newRow("absolute path") << QByteArray("/dev/ptmx") << false << 0 << false;
    QTest::newRow("unknown name") << QByteArray("Mars/Olympus_Mons") << false << 0 << false;
    QTest::newRow("offset form, id a FIFO") << fifoFromZones << true << 3600 << false;
    QTest::newRow("offset form, id a device")
            << QByteArray("../../../../dev/ptmx") << true << 3600 << false;
    QTest::newRow("offset beyond 14 hours") << QByteArray("UTC+14:01") << true << 50460 << false;

    QTest::newRow("folder of zones") << QByteArray("Europe") << false << 0 << false;
    QTest::newRow("zone behind a \".\" part") << QByteArray("./CET") << false << 0 << false;
    QTest::newRow("zone behind an empty part") << QByteArray("Etc//UTC") << false << 0 << false;

    QTest::newRow("known zone") << QByteArray("Europe/Berlin") << false << 0 << true;
    // Zones Qt reads from the zone folders though its zone table lacks them.
    QTest::newRow("Etc/UTC") << QByteArray("Etc/UTC") << false << 0 << true;
    QTest::newRow("system zone") << QTimeZone::systemTimeZoneId() << false << 0 << true;
    QTest::newRow("CET") << QByteArray("CET") << false << 0 << true;
    QTest::newRow("GMT, a link") << QByteArray("GMT") << false << 0 << true;
    QTest::newRow("backward link") << QByteArray("US/Eastern") << false << 0 << true;
    QTest::newRow("renamed zone") << QByteArray("Europe/Kiev") << false << 0 << true;
    QTest::newRow("offset form, id a zone file") << QByteArray("CET") << true << 3600 << true;
    QTest::newRow("UTC") << QByteArray("UTC") << false << 0 << true;
    QTest::newRow("offset form") << QByteArray("UTC-05:30") << true << -19800 << true;
    QTest::newRow("offset form of whole hours") << QByteArray("UTC+14") << true << 50400 << true;
    QTest::newRow("offset form with seconds")
            << QByteArray("UTC+05:30:45") << true << 19845 << true;
}

// No zone name makes the store open anything but a regular file in Qt's zone
// folders: a name of no such file and naming no offset from UTC costs its
// line, with one warning, and the workspace opens at once; the rest is read
// as usual. An accepted zone reads back equal.
void TestWSSettings::zoneNames()
{
    QFETCH(QByteArray, zone);
    QFETCH(bool, fromOffset);
    QFETCH(int, offsetS);
    QFETCH(bool, kept);
    if (kept && !zone.startsWith("UTC") && !QFileInfo("/usr/share/zoneinfo/" + zone).isFile())
        QSKIP("the machine's zone folder lacks the zone");

    const QByteArray text = "[mainwindow]\ngeometry=@ByteArray(g)\n[modules]\nid_0\\a=1\n"
                            "id_0\\when="
            + dateTimeValue(zone, fromOffset, offsetS) + "\nid_0\\z=2\n";
    const QString path = write(text);
    Warnings warnings;
    WSSettings settings(path);
    QVERIFY(!settings.damaged());
    QCOMPARE(settings.readMWGeometry(), QByteArray("g"));
    ModuleOptions table;
    QVERIFY(settings.readModuleSetting(0, &table));
    QCOMPARE(table.value("a"), QVariant("1"));
    QCOMPARE(table.value("z"), QVariant("2"));
    if (!kept) {
        QCOMPARE(warnings.texts().size(), 1);
        QVERIFY2(warnings.texts().first().contains("dropped key \"id_0\\when\""),
                 qPrintable(warnings.texts().first()));
        QVERIFY(!table.contains("when"));
        QVERIFY(!readBytes(path).contains("when"));
        return;
    }
    QCOMPARE(warnings.texts(), QStringList());
    QCOMPARE(readBytes(path), text);
    // Qt takes a zone of a known id for that zone, whatever offset came with
    // it.
    const QTimeZone expected
            = fromOffset && zone.startsWith("UTC") ? QTimeZone(offsetS) : QTimeZone(zone);
    const QDateTime when = table.value("when").toDateTime();
    QCOMPARE(when, QDateTime(QDate(2024, 2, 29), QTime(1, 2, 3), expected));
    QCOMPARE(when.timeZone().id(), zone);
    QCOMPARE(when.timeZone().offsetFromUtc(when), expected.offsetFromUtc(when));
}

void TestWSSettings::changedOnDisk_data()
{
    // What replaces the file while the store is open.
    QTest::addColumn<QByteArray>("replacement");
    // Reads instead of saving, after the event loop ran the base's own
    // update, which reads a changed file again.
    QTest::addColumn<bool>("read");
    // The store still works: the zone's line is dropped.
    QTest::addColumn<bool>("works");

    const QByteArray crafted
            = "[modules]\nid_0\\b=2\nid_0\\when=" + dateTimeValue(fifoFromZones, false, 0) + "\n";
    QTest::newRow("save") << crafted << false << true;
    QTest::newRow("read after the event loop ran") << crafted << true << true;
    // Without the zone's line the file would still not parse: the store
    // stops reading and saving it.
    QTest::newRow("save, file no longer parses") << crafted + "[other]\nbroken\n" << false << false;
}

// Qt reads a file again when it changed on disk, at a save or at its own
// update from the event loop: the store checks it first, as when it opens
// it, so the operation returns and no zone name opens a FIFO.
void TestWSSettings::changedOnDisk()
{
    QFETCH(QByteArray, replacement);
    QFETCH(bool, read);
    QFETCH(bool, works);
    const QString path = write("[modules]\nid_0\\a=1\n");
    const QString other = write(replacement);
    Warnings warnings;
    WSSettings settings(path);
    ModuleOptions options{{"a", 3}};
    // Leaves the base's update pending.
    QVERIFY(settings.saveModuleSetting(1, &options));
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::rename(other, path));

    ModuleOptions table;
    if (read) {
        QCoreApplication::sendPostedEvents(&settings);
        QVERIFY(settings.readModuleSetting(0, &table));
    } else {
        QCOMPARE(settings.saveModuleSetting(1, &options), works);
        QCOMPARE(settings.readModuleSetting(0, &table), works);
    }
    QCOMPARE(warnings.texts().size(), 1);
    const QString warning = warnings.texts().first();
    QVERIFY2(warning.contains(works ? "dropped key \"id_0\\when\""
                                    : "cannot be rewritten without it"),
             qPrintable(warning));
    QCOMPARE(settings.damaged(), !works);
    QCOMPARE(table, works ? ModuleOptions({{"b", "2"}}) : ModuleOptions());
    QCOMPARE(readBytes(path).contains("when"), !works);
    if (works && !read)
        QVERIFY(fileLines(path).contains("id_1\\a=3"));
}

void TestWSSettings::keepsChanging_data()
{
    // The read while the file changes reads every module.
    QTest::addColumn<bool>("all");
    // Once the file stands still, a save comes first.
    QTest::addColumn<bool>("save");

    QTest::newRow("one module, then a read") << false << false;
    QTest::newRow("every module, then a save") << true << true;
}

// Another process writes the file each time the store has looked at it: here
// when the store warns of a line it cannot parse, which it does while it
// checks. After four looks the read gives up, reads nothing and says so; once
// the file stands still, the next read or save looks at it anew.
void TestWSSettings::keepsChanging()
{
    QFETCH(bool, all);
    QFETCH(bool, save);
    const QString path = write("[modules]\nid_0\\a=1\n");
    auto replace = [&path](const QByteArray &text) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    };
    // Every text differs in length from the one before it, and the last from
    // the first, so that each write is a change whatever the clock says.
    const QByteArray still("[modules]\nid_0\\b=22\n");
    Warnings warnings;
    WSSettings settings(path);
    int writes = 0;
    warnings.whenWarned([&](const QString &text) {
        if (!text.startsWith("cannot parse") || writes == 4)
            return;
        ++writes;
        QVERIFY(replace(writes < 4 ? still + QByteArray(writes, 'x') + '\n' : still));
    });
    QVERIFY(replace(still + "junk\n"));

    ModuleOptions table{{"a", 0}};
    QVERIFY(!(all ? settings.readAllModulesSetting({&table})
                  : settings.readModuleSetting(0, &table)));
    QCOMPARE(writes, 4);
    QCOMPARE(table, ModuleOptions({{"a", 0}}));
    QVERIFY(settings.damaged());
    QCOMPARE(warnings.texts().filter("keeps changing").size(), 1);

    if (save) {
        ModuleOptions options{{"c", 3}};
        QVERIFY(settings.saveModuleSetting(0, &options));
        QCOMPARE(fileLines(path), QStringList({"[modules]", "id_0\\c=3"}));
    } else {
        QVERIFY(settings.readModuleSetting(0, &table));
        QCOMPARE(table, ModuleOptions({{"a", 0}, {"b", "22"}}));
    }
    QVERIFY(!settings.damaged());
    QCOMPARE(warnings.texts().filter("keeps changing").size(), 1);
}

void TestWSSettings::byteOrderMark_data()
{
    QTest::addColumn<QByteArray>("text");
    // The file holds a value the store cannot check, whose line is dropped.
    QTest::addColumn<bool>("dropped");

    const QByteArray mark("\xef\xbb\xbf");
    const QByteArray body("[mainwindow]\ngeometry=@ByteArray(g)\n[modules]\nid_0\\a=1\n");
    QTest::newRow("before a section") << mark + body << false;
    QTest::newRow("alone on its line") << mark + "\n" + body << false;
    QTest::newRow("before a comment") << mark + "; saved by an editor\n" + body << false;
    QTest::newRow("before a value the store cannot check")
            << mark + body + "id_0\\k=@Variant(\\0\\0\\0\\xG7\\x41\\x20\\0\\0)\n"
            << true;
}

// Qt reads every key after a UTF-8 byte order mark, though it reports a
// format error for it: the mark is no reason to refuse the file, which
// saves (Qt writes it without the mark), and saves again.
void TestWSSettings::byteOrderMark()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, dropped);
    const QString path = write(text);
    {
        Warnings warnings;
        WSSettings settings(path);
        QVERIFY(!settings.damaged());
        QCOMPARE(settings.readMWGeometry(), QByteArray("g"));
        ModuleOptions table;
        QVERIFY(settings.readModuleSetting(0, &table));
        QCOMPARE(table, ModuleOptions({{"a", "1"}}));
        table.insert("b", 2);
        QVERIFY(settings.saveModuleSetting(0, &table));
        QVERIFY(settings.saveMWState("state"));
        QCOMPARE(warnings.texts().size(), dropped ? 1 : 0);
    }
    QVERIFY(!readBytes(path).startsWith("\xef\xbb\xbf"));
    WSSettings later(write(readBytes(path)));
    QVERIFY(!later.damaged());
    ModuleOptions table;
    QVERIFY(later.readModuleSetting(0, &table));
    QCOMPARE(table, ModuleOptions({{"a", "1"}, {"b", "2"}}));
    QCOMPARE(later.readMWGeometry(), QByteArray("g"));
    QCOMPARE(later.readMWState(), QByteArray("state"));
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

void TestWSSettings::defaultStoreFallbacks_data()
{
    // The fallback file, below the system folder or the user's.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("text");
    // What the warning says of a fallback file that is not consulted; empty
    // for one that is.
    QTest::addColumn<QString>("warned");

    const QByteArray sound("[modules]\nid_0\\b=2\n");
    const QByteArray crafted
            = sound + "id_0\\when=" + dateTimeValue(fifoFromZones, false, 0) + "\n";
    const QString cannotCheck(" holds a value of a type");
    QTest::newRow("system file of the application")
            << "system/VarnexTest/workspace.conf" << sound << QString();
    QTest::newRow("user's file of the organisation")
            << "config/VarnexTest.conf" << sound << QString();
    QTest::newRow("zone of a FIFO in the system file of the application")
            << "system/VarnexTest/workspace.conf" << crafted << cannotCheck;
    QTest::newRow("zone of a FIFO in the system file of the organisation")
            << "system/VarnexTest.conf" << crafted << cannotCheck;
    QTest::newRow("zone of a FIFO in the user's file of the organisation")
            << "config/VarnexTest.conf" << crafted << cannotCheck;
    // Qt reports such a file's unclosed section as soon as the store is made.
    QTest::newRow("line without a value in the system file of the application")
            << "system/VarnexTest/workspace.conf" << sound + "junk\n"
            << " holds a line that cannot be parsed (line 3: \"junk\")";
    QTest::newRow("unclosed section in the system file of the organisation")
            << "system/VarnexTest.conf" << QByteArray("[modules\nid_0\\b=2\n")
            << " holds a line that cannot be parsed (line 1: \"[modules\")";
    QTest::newRow("unclosed section in the user's file of the organisation")
            << "config/VarnexTest.conf" << QByteArray("[modules\nid_0\\b=2\n")
            << " holds a line that cannot be parsed (line 1: \"[modules\")";
}

// The default store reads fallback files besides its own, each checked as
// its own file is: one that holds a value the store cannot check, or a line
// that cannot be parsed, is not consulted, with one warning naming it, and
// the store goes on with its own file, which it saves.
void TestWSSettings::defaultStoreFallbacks()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, text);
    QFETCH(QString, warned);
    const bool consulted = warned.isEmpty();
    QCoreApplication::setOrganizationName("VarnexTest");
    QCoreApplication::setApplicationName("workspace");
    const QString path = dir.filePath(file);
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    {
        QFile fallback(path);
        QVERIFY(fallback.open(QIODevice::WriteOnly));
        QCOMPARE(fallback.write(text), qint64(text.size()));
    }
    const QString ownPath = dir.filePath("config/VarnexTest/workspace.conf");
    QVERIFY(QDir().mkpath(QFileInfo(ownPath).path()));
    const QByteArray own("[modules]\nid_0\\a=1\n");
    {
        QFile file(ownPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(own), qint64(own.size()));
    }
    {
        Warnings warnings;
        WSSettings settings;
        QVERIFY(!settings.damaged());
        ModuleOptions table;
        QVERIFY(settings.readModuleSetting(0, &table));
        QCOMPARE(table.value("a"), QVariant("1"));
        QCOMPARE(table.value("b"), consulted ? QVariant("2") : QVariant());
        QVERIFY(!table.contains("when"));
        QCOMPARE(readBytes(ownPath), own);

        ModuleOptions options{{"a", 5}};
        QVERIFY(settings.saveModuleSetting(0, &options));
        QVERIFY(settings.saveMWState("state"));
        QCOMPARE(warnings.texts().size(), consulted ? 0 : 1);
        if (!consulted) {
            QVERIFY2(warnings.texts().first().startsWith(path + warned),
                     qPrintable(warnings.texts().first()));
        }
    }
    QCOMPARE(readBytes(path), text);
    QVERIFY(fileLines(ownPath).contains("id_0\\a=5"));
    QVERIFY(fileLines(ownPath).contains("state=@ByteArray(state)"));
    QVERIFY(QFile::remove(path));
}

void TestWSSettings::fullDisk_data()
{
    // How many bytes of the new file the disk takes: a number, or so many
    // bytes short of the whole file.
    QTest::addColumn<int>("room");
    QTest::addColumn<bool>("shortOfWhole");
    // The save writes every module's options rather than the window's
    // geometry.
    QTest::addColumn<bool>("modules");

    QTest::newRow("no room") << 0 << false << false;
    QTest::newRow("inside the first section") << 50 << false << false;
    QTest::newRow("half of it") << -1 << false << false;
    QTest::newRow("all but the last line break") << 1 << true << false;
    QTest::newRow("all of it") << 0 << true << false;
    QTest::newRow("module options, half of them") << -1 << false << true;
    QTest::newRow("module options, all but the last line break") << 1 << true << true;
}

// A workspace of 60 keys is saved while the disk has room for only part of
// the new file: the save either succeeds, the file holding all of it, or
// returns false with one warning naming the system's reason, and the file
// keeps its bytes. Nothing is left beside it, and the store reads what the
// file holds, then saves once there is room again.
void TestWSSettings::fullDisk()
{
    QFETCH(int, room);
    QFETCH(bool, shortOfWhole);
    QFETCH(bool, modules);

    QByteArray text("[mainwindow]\ngeometry=@ByteArray(g)\nstate=@ByteArray(s)\n[modules]\n");
    for (int id = 0; id < 10; ++id) {
        for (int key = 0; key < 5; ++key)
            text += QStringLiteral("id_%1\\key%2=%3\n").arg(id).arg(key).arg(id * key).toUtf8();
    }
    for (int id = 0; id < 8; ++id)
        text += QStringLiteral("geometry\\id_%1_Main=@ByteArray(w%1)\n").arg(id).toUtf8();
    QList<ModuleOptions> options;
    for (int id = 0; id < 10; ++id) {
        ModuleOptions table;
        for (int key = 0; key < 6; ++key)
            table.insert(QStringLiteral("key%1").arg(key), QStringLiteral("value %1").arg(id));
        options << table;
    }
    const QByteArray geometry(300, 'G');
    auto saveTo = [&](WSSettings &settings) {
        if (!modules)
            return settings.saveMWGeometry(geometry);
        QList<ModuleOptions *> all;
        for (ModuleOptions &table : options)
            all << &table;
        return settings.saveAllModulesSetting(all);
    };
    const QString path = write(text);
    // The file the save means to write, as a save with room writes it.
    const QString elsewhere = write(text);
    {
        WSSettings settings(elsewhere);
        QVERIFY(saveTo(settings));
    }
    const QByteArray whole = readBytes(elsewhere);
    QVERIFY(whole.size() > text.size());
    const int limit = shortOfWhole ? whole.size() - room : room >= 0 ? room : whole.size() / 2;

    Warnings warnings;
    WSSettings settings(path);
    bool saved = false;
    QVERIFY(withFileSizeLimit(limit, [&] { saved = saveTo(settings); }));
    QCOMPARE(saved, limit >= whole.size());
    if (saved) {
        QCOMPARE(readBytes(path), whole);
        QCOMPARE(warnings.texts(), QStringList());
    } else {
        QCOMPARE(readBytes(path), text);
        QCOMPARE(warnings.texts().size(), 1);
        const QString warning = warnings.texts().first();
        QVERIFY2(warning.contains(path)
                         && warning.contains(QString::fromLocal8Bit(strerror(EFBIG))),
                 qPrintable(warning));
    }
    QCOMPARE(filesBeside(path), QStringList(QFileInfo(path).fileName()));
    ModuleOptions table;
    QVERIFY(settings.readModuleSetting(3, &table));
    QCOMPARE(table.value("key1"), QVariant(saved && modules ? "value 3" : "3"));
    QCOMPARE(settings.readMWGeometry(), saved && !modules ? geometry : QByteArray("g"));

    QVERIFY(saveTo(settings));
    QCOMPARE(readBytes(path), whole);
    QCOMPARE(filesBeside(path), QStringList(QFileInfo(path).fileName()));
}

void TestWSSettings::fullDiskWhileDroppingALine_data()
{
    // How many bytes of the file without the line the disk takes.
    QTest::addColumn<int>("room");

    QTest::newRow("no room") << 0;
    QTest::newRow("half of it") << 200;
}

// The store opens a file with a value it cannot check while the disk is
// full: the file cannot be rewritten without the line, so it keeps its bytes
// and the store neither reads nor saves it, with a warning that names the
// system's reason. Opened with room, the line is dropped.
void TestWSSettings::fullDiskWhileDroppingALine()
{
    QFETCH(int, room);
    const QByteArray text = "[mainwindow]\ngeometry=@ByteArray(g)\n[modules]\nid_0\\a=1\n"
                            "id_0\\k=@Variant(\\0\\0\\0\\xG7\\x41\\x20\\0\\0)\n"
                            "[other]\nb=2\nnote="
            + QByteArray(300, 'n') + "\n";
    const QString path = write(text);
    {
        Warnings warnings;
        std::unique_ptr<WSSettings> settings;
        QVERIFY(withFileSizeLimit(room, [&] { settings = std::make_unique<WSSettings>(path); }));
        QVERIFY(settings->damaged());
        QCOMPARE(readBytes(path), text);
        QCOMPARE(warnings.texts().size(), 1);
        const QString warning = warnings.texts().first();
        QVERIFY2(warning.contains("cannot be rewritten without it")
                         && warning.contains(QString::fromLocal8Bit(strerror(EFBIG))),
                 qPrintable(warning));
        QCOMPARE(filesBeside(path), QStringList(QFileInfo(path).fileName()));
    }
    Warnings warnings;
    WSSettings settings(path);
    QVERIFY(!settings.damaged());
    QCOMPARE(warnings.texts().size(), 1);
    QVERIFY(!readBytes(path).contains("id_0\\k"));
}

void TestWSSettings::linesQtWouldRewrite_data()
{
    // A section of the file that the saves leave alone.
    QTest::addColumn<QByteArray>("section");
    // Its lines as the saved file holds them; the section's own where empty.
    QTest::addColumn<QByteArray>("saved");

    QTest::newRow("key with an empty part") << QByteArray("[a]\nb\\\\c=abc\nd=1\n") << QByteArray();
    // Qt names the section "a" and the key "/x", which reads as the same key.
    QTest::newRow("key of a section ending in \"/\"")
            << QByteArray("[a/]\nx=1\n[b]\ny=2\n") << QByteArray("[a]\n\\x=1\n[b]\ny=2\n");
    QTest::newRow("key beginning with \"/\"")
            << QByteArray("[General]\n\\x=1\ny=2\n") << QByteArray();
    QTest::newRow("key ending in an empty part")
            << QByteArray("[General]\nx\\\\=1\n") << QByteArray();
    QTest::newRow("empty key") << QByteArray("[station]\n=5\nother=1\n") << QByteArray();
    QTest::newRow("text outside the Basic Multilingual Plane")
            << QByteArray("[station]\nname=Pump \xf0\x9f\x98\x80 4\nlist=\xf0\x9f\x98\x80, b\n")
            << QByteArray();
    QTest::newRow("text not in UTF-8")
            << QByteArray("[station]\nname=\xcd\xe0\xf1\xee\xf1\n") << QByteArray();
    QTest::newRow("quoted, spaced and continued values")
            << QByteArray("[station]\nq=\"a;b\"  \ns=  spaced  \nc=\\\n  more\n") << QByteArray();
    // The quote runs on to the end of the file; Qt closes it.
    QTest::newRow("quote left open")
            << QByteArray("[a]\nq=\"open, text\n") << QByteArray("[a]\nq=\"open, text\\n\"\n");
}

// Qt's writer would change or drop these lines: the saves that leave them
// alone keep their bytes, the file reads as before but for what was saved,
// and a later save keeps them too.
void TestWSSettings::linesQtWouldRewrite()
{
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, saved);
    const QList<QByteArray> kept = (saved.isEmpty() ? section : saved).split('\n');
    const QByteArray text
            = "[mainwindow]\ngeometry=@ByteArray(g)\n[modules]\nid_0\\a=1\n" + section;
    const QString path = write(text);
    Warnings warnings;
    WSSettings settings(path);
    QVERIFY(!settings.damaged());
    QVERIFY(settings.saveMWState("state"));
    ModuleOptions options{{"a", 2}};
    QVERIFY(settings.saveModuleSetting(0, &options));
    QCOMPARE(warnings.texts(), QStringList());

    const QByteArray bytes = readBytes(path);
    for (const QByteArray &line : kept)
        QVERIFY2(bytes.contains(line), qPrintable(QString::fromUtf8(bytes)));
    QStringList keys = keysOf(dir, text);
    keys << "mainwindow/state";
    keys.sort();
    QCOMPARE(keysOf(dir, bytes), keys);
    QCOMPARE(settings.readMWState(), QByteArray("state"));
    QCOMPARE(settings.readMWGeometry(), QByteArray("g"));
    ModuleOptions table;
    QVERIFY(settings.readModuleSetting(0, &table));
    QCOMPARE(table, ModuleOptions({{"a", "2"}}));

    QVERIFY(settings.saveMWGeometry("geo"));
    const QByteArray again = readBytes(path);
    for (const QByteArray &line : kept)
        QVERIFY(again.contains(line));
    QCOMPARE(keysOf(dir, again), keys);
}

void TestWSSettings::emptyLockFile_data()
{
    // The lock file is met when the store opens a file whose line it drops,
    // rather than at a save.
    QTest::addColumn<bool>("opening");
    // The lock file names its owner, this live process.
    QTest::addColumn<bool>("owned");

    QTest::newRow("save") << false << false;
    QTest::newRow("dropping a line when opened") << true << false;
    QTest::newRow("save, lock file with an owner") << false << true;
}

// A kill between the making of the lock file and its content leaves an
// empty lock file: the store takes it over within its wait, and says so. A
// lock file that names a live owner is waited for, then the save fails.
void TestWSSettings::emptyLockFile()
{
    QFETCH(bool, opening);
    QFETCH(bool, owned);
    const QByteArray text = opening
            ? QByteArray("[modules]\nid_0\\a=1\nid_0\\k=@Variant(\\0\\0\\0\\xG7\\x41\\x20\\0\\0)\n")
            : QByteArray("[modules]\nid_0\\a=1\n");
    const QString path = write(text);
    std::unique_ptr<WSSettings> settings;
    if (!opening)
        settings = std::make_unique<WSSettings>(path);
    QLockFile holder(path + ".lock");
    if (owned) {
        QVERIFY(holder.tryLock(0));
    } else {
        QFile lock(path + ".lock");
        QVERIFY(lock.open(QIODevice::WriteOnly));
    }

    Warnings warnings;
    ModuleOptions options{{"a", 2}};
    if (opening) {
        settings = std::make_unique<WSSettings>(path);
        QVERIFY(!settings->damaged());
        QVERIFY(!readBytes(path).contains("id_0\\k"));
    } else {
        QCOMPARE(settings->saveModuleSetting(0, &options), !owned);
    }
    if (owned) {
        QCOMPARE(readBytes(path), text);
        QCOMPARE(warnings.texts().size(), 1);
        QVERIFY2(warnings.texts().first().contains("another process holds its lock file"),
                 qPrintable(warnings.texts().first()));
        holder.unlock();
        QVERIFY(settings->saveModuleSetting(0, &options));
    } else {
        QVERIFY2(warnings.texts().first().contains("left empty by a killed process"),
                 qPrintable(warnings.texts().join('\n')));
    }
    if (!opening)
        QVERIFY(fileLines(path).contains("id_0\\a=2"));
    QCOMPARE(filesBeside(path), QStringList(QFileInfo(path).fileName()));
}

void TestWSSettings::startsOverFromTheFile_data()
{
    // The other writer rewrites the file in place rather than replacing it.
    QTest::addColumn<bool>("inPlace");

    QTest::newRow("file replaced") << false;
    QTest::newRow("file rewritten in place") << true;
}

// Another process saves the file after the store read it, with content of
// the same size, and the file's time of last change reads as before (a file
// system that keeps whole seconds): QSettings takes the file for unchanged
// and keeps its older view. The store's save builds on what the file holds.
void TestWSSettings::startsOverFromTheFile()
{
    QFETCH(bool, inPlace);
    const QString path = write("[modules]\nid_0\\a=1\nid_1\\b=2\n");
    struct stat before;
    QVERIFY(::stat(QFile::encodeName(path).constData(), &before) == 0);
    WSSettings settings(path);
    ModuleOptions table;
    QVERIFY(settings.readModuleSetting(1, &table));
    QCOMPARE(table.value("b"), QVariant("2"));

    const QByteArray other("[modules]\nid_0\\a=1\nid_1\\b=3\n");
    const QString target = inPlace ? path : write(other);
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(other), qint64(other.size()));
    }
    if (!inPlace)
        QVERIFY(::rename(QFile::encodeName(target).constData(), QFile::encodeName(path).constData())
                == 0);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);

    ModuleOptions options{{"a", 5}};
    QVERIFY(settings.saveModuleSetting(0, &options));
    const QStringList lines = fileLines(path);
    QVERIFY2(lines.contains("id_1\\b=3") && lines.contains("id_0\\a=5"),
             qPrintable(lines.join('\n')));
}

// The read-only folders are made writable again, so that the temporary
// folder can be removed.
void TestWSSettings::cleanupTestCase()
{
    const QStringList folders = QDir(dir.path()).entryList({"ro*"}, QDir::Dirs);
    for (const QString &folder : folders)
        QFile::setPermissions(dir.filePath(folder),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

VARNEX_WIDGET_TEST_MAIN(TestWSSettings)

#include "tst_wssettings.moc"
