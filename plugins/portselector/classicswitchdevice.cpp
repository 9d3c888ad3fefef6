#include "plugins/portselector/classicswitchdevice.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

// Identity replies are read in one go up to this size, the rest in a second read.
constexpr int identityChunk = 256;

// The controller's error codes 0..5; entry 6 stands for every other code.
const QStringList &errorTexts()
{
    static const QStringList texts = {
            QCoreApplication::translate("QObject", "Success"),
            QCoreApplication::translate("QObject", "Not ready"),
            QCoreApplication::translate("QObject", "Not switched"),
            QCoreApplication::translate("QObject", "Not matched"),
            QCoreApplication::translate("QObject", "Not in range"),
            QCoreApplication::translate("QObject", "Hardware error signal"),
            QCoreApplication::translate("QObject", "Unknown"),
    };
    return texts;
}

} // namespace

ClassicSwitchDevice::ClassicSwitchDevice(Writer writer, Reader reader)
    : writer(std::move(writer))
    , reader(std::move(reader))
{ }

const char *ClassicSwitchDevice::Type()
{
    return "classic";
}

bool ClassicSwitchDevice::Identify(QByteArray &idn)
{
    // Only a writer that wrote nothing ends the query; a negative count goes on.
    if (writer(QByteArrayLiteral("*idn?\n")) == 0)
        return false;
    QByteArray reply = reader(identityChunk);
    if (reply.size() == identityChunk)
        reply += reader(-1);
    idn = reply.simplified();
    return true;
}

int ClassicSwitchDevice::ReadChanNum()
{
    if (writer(QByteArrayLiteral("*channum?\n")) == 0)
        return -1;
    bool ok = false;
    const int n = reader(-1).simplified().toInt(&ok);
    return ok ? n : -1;
}

int ClassicSwitchDevice::ReadState()
{
    if (writer(QByteArrayLiteral("*state?\n")) <= 0)
        return -1;
    // "chan 3\n" is 7 bytes; "chan 12\n" needs one more.
    QByteArray reply = reader(7);
    if (!reply.contains('\n'))
        reply += reader(8 - reply.size());
    if (reply.contains("chan") && reply.size() > 6) {
        bool ok = false;
        const int ch = reply.mid(5).simplified().toInt(&ok);
        if (ok && ch != -1)
            return ch;
    }
    // Drop the rest of an unusable reply so the next command starts on a clean line.
    reader(-1);
    return -1;
}

QString ClassicSwitchDevice::ReadLastError()
{
    writer(QByteArrayLiteral("*error?\n"));
    const QByteArray reply = reader(2);
    if (reply.isEmpty())
        return QString();
    bool ok = false;
    const int code = reply.simplified().toInt(&ok);
    if (!ok)
        return QString();
    const QStringList &texts = errorTexts();
    const QString &text = (code >= 0 && code < texts.size()) ? texts.at(code) : texts.last();
    return QCoreApplication::translate("QObject", "Code %1: %2").arg(QString::number(code), text);
}

bool ClassicSwitchDevice::Switch(int ch)
{
    writer(QStringLiteral(":switch:chan %1\n").arg(ch).toLatin1());
    return reader(2).startsWith('1');
}
