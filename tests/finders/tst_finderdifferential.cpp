/*
 * Runs four differential test objects one after another under a single QCoreApplication. Each
 * object is made by its factory and freed after its run, and the summed qExec results become the
 * exit status.
 */
#include "differentialtests.h"

#include <QtTest>

#include <memory>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    using Factory = QObject *(*)();
    const Factory factories[] = {
            differential::newFbgTest,
            differential::newChhTest,
            differential::newHybridTavriTest,
            differential::newMmTest,
    };
    int failures = 0;
    for (Factory factory : factories) {
        std::unique_ptr<QObject> test(factory());
        failures += QTest::qExec(test.get(), argc, argv);
    }
    return failures;
}
