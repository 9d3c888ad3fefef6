#include "app/apppaths.h"
#include "app/settingsfile.h"
#include "tests/handeditedsettings.h"

#include <QFile>
#include <QtTest>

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

} // namespace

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

QTEST_GUILESS_MAIN(tst_SettingsFile)
#include "tst_settingsfile.moc"
