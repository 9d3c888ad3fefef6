/*
 * Tests of SysSettings that write hand-made INI text to a fresh numbered file in a temporary
 * directory and read it back through SysSettings. Each row checks what a reader returns. Areas
 * covered: main window values, module lookups by number group or alias group, options merged over
 * a module's defaults, connection, menu and action lists with aliases rewritten to module
 * references, group navigation, a missing file, and the list of lines Qt's INI format could not
 * parse. Most tests end by checking that group() is empty, which shows that each reader returns
 * the settings to the top level.
 */
#include "core/moduleoptions.h"
#include "core/syssettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Hand-written INI text, read through the real grammar: backslash keys, quoted
// values, commented and switched-off keys.
class TestSysSettings : public QObject
{
    Q_OBJECT

private:
    // Holds every file written by open(). QTemporaryDir removes it with its contents when the test
    // object is destroyed.
    QTemporaryDir dir;
    // Counts calls to open() so each row gets its own file name and never reads a file left by an
    // earlier row.
    int files = 0;

    // Writes text byte for byte, so CR/LF endings and leading bytes reach SysSettings unchanged.
    // Returns a SysSettings that owns no other state from this test.
    std::unique_ptr<SysSettings> open(const QByteArray &text)
    {
        // The first call gives system1.ini, the second system2.ini, and so on.
        const QString path = dir.filePath(QStringLiteral("system%1.ini").arg(++files));
        QFile file(path);
        // A failed open or a short write ends the whole run, so no test can pass or fail on a
        // half-written file.
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            qFatal("cannot write %s", qPrintable(path));
        // The file is closed before SysSettings opens the same path, so all bytes are on disk when
        // it reads.
        file.close();
        return std::make_unique<SysSettings>(path);
    }

    // Aliases 'sw' (0), 'poll' (1), an empty one (2) and one written 'id_07'.
    static QByteArray modulesFile()
    {
        // The keys are chosen to probe edge cases. '#' and '//' prefixes switch keys off. 'idx'
        // has no number. '__none__' is the group used when a module's alias is empty or missing.
        // 'id_1\.thread=abc' is not a number. 'seven\mode' is quoted while 'seven\list' is not.
        return "[aliases]\n"
               "id_0=sw\n"
               "id_1=poll\n"
               "id_2=\n"
               "#id_3=hidden\n"
               "id_07=seven\n"
               "idx=notanumber\n"
               "[modules]\n"
               "id_0\\.name=PortSelector\n"
               "id_0\\.thread=2\n"
               "id_0\\delay=100\n"
               "id_0\\#off=1\n"
               "id_0\\//off=1\n"
               "id_0\\deep\\key=7\n"
               "sw\\delay=200\n"
               "sw\\switchtype=classic\n"
               "id_1\\.thread=abc\n"
               "poll\\.name=Inquirer\n"
               "id_2\\.name=Bridge\n"
               "id_2\\rate=9600\n"
               "__none__\\rate=1200\n"
               "__none__\\parity=none\n"
               "id_3\\.name=Gap\n"
               "hidden\\.name=Hidden\n"
               "id_4\\.name=NoAlias\n"
               "seven\\.name=Seven\n"
               "seven\\mode=\"a,b\"\n"
               "seven\\list=a,b\n"
               "[widgets]\n"
               "sw\\wmain=Switch\n"
               "sw\\ismainlayout=true\n"
               "id_1\\woptions=Poller options\n"
               "id_1\\woptionsdialog=1\n"
               "__none__\\woptionsstatustip=fallback\n";
    }

private slots:
    void mainWindow_data();
    void mainWindow();
    void modules_data();
    void modules();
    void mergedOptions_data();
    void mergedOptions();
    void connectionLines_data();
    void connectionLines();
    void orderedLists();
    void actionReferences();
    void beginGroupModuleAuto_data();
    void beginGroupModuleAuto();
    void missingFile();
    void handEdited_data();
    void handEdited();
};

// Rows cover empty title, subtitle and version, non-numeric logger values, and commas with and
// without quotes.
void TestSysSettings::mainWindow_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("levelFound");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("sizeFound");

    // An empty subtitle still leaves the " - " separator after the title, and an empty version
    // stays empty rather than becoming "Unknown".
    QTest::newRow("empty subtitle")
            << QByteArray("[mainwindow]\ntitle=Bench\nversion=\n") << "Bench - "
            << "" << 0 << false << 0 << false;
    // A logger level of "abc" reads as 0 but still reports found, so found means the key is
    // present, not that it parsed. An absent version reads as "Unknown".
    QTest::newRow("empty title") << QByteArray("[mainwindow]\nsubtitle=scan\nloggerlevel=abc\n")
                                 << "scan"
                                 << "Unknown" << 0 << true << 0 << false;
    QTest::newRow("both") << QByteArray("[mainwindow]\ntitle=Bench\nsubtitle=scan\nversion=1.2\n"
                                        "loggerlevel=3\nloggersize=800\n")
                          << "Bench - scan"
                          << "1.2" << 3 << true << 800 << true;
    QTest::newRow("quoted comma") << QByteArray("[mainwindow]\ntitle=\"Bench, rig 2\"\n"
                                                "loggersize=x\n")
                                  << "Bench, rig 2 - "
                                  << "Unknown" << 0 << false << 0 << true;
    // Without quotes Qt reads a comma as a list separator, and the row expects both title and
    // version to come back empty.
    QTest::newRow("unquoted comma") << QByteArray("[mainwindow]\ntitle=Bench, rig 2\n"
                                                  "version=1,2\n")
                                    << ""
                                    << "" << 0 << false << 0 << false;
}

void TestSysSettings::mainWindow()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, title);
    QFETCH(QString, version);
    QFETCH(int, level);
    QFETCH(bool, levelFound);
    QFETCH(int, size);
    QFETCH(bool, sizeFound);

    // Every row's text ends inside [mainwindow], so the two appended keys land in that section
    // too.
    auto settings = open(text + "cfgfile=lab.cfg\nloggerfile=/var/log/zo.log\n");
    QCOMPARE(settings->getTitle(), title);
    QCOMPARE(settings->readVersion(), version);
    // found starts as the opposite of the expected value, so the check proves the getter wrote it.
    bool found = !levelFound;
    QCOMPARE(settings->getLoggerLevel(&found), level);
    QCOMPARE(found, levelFound);
    found = !sizeFound;
    QCOMPARE(settings->getLoggerBlockCount(&found), size);
    QCOMPARE(found, sizeFound);
    QCOMPARE(settings->getSysSettingFileName(), QString("lab.cfg"));
    QCOMPARE(settings->getLoggerFile(), QString("/var/log/zo.log"));
    // Readers must not leave a group open behind them.
    QCOMPARE(settings->group(), QString());
}

void TestSysSettings::modules_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("thread");
    QTest::addColumn<QVariant>("delay");
    QTest::addColumn<QString>("wmain");
    QTest::addColumn<bool>("mainLayout");
    QTest::addColumn<QString>("statusTip");

    // A single lookup prefers the number group; the alias group fills gaps.
    QTest::newRow("number group wins")
            << 0 << true << "PortSelector" << 2 << QVariant("100") << "Switch" << true << "";
    // Module 1's name comes from the "poll" group. ".thread=abc" reads as 0, while a missing
    // thread reads as -1, as the other rows show.
    QTest::newRow("name in alias group")
            << 1 << true << "Inquirer" << 0 << QVariant() << "" << false << "";
    // With an empty alias the status tip comes from "__none__". Modules 0, 1 and 7 have a
    // non-empty alias, and they get an empty tip rather than the fallback.
    QTest::newRow("empty alias") << 2 << true << "Bridge" << -1 << QVariant() << "" << false
                                 << "fallback";
    // The '#'-prefixed alias line is ignored, so module 3 reads id_3 and never reaches the
    // "hidden" group.
    QTest::newRow("switched-off alias")
            << 3 << true << "Gap" << -1 << QVariant() << "" << false << "fallback";
    QTest::newRow("no alias") << 4 << true << "NoAlias" << -1 << QVariant() << "" << false
                              << "fallback";
    // No group exists for 5, so existence is false and every value falls back, except the status
    // tip from "__none__".
    QTest::newRow("gap") << 5 << false << "" << -1 << QVariant() << "" << false << "fallback";
    // The key id_07 counts as module 7's alias, so lookups reach the "seven" group.
    QTest::newRow("alias key id_07")
            << 7 << true << "Seven" << -1 << QVariant() << "" << false << "";
}

void TestSysSettings::modules()
{
    QFETCH(int, id);
    QFETCH(bool, exists);
    QFETCH(QString, name);
    QFETCH(int, thread);
    QFETCH(QVariant, delay);
    QFETCH(QString, wmain);
    QFETCH(bool, mainLayout);
    QFETCH(QString, statusTip);

    auto settings = open(modulesFile());
    QCOMPARE(settings->isModuleNameContains(id), exists);
    QCOMPARE(settings->readModuleName(id), name);
    QCOMPARE(settings->readModuleThread(id), thread);
    QCOMPARE(settings->readModuleOption(id, "delay"), delay);
    QCOMPARE(settings->readModuleWMain(id), wmain);
    QCOMPARE(settings->isModuleMainLayout(id), mainLayout);
    QCOMPARE(settings->readModuleWOptionsStatusTip(id), statusTip);
    QCOMPARE(settings->group(), QString());
}

void TestSysSettings::mergedOptions_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<ModuleOptions>("expected");

    // The alias group "sw" overrides id_0's delay (100 becomes 200). The '#off' and '//off' keys
    // are dropped, and "deep\key" appears as "deep/key". ".alias" records the alias, and "kept"
    // survives because the file has no such key.
    QTest::newRow("alias group wins, filtered keys dropped")
            << 0 << ModuleOptions{{"delay", "200"}, {"kept", true},    {".name", "PortSelector"},
                                  {".thread", "2"}, {"deep/key", "7"}, {"switchtype", "classic"},
                                  {".alias", "sw"}};
    // Both id_2 and "__none__" set rate, and the expected "1200" shows that "__none__" takes the
    // alias group's place and wins over the number group. delay keeps the default 1.
    QTest::newRow("empty alias: number group and __none__")
            << 2 << ModuleOptions{{"delay", 1},     {"kept", true},     {".name", "Bridge"},
                                  {"rate", "1200"}, {"parity", "none"}, {".alias", ""}};
    // Without an alias entry ".alias" falls back to the group name "id_4".
    QTest::newRow("no alias: id_4 named")
            << 4 << ModuleOptions{{"delay", 1},     {"kept", true},     {".name", "NoAlias"},
                                  {"rate", "1200"}, {"parity", "none"}, {".alias", "id_4"}};
    // 'id_07' gives the lookups their alias, but ".alias" reads the exact key.
    QTest::newRow("quoted and unquoted commas") << 7
                                                << ModuleOptions{{"delay", 1},
                                                                 {"kept", true},
                                                                 {".name", "Seven"},
                                                                 {"mode", "a,b"},
                                                                 {"list", QStringList{"a", "b"}},
                                                                 {".alias", "id_7"}};
}

void TestSysSettings::mergedOptions()
{
    QFETCH(int, id);
    QFETCH(ModuleOptions, expected);

    auto settings = open(modulesFile());
    // Defaults set by the module before the merge: the file replaces and adds.
    ModuleOptions options{{"delay", 1}, {"kept", true}};
    // The merge works in place on the module's map and returns true.
    QVERIFY(settings->readModuleSetting(id, &options));
    QCOMPARE(options, expected);
    // A null map is refused with false rather than read into.
    QVERIFY(!settings->readModuleSetting(id, nullptr));
    QCOMPARE(settings->group(), QString());
}

void TestSysSettings::connectionLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("quoted");

    // Leading aliases become module references: sw to id_0, poll to id_1.
    QTest::newRow("items") << QByteArray("sw;A;poll;B") << "id_0;A;id_1;B" << true;
    // "act:" followed by an alias is rewritten to "act" plus the module reference, so "act:sw"
    // becomes "actid_0".
    QTest::newRow("action") << QByteArray("act:sw,enabled;A;poll;B") << "actid_0,enabled;A;id_1;B"
                            << true;
    // The row expects only the first "sw" to become id_0; the second stays as written.
    QTest::newRow("leading form only") << QByteArray("sw;A;sw;B") << "id_0;A;sw;B" << true;
    QTest::newRow("unknown word") << QByteArray("xx;A;poll;B") << "xx;A;id_1;B" << true;
    // "actstart" has no colon after "act" and is left alone, while a later "act:poll" is still
    // rewritten.
    QTest::newRow("action in the middle")
            << QByteArray("actstart;act:poll,run") << "actstart;actid_1,run" << true;
    QTest::newRow("after a comma") << QByteArray("x,sw;A") << "x,id_0;A" << true;
    QTest::newRow("case-sensitive") << QByteArray("SW;A;Poll;B") << "SW;A;Poll;B" << true;
    // The empty alias of module 2 must not turn empty items into references.
    QTest::newRow("empty items") << QByteArray("id_0;signal_a;;slot_b;,")
                                 << "id_0;signal_a;;slot_b;," << true;
    // Unquoted, the comma splits the value into a list, and the row expects an empty string in its
    // place.
    QTest::newRow("unquoted comma") << QByteArray("act:sw,enabled") << "" << false;
}

void TestSysSettings::connectionLines()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, expected);
    QFETCH(bool, quoted);

    // Quotes keep commas and semicolons inside one string value; the "unquoted comma" row leaves
    // them off on purpose.
    const QByteArray value = quoted ? '"' + line + '"' : line;
    // Module 2's empty alias is in the file for every row, so the "empty items" row can show that
    // empty fields stay empty.
    auto settings = open("[aliases]\nid_0=sw\nid_1=poll\nid_2=\n[connections]\n1=" + value + "\n");
    QCOMPARE(settings->readConnections(), QStringList{expected});
}

void TestSysSettings::orderedLists()
{
    // Keys sort as text, not by number: "1" < "10" < "2" < "B" < "a". That gives a, b, c;d, upper,
    // lower. The '#' and '//' keys are switched off, and the line starting with ';' is a comment.
    auto settings = open("[connections]\n"
                         "2=\"c;d\"\n"
                         "10=\"b\"\n"
                         "1=\"a\"\n"
                         "#3=\"off\"\n"
                         "//3=\"off\"\n"
                         "; 4=\"comment line\"\n"
                         "B=upper\n"
                         "a=lower\n"
                         "[mwelements]\n"
                         "menus\\2=view\n"
                         "menus\\1=tools\n"
                         "menus\\#1=off\n"
                         "toolbars\\1=main\n"
                         "menunames\\tools=Tools\n"
                         "toolbarnames\\main=Main bar\n");
    // The value "c;d" keeps its semicolon only because it is quoted; unquoted, the semicolon would
    // begin a comment.
    QCOMPARE(settings->readConnections(), QStringList({"a", "b", "c;d", "upper", "lower"}));
    QCOMPARE(settings->readMenus(), QStringList({"tools", "view"}));
    QCOMPARE(settings->readToolBars(), QStringList{"main"});
    // A label is the value stored under the menu's or tool bar's number key.
    QCOMPARE(settings->readMenuLabel("2"), QString("view"));
    QCOMPARE(settings->readToolBarLabel("1"), QString("main"));
    QCOMPARE(settings->readMenuName("tools"), QString("Tools"));
    QCOMPARE(settings->readToolBarName("main"), QString("Main bar"));
    // A menu without a menunames entry has an empty name.
    QCOMPARE(settings->readMenuName("view"), QString());
    QCOMPARE(settings->group(), QString());
}

void TestSysSettings::actionReferences()
{
    // Action references use the module's bare number: "sw,connect" is expected back as
    // "0,connect", not "id_0,connect".
    auto settings = open("[aliases]\nid_0=sw\nid_1=poll\n"
                         "[actions]\n"
                         "mwMenus\\tools\\1=\"sw,connect\"\n"
                         "mwMenus\\tools\\2=\"0,connect\"\n"
                         "mwMenus\\tools\\3=sw,connect\n"
                         "mwMenus\\tools\\#4=\"sw,hidden\"\n"
                         "mwToolBars\\main\\1=\"poll,runsingle\"\n"
                         "mw\\sw,connect=1\n"
                         "mw\\#poll,run=1\n");
    // Entry 2 is already numeric and passes unchanged. Entry 3 lacks quotes, so its comma makes a
    // list that reads as an empty string. The '#'-prefixed entry 4 is dropped.
    QCOMPARE(settings->readMenusActions("tools"), QStringList({"0,connect", "0,connect", ""}));
    QCOMPARE(settings->readToolBarsActions("main"), QStringList{"1,runsingle"});
    // An unknown menu gives an empty list rather than failing.
    QCOMPARE(settings->readMenusActions("none"), QStringList());
    // The keys of "mw" are the references; their values are never read.
    QCOMPARE(settings->readActions(), QStringList{"0,connect"});
    QCOMPARE(settings->group(), QString());
}

void TestSysSettings::beginGroupModuleAuto_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("group");

    QTest::newRow("alias") << QByteArray("[aliases]\nid_5=probe\n") << "probe";
    // Here id_05 is not taken as module 5's alias, so the group falls back to "id_5".
    QTest::newRow("alias key with leading zero")
            << QByteArray("[aliases]\nid_05=probe\n") << "id_5";
    QTest::newRow("switched-off alias") << QByteArray("[aliases]\n#id_5=probe\n") << "id_5";
    QTest::newRow("empty alias") << QByteArray("[aliases]\nid_5=\n") << "id_5";
    QTest::newRow("no aliases") << QByteArray("[modules]\nid_5\\.name=x\n") << "id_5";
}

void TestSysSettings::beginGroupModuleAuto()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, group);

    auto settings = open(text);
    settings->beginGroupModuleAuto(5);
    QCOMPARE(settings->group(), group);
    settings->endGroup();

    // Below another level it looks for "aliases" there, not at the top.
    settings->beginGroup("modules");
    settings->beginGroupModuleAuto(5);
    QCOMPARE(settings->group(), QString("modules/id_5"));
    settings->endGroup();
    settings->endGroup();

    // Unlike the automatic form, beginGroupModule always uses the number group, even in rows where
    // an alias exists.
    settings->beginGroupModule(5);
    QCOMPARE(settings->group(), QString("id_5"));
    settings->endGroup();
}

void TestSysSettings::missingFile()
{
    // The path is never written, so SysSettings sees a missing file.
    const QString path = dir.filePath("absent.ini");
    SysSettings settings(path);
    QCOMPARE(settings.skippedLines(), QStringList());
    QCOMPARE(settings.readVersion(), QString("Unknown"));
    bool found = true;
    QCOMPARE(settings.getLoggerLevel(&found), 0);
    QVERIFY(!found);
    QVERIFY(!settings.isModuleNameContains(0));
    QCOMPARE(settings.readModuleThread(0), -1);
    QCOMPARE(settings.readConnections(), QStringList());
    QCOMPARE(settings.childGroups(), QStringList());
    ModuleOptions options;
    // Even with no file, merging succeeds and adds ".alias" with the number group's name.
    QVERIFY(settings.readModuleSetting(0, &options));
    QCOMPARE(options, ModuleOptions({{".alias", "id_0"}}));
    // Reading must not create the missing file.
    QVERIFY(!QFile::exists(path));
}

void TestSysSettings::handEdited_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("skipped");

    // Each row holds these keys, edited by hand.
    const QByteArray head("[mainwindow]\nversion=2\n");
    const QByteArray tail("loggerlevel=3\n[aliases]\nid_0=sw\n[modules]\n"
                          "id_0\\.name=PortSelector\n[connections]\n1=\"sw;a\"\n");
    // Prepended to some rows ahead of the first line, as their row names describe.
    const QByteArray mark("\xef\xbb\xbf");

    QTest::newRow("sound") << head + tail << QStringList();
    // A line with no '=' is skipped and named with its line number and text.
    QTest::newRow("note") << head + "# note\n" + tail << QStringList{"line 3: \"# note\""};
    // Qt reports a format error for the mark, but reads every key.
    QTest::newRow("byte order mark") << mark + head + tail << QStringList();
    QTest::newRow("byte order mark and note")
            << mark + head + "# note\n" + tail << QStringList{"line 3: \"# note\""};
    QTest::newRow("byte order mark before a line without a value")
            << mark + "junk\n" + head + tail << QStringList{"line 1: \"junk\""};
    QTest::newRow("note with line ends of two characters")
            << QByteArray(head + "// note\n" + tail).replace("\n", "\r\n")
            << QStringList{"line 3: \"// note\""};
    QTest::newRow("comment after a line without a value")
            << head + "junk ; x=1\n" + tail << QStringList{"line 3: \"junk\""};
    QTest::newRow("line break inside quotes") << head + "\"a\nb\"\nc\n"
                    + tail << QStringList{"line 3: \"\"a\\nb\"\"", "line 5: \"c\""};
    // Qt takes the rest of the line for the section's name.
    QTest::newRow("unclosed section header")
            << QByteArray(head + tail).replace("[modules]", "[modules")
            << QStringList{"line 6: \"[modules\""};
    // The ';' begins a comment, so the header reads as "[modules" just as in the unclosed case.
    QTest::newRow("section header cut by a comment")
            << QByteArray(head + tail).replace("[modules]", "[modules;]")
            << QStringList{"line 6: \"[modules\""};
    // Qt finds a broken line only when its section is first read.
    QTest::newRow("line without a value in the last section") << head + tail + "broken\n"
                                                              << QStringList{"line 10: \"broken\""};
    QByteArray many;
    QStringList named;
    for (int i = 0; i < 25; ++i) {
        many += "junk " + QByteArray::number(i) + '\n';
        if (i < 20)
            named << QString("line %1: \"junk %2\"").arg(10 + i).arg(i);
    }
    QTest::newRow("many lines without a value")
            << head + tail + many << named + QStringList{"5 more lines"};
}

// Lines Qt's INI format cannot parse are skipped and named; everything else
// reads as Qt reads it.
void TestSysSettings::handEdited()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, skipped);

    auto settings = open(text);
    // Skipped lines come back in file order, and that list is the only difference between rows.
    // The checks below show the same keys read in every row.
    QCOMPARE(settings->skippedLines(), skipped);
    QCOMPARE(settings->readVersion(), QString("2"));
    bool found = false;
    QCOMPARE(settings->getLoggerLevel(&found), 3);
    QVERIFY(found);
    QVERIFY(settings->isModuleNameContains(0));
    QCOMPARE(settings->readModuleName(0), QString("PortSelector"));
    QCOMPARE(settings->readConnections(), QStringList{"id_0;a"});
    // Child groups come back sorted by name, with no group made from skipped or broken lines.
    QCOMPARE(settings->childGroups(),
             QStringList({"aliases", "connections", "mainwindow", "modules"}));
}

// Runs the tests without a GUI application object. The moc file included below holds the
// meta-object code for the test class declared in this .cpp.
QTEST_GUILESS_MAIN(TestSysSettings)

#include "tst_syssettings.moc"
