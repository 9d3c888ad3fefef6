#pragma once

#include "app/messagethrottle.h"
#include "app/sensordef.h"
#include "dsp/fftreal.h"
#include "formula/dependedvalue.h"
#include "formula/formulacompiler.h"
#include "formula/formulaprogram.h"
#include "formula/syntaxtree.h"
#include "formula/virtualmachine.h"

#include <QLoggingCategory>
#include <QObject>
#include <QStringList>

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(logPhysicalValuesCalculator)

// The middle stage of a processing chain: computes every sensor's physical
// value with its formula, coefficients and the results of the sensors it
// depends on, in dependency order. Constructed (formulas parsed) in the GUI
// thread; afterwards used only in the chain's worker thread.
//
// Each sensor's code is compiled at its first calculation and kept: the
// code depends only on the syntax tree, the names the program binds (both
// fixed for the calculator's life) and which bound values are exactly 0.0
// (the compiler refuses assignments to the others), so it is compiled again
// only when that pattern changes. Each run starts from the value store the
// compilation left, so results equal a fresh compile every time.
// The processing order is kept likewise, keyed on the sensor ids by
// position and which sensors are usable.
class PhysicalValuesCalculator : public QObject
{
    Q_OBJECT
public:
    PhysicalValuesCalculator(std::multimap<int, DependedValue> dependencies,
                             std::map<int, int> sensorFormulas,
                             std::map<int, std::string> formulaTexts,
                             std::map<int, std::map<std::string, double>> coefficients,
                             std::map<int, std::string> formulaNames, QObject *parent = nullptr);
    ~PhysicalValuesCalculator() override;

    // Steps of calculate(): marks sensors whose dependencies are unusable
    // (status 4), and computes the processing order (positions).
    void validate(SensorDefVector &sensors);
    void reorder(const SensorDefVector &sensors, std::vector<size_t> &order);

public slots:
    void calculate(SensorDefVector sensors);
    void doFFT(size_t sensIndex, double S);

signals:
    void valuesCalculated(SensorDefVector);
    void logMessage(QString);
    // Declared for the chain's wiring; never emitted.
    void errorMessage(QString);
    void fftValuesReady(size_t, double);

private:
    struct SensorRuntime;
    struct Layout;

    void buildRuntimes();
    void updateLayout(const SensorDefVector &sensors);
    void updateOrder(const SensorDefVector &sensors);
    bool compile(SensorRuntime &runtime);
    void calculateSensor(size_t i, SensorDef *data);
    void vibration(SensorRuntime &runtime, SensorDef &sensor, size_t position);
    // Warning plus logMessage, at most once per second for one text.
    void report(const char *warning, const QString &message);
    void reportOnce(bool &reported, const QString &message);

    static double frequency_calculation(double re, double im);

    std::multimap<int, DependedValue> dependencies;
    std::map<int, int> sensorFormulas;
    std::map<int, std::map<std::string, double>> sensorVariables;
    std::map<int, formula::ast::Statement_list> syntaxTrees;
    std::map<int, formula::codegen::Formula_program> programs;
    std::map<int, std::string> formulaNames;
    std::vector<std::vector<double>> wavelengthHistory;
    std::vector<std::vector<double>> fftInput;
    std::vector<double> fftValues;
    formula::codegen::Formula_compiler compiler;
    formula::Virtual_machine machine;
    int fftLength = 256;
    std::unique_ptr<dsp::FFTReal<double>> fft;
    std::vector<double> fftOutput;
    std::vector<double> fftWork;

    std::map<int, SensorRuntime> runtimes; // by sensor id
    std::unique_ptr<Layout> layout;
    std::string compileError; // the compiler's message of the current compilation
    QStringList constructionMessages; // emitted at the first calculation
    MessageThrottle throttle;
    bool orderingReported = false;
    std::set<int> unknownSensorsReported;
};
