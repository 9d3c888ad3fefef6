// libFuzzer target: a settings file through the scans that name the lines a
// save through QSettings leaves out or changes. Beyond the sanitizers it
// checks what the scans promise: each stretch is the file's own bytes at its
// place, in file order, on the line its number gives; the description stays
// short; a line QSettings cannot read is named only where QSettings itself
// reports the file as not well formed; a line named for text that is not
// UTF-8 holds such text and no line break; and what Qt's INI writer writes
// for the file's keys holds as many key lines as iniKeyLinesWritten counts,
// which no part of it cut short at its end does.
#include "app/inidroppedlines.h"
#include "tests/fuzzinput.h"

#include <QSettings>
#include <QStringList>

#include <cstdint>

using fuzzing::require;

namespace {

const QByteArray byteOrderMark("\xef\xbb\xbf");

// A description names ten lines of at most about 70 characters each.
constexpr int descriptionBound = 1200;

// Counts a file's lines as far as asked: one more than the breaks before a
// place, "\r\n" counting once.
class LineCounter
{
public:
    explicit LineCounter(const QByteArray &bytes)
        : data(bytes)
    { }

    // Places asked for never go back.
    int lineAt(int at)
    {
        for (; counted < at; ++counted) {
            const char ch = data.at(counted);
            if (ch == '\n'
                || (ch == '\r' && (counted + 1 >= data.size() || data.at(counted + 1) != '\n')))
                ++line;
        }
        return line;
    }

private:
    const QByteArray &data;
    int counted = 0;
    int line = 1;
};

// Whether a stretch is one QSettings cannot read (a line without "=", or
// the byte-order mark on a line of its own) rather than a comment, a section
// line no key follows or the text after a section's "]", which it skips.
bool unreadable(const QByteArray &data, const IniDroppedLine &line)
{
    if (line.at == 0 && line.text == byteOrderMark)
        return true;
    if (line.text.startsWith(';') || line.text.startsWith('['))
        return false;
    return line.at == 0 || data.at(line.at - 1) != ']';
}

// What QSettings makes of a file.
struct Rewrite
{
    // Whether it reports the file as not well formed.
    bool formatError = false;
    // The file as Qt's INI writer writes it back with one key more, and the
    // keys of the view it writes it from.
    QByteArray written;
    QStringList keys;
};

Rewrite rewrite(const QByteArray &data)
{
    // A new name for every input: Qt keeps what it read of a file by name.
    static int inputs = 0;
    const QString path
            = fuzzing::temporaryFolder().filePath(QStringLiteral("varnex-%1.ini").arg(++inputs));
    fuzzing::writeFile(path, data.constData(), std::size_t(data.size()));
    Rewrite result;
    {
        QSettings settings(path, QSettings::IniFormat);
        settings.setIniCodec("UTF-8");
        settings.allKeys();
        result.formatError = settings.status() == QSettings::FormatError;
        settings.setValue(QStringLiteral("fuzz/added"), 1);
        settings.sync();
        result.keys = settings.allKeys();
    }
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        result.written = file.readAll();
    file.close();
    QFile::remove(path);
    return result;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzing::initQuietApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    const QByteArray data(reinterpret_cast<const char *>(bytes), int(size));
    const QVector<IniDroppedLine> dropped = iniDroppedLines(data);

    LineCounter lines(data);
    int end = 0;
    bool anyUnreadable = false;
    for (const IniDroppedLine &line : dropped) {
        require(!line.text.isEmpty(), "empty stretch");
        require(line.at >= end, "stretches out of order");
        require(data.mid(line.at, line.text.size()) == line.text, "stretch not the file's bytes");
        require(line.line == lines.lineAt(line.at), "wrong line number");
        end = line.at + line.text.size();
        anyUnreadable = anyUnreadable || unreadable(data, line);
    }
    require(describeIniDroppedLines(dropped).size() < descriptionBound, "description too long");

    for (const IniTextPart part : {IniTextPart::Name, IniTextPart::Value}) {
        const QVector<IniDroppedLine> recoded = iniNonUtf8Lines(data, part);
        LineCounter recodedLines(data);
        end = 0;
        for (const IniDroppedLine &line : recoded) {
            require(line.at >= end, "lines not UTF-8 out of order");
            require(data.mid(line.at, line.text.size()) == line.text, "line not the file's bytes");
            require(line.line == recodedLines.lineAt(line.at), "wrong line number");
            require(QString::fromUtf8(line.text).toUtf8() != line.text, "a UTF-8 line named");
            require(!line.text.contains('\n') && !line.text.contains('\r'), "line break in a line");
            end = line.at + line.text.size();
        }
        require(describeIniDroppedLines(recoded).size() < descriptionBound, "description too long");
    }

    const Rewrite rewritten = rewrite(data);
    if (anyUnreadable)
        require(rewritten.formatError, "a line named unreadable that QSettings reads");
    const QByteArray &written = rewritten.written;
    const int keyLines = iniKeyLinesWritten(rewritten.keys);
    require(iniHoldsKeyLines(written, keyLines), "Qt's whole rewrite taken for cut");
    // Every place a full disk may cut it: after each line, and within the
    // last one.
    for (int cut = written.indexOf('\n'); cut >= 0 && cut + 1 < written.size();
         cut = written.indexOf('\n', cut + 1))
        require(!iniHoldsKeyLines(written.left(cut + 1), keyLines), "a cut rewrite taken whole");
    require(!iniHoldsKeyLines(written.left(written.size() - 1), keyLines),
            "a rewrite cut in its last line taken whole");
    return 0;
}
