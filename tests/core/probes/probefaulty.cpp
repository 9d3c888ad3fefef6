// One source for the plug-ins that load but give the kernel no module:
// PROBE_FAULT 1 declares an unknown module kind, 2 has a root object
// without the framework interface, 3 declares an extended module but makes
// none (and calls itself "core", a name the modules' list already holds).
#include "probeinterface.h"

#if PROBE_FAULT == 2

class ProbeFaultyRoot : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Varnex.Test.NotAModule/1.0")
};

#else

class ProbeFaultyRoot : public QObject, public ProbeInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZoLibLevelInterface_iid)
    Q_INTERFACES(ZoLibLevelInterface)

public:
#if PROBE_FAULT == 1
    ProbeFaultyRoot()
        : ProbeInterface("probeunknown", "ZoMIUnknown")
    { }
#else
    ProbeFaultyRoot()
        : ProbeInterface("core", "ZoMIExtended")
    { }
#endif
};

#endif

#include "probefaulty.moc"
