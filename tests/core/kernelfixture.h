#pragma once

#include "core/zokernel.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// Stands in for the host's application object: counts its quit() calls.
class QuitTarget : public QObject
{
    Q_OBJECT

public:
    int quits = 0;

public slots:
    void quit() { ++quits; }
};

// A kernel on hand-written system configurations with the probe plug-ins
// (built into PROBE_DIR) linked into a temporary plug-in directory.
class KernelFixture
{
public:
    bool setUp()
    {
        if (!dir.isValid())
            return false;
        plugins = dir.filePath("plugins");
        if (!QDir().mkpath(plugins))
            return false;
        const QDir probes(PROBE_DIR);
        for (const QString &name : probes.entryList(QDir::Files)) {
            if (!QFile::link(probes.filePath(name), QDir(plugins).filePath(name)))
                return false;
        }
        return true;
    }

    // Writes a configuration whose log (level 5) goes to logFile(), unless
    // the text has its own [mainwindow].
    QString writeConfig(const QByteArray &text)
    {
        ++configs;
        const QString name = dir.filePath(QString("system%1.ini").arg(configs));
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        if (!text.contains("[mainwindow]"))
            file.write("[mainwindow]\nloggerlevel=5\nloggerfile=" + logFile().toUtf8() + "\n");
        file.write(text);
        return name;
    }

    std::unique_ptr<ZoKernel> load(const QByteArray &text, QObject *parent = nullptr)
    {
        auto kernel = std::make_unique<ZoKernel>(parent);
        kernel->setOptionsFileName(writeConfig(text));
        kernel->loadModules(plugins);
        return kernel;
    }

    QString logFile() const { return dir.filePath(QString("log%1.txt").arg(configs)); }

    QTemporaryDir dir;
    QString plugins;
    int configs = 0;
};

// Collects the kernel's debug messages, without their leading "kernel",
// while it lives; every other message goes on to the previous handler.
class KernelDebugCapture
{
public:
    KernelDebugCapture()
    {
        lines().clear();
        previous() = qInstallMessageHandler(&KernelDebugCapture::handle);
    }
    ~KernelDebugCapture() { qInstallMessageHandler(previous()); }
    KernelDebugCapture(const KernelDebugCapture &) = delete;
    KernelDebugCapture &operator=(const KernelDebugCapture &) = delete;

    static QStringList &lines()
    {
        static QStringList collected;
        return collected;
    }

private:
    static QtMessageHandler &previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        const QString prefix = QStringLiteral("\"kernel\" ");
        if (type == QtDebugMsg && text.startsWith(prefix))
            lines().append(text.mid(prefix.size()));
        else if (previous())
            previous()(type, context, text);
    }
};

inline QString readAll(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The lines of one module in a log file, "<label>: <text>", without tag
// and stamp.
inline QStringList moduleLines(const QString &logFile, const QString &label)
{
    QStringList lines;
    const QString prefix = label + QLatin1String(":    ");
    for (const QString &line : readAll(logFile).split('\n')) {
        const int at = line.indexOf(prefix);
        if (at >= 0)
            lines << line.mid(at + prefix.size());
    }
    return lines;
}
