#pragma once

#include "core/zoliblevelinterface.h"
#include "core/zomifound.h"

#include <QCoreApplication>
#include <QTimer>

// The descriptive half of every probe plug-in's root interface: the name and
// module kind it is built with, the rest fixed.
class ProbeInterface : public ZoLibLevelInterface
{
public:
    ProbeInterface(const char *name, const char *modiface)
        : pluginName(QLatin1String(name))
        , pluginModiface(QLatin1String(modiface))
    { }

    QString name() const override { return pluginName; }
    QString build() const override { return QStringLiteral("probe"); }
    QString date() const override { return QStringLiteral("14.12.2026"); }
    QString modiface() const override { return pluginModiface; }
    int vercore() const override { return 0x010a02; }
    QString about() const override { return QStringLiteral("test probe"); }
    QString version() const override { return QStringLiteral("2.0"); }
    QString indataformat() const override { return {}; }
    QString outdataformat() const override { return {}; }

private:
    QString pluginName;
    QString pluginModiface;
};

// What the probe modules share: each phase the kernel drives becomes a log
// line "phase <name>" at level 4, so a host's log shows their order.
namespace probe {

inline void report(ZoMIFound *module, const char *phase)
{
    emit module->state(QLatin1String("phase ") + QLatin1String(phase), Logger::II);
}

inline void reportSends(ZoMIFound *module)
{
    QObject::connect(module, &ZoMIFound::sendOptions, module,
                     [module] { report(module, "sendOptions"); });
}

// Marks the module initialised (read by the host after a blocking init) and,
// when its option "quitAfterMs" is positive, ends the application that long
// after.
inline bool init(ZoMIFound *module)
{
    report(module, "init");
    module->setProperty("initialised", true);
    const int quitAfterMs = module->getOption(QStringLiteral("quitAfterMs")).toInt();
    if (quitAfterMs > 0)
        QTimer::singleShot(quitAfterMs, QCoreApplication::instance(), &QCoreApplication::quit);
    return true;
}

inline QVariantList values(int count, double value)
{
    QVariantList list;
    list.reserve(count);
    for (int i = 0; i < count; ++i)
        list.append(value);
    return list;
}

} // namespace probe
