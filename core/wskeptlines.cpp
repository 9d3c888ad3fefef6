#include "core/wskeptlines.h"

#include "core/inilines.h"

#include <QHash>
#include <QVector>

#include <algorithm>

namespace {

// A line with a key, as QSettings reads it.
struct KeyLine
{
    IniLine line;
    QString key;
    // The line of the section it stands in; from -1 before the first one.
    IniLine section{-1, -1, -1, 0};
};

QVector<KeyLine> keyLines(const QByteArray &data)
{
    QVector<KeyLine> lines;
    IniLine section{-1, -1, -1, 0};
    QString prefix;
    for (const IniLine &line : iniLines(data)) {
        if (iniSectionLine(data, line)) {
            section = line;
            prefix = iniSectionPrefix(data, line);
        } else if (line.equals >= 0) {
            lines.append({line, iniKey(data, line, prefix), section});
        }
    }
    return lines;
}

// The section line as the file spells it, up to its "]".
QByteArray sectionText(const QByteArray &data, const IniLine &section)
{
    if (section.from < 0)
        return QByteArrayLiteral("[General]");
    const int close = data.indexOf(']', section.from);
    return data.mid(section.from, close + 1 - section.from);
}

// Whether `bytes`, the rest of a line after its "=", end where the line
// ends wherever the line stands: a quote left open, or a backslash at the
// end, ran on to the end of the file that held it, and would take the lines
// after it elsewhere.
bool closedValue(const QByteArray &bytes)
{
    const QByteArray line = "k=" + bytes + '\n';
    const QVector<IniLine> lines = iniLines(line);
    return lines.size() == 1 && lines.first().to == line.size() - 1;
}

QString keyFault(const QString &key, const char *what)
{
    return QStringLiteral("its key \"%1\" %2").arg(key, QLatin1String(what));
}

} // namespace

bool wsKeptLines(const QByteArray &original, const QByteArray &rewritten,
                 const QSet<QString> &originalKeys, const QSet<QString> &keys,
                 const QSet<QString> &touched, QByteArray *result, QString *reason)
{
    const QVector<KeyLine> held = keyLines(original);
    QHash<QString, int> heldAt;
    QSet<QString> twice;
    for (int i = 0; i < held.size(); ++i) {
        const QString &key = held.at(i).key;
        if (heldAt.contains(key))
            twice.insert(key);
        heldAt.insert(key, i);
    }
    // The lines are read as Qt read them, or the bytes of one key would go
    // to another.
    if (heldAt.size() != originalKeys.size()
        || !std::all_of(heldAt.keyBegin(), heldAt.keyEnd(),
                        [&](const QString &key) { return originalKeys.contains(key); })) {
        *reason = QStringLiteral("its keys are not read as Qt reads them");
        return false;
    }

    QByteArray kept;
    kept.reserve(rewritten.size() + rewritten.size() / 8);
    int from = 0;
    QString prefix;
    QSet<QString> written;
    for (const IniLine &line : iniLines(rewritten)) {
        if (iniSectionLine(rewritten, line)) {
            prefix = iniSectionPrefix(rewritten, line);
            continue;
        }
        const QString key = line.equals >= 0 ? iniKey(rewritten, line, prefix) : QString();
        if (line.equals < 0 || !keys.contains(key)) {
            // Qt's spelling of a key that reads as another: the file's own
            // line follows at the end.
            kept += rewritten.mid(from, line.from - from);
            from = line.to < rewritten.size() && rewritten.at(line.to) == '\n' ? line.to + 1
                                                                               : line.to;
            continue;
        }
        if (written.contains(key)) {
            *reason = keyFault(key, "is written twice");
            return false;
        }
        written.insert(key);
        if (touched.contains(key) || twice.contains(key) || !heldAt.contains(key))
            continue;
        const IniLine &own = held.at(heldAt.value(key)).line;
        const QByteArray value = original.mid(own.equals + 1, own.to - own.equals - 1);
        if (!closedValue(value))
            continue;
        kept += rewritten.mid(from, line.equals + 1 - from);
        kept += value;
        from = line.to;
    }
    kept += rewritten.mid(from);

    // Sections in the order the file first names them.
    QVector<QPair<QByteArray, QByteArray>> carried;
    for (const KeyLine &own : held) {
        if (written.contains(own.key) || !keys.contains(own.key))
            continue;
        if (touched.contains(own.key) || twice.contains(own.key)
            || !closedValue(original.mid(own.line.equals + 1, own.line.to - own.line.equals - 1))) {
            *reason = keyFault(own.key, "cannot be written as the file holds it");
            return false;
        }
        const QByteArray section = sectionText(original, own.section);
        auto it = std::find_if(
                carried.begin(), carried.end(),
                [&](const QPair<QByteArray, QByteArray> &block) { return block.first == section; });
        if (it == carried.end())
            it = carried.insert(carried.end(), qMakePair(section, QByteArray()));
        it->second += original.mid(own.line.from, own.line.to - own.line.from) + '\n';
        written.insert(own.key);
    }
    for (const QString &key : keys) {
        if (!written.contains(key)) {
            *reason = keyFault(key, "is missing from what Qt wrote");
            return false;
        }
    }
    if (!carried.isEmpty() && !kept.isEmpty() && !kept.endsWith('\n'))
        kept += '\n';
    for (const auto &block : qAsConst(carried))
        kept += '\n' + block.first + '\n' + block.second;
    *result = kept;
    return true;
}
