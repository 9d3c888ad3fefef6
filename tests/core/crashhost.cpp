// A host that installs the crash handler and then faults, or breaks a data
// item contract, as its one argument asks; the tests watch it die.
#include "core/crashhandler.h"
#include "core/zodataarray.h"
#include "core/zodatawrapper.h"

#include <sys/resource.h>

#include <cstring>
#include <thread>

// Built without sanitizers, so the faults raise real signals.
void faultBadWrite();
int faultIntDivide();
int faultRecurse(int depth);
void faultIllegal();
void faultAbort();

namespace {

// An item of a kind no array knows.
class StrangeItem : public ZoDataItem
{
public:
    StrangeItem()
        : ZoDataItem(QString(), QPen(), -1, QDateTime())
    { }
    int type() const override { return 7; }
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    // Dying children leave no core files behind.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);

    const char *mode = argv[1];
    if (strcmp(mode, "badwrite") == 0) {
        zoset_signal_handler(argv[0]);
        faultBadWrite();
    } else if (strcmp(mode, "intdiv") == 0) {
        zoset_signal_handler(argv[0]);
        return faultIntDivide();
    } else if (strcmp(mode, "recurse") == 0) {
        // No program name given: the handler finds the program itself.
        set_signal_handler();
        return faultRecurse(0);
    } else if (strcmp(mode, "recurse-worker") == 0) {
        // A long-lived worker thread prepares itself, as the pool's do.
        zoset_signal_handler(argv[0]);
        std::thread worker([] {
            zoCrashHandlerPrepareThread();
            faultRecurse(0);
        });
        worker.join();
    } else if (strcmp(mode, "illegal") == 0) {
        zoset_signal_handler(argv[0]);
        faultIllegal();
    } else if (strcmp(mode, "abort") == 0) {
        zoset_signal_handler(argv[0]);
        faultAbort();
    }

    ZoDataArray array;
    if (strcmp(mode, "itemtype") == 0) {
        array.items.append(QVariant(5));
        return array.itemType(0);
    }
    if (strcmp(mode, "replace") == 0) {
        array.items.append(QVariant::fromValue(ZoDataY()));
        const StrangeItem strange;
        array.replace(0, &strange);
    } else if (strcmp(mode, "range") == 0) {
        array.items.append(QVariant::fromValue(ZoDataY()));
        return array.itemDataPointer(1) != nullptr;
    } else if (strcmp(mode, "write") == 0) {
        array.items.append(QVariant(5));
        return ZoDataWrapper::convArrayToList(array).size();
    }
    return 3; // mode unknown or contract held
}
