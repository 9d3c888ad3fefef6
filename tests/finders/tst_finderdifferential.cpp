#include "differentialtests.h"

#include <QtTest>

#include <memory>

namespace differential {

namespace {

// Keeps the program runnable while no algorithm has a differential class.
class PlaceholderTest : public QObject
{
    Q_OBJECT

private slots:
    void runs() { QVERIFY(true); }
};

} // namespace

QObject *newPlaceholderTest()
{
    return new PlaceholderTest;
}

} // namespace differential

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    using Factory = QObject *(*)();
    const Factory factories[] = {
            differential::newPlaceholderTest,
            differential::newHybridTavriTest,
    };
    int failures = 0;
    for (Factory factory : factories) {
        std::unique_ptr<QObject> test(factory());
        failures += QTest::qExec(test.get(), argc, argv);
    }
    return failures;
}

#include "tst_finderdifferential.moc"
