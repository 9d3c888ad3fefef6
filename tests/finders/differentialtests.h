#pragma once

// The finders' differential tests: each compares one algorithm's production
// code with a frozen copy of the code it replaced (tests/finders/reference/)
// on random spectra. One factory per test class; tst_finderdifferential.cpp
// runs them all in one program.

class QObject;

namespace differential {

// One factory per test class, each listed in tst_finderdifferential.cpp.
QObject *newFbgTest(); // algorithm 1
QObject *newChhTest(); // algorithms 2 and 3
QObject *newHybridTavriTest(); // algorithms 4 and 7
QObject *newMmTest(); // algorithm 6

} // namespace differential
