#pragma once

// The finders' differential tests: each compares one algorithm's production
// code with a frozen copy of the code it replaced (tests/finders/reference/)
// on random spectra. One factory per test class; tst_finderdifferential.cpp
// runs them all in one program.

class QObject;

namespace differential {

// Add one factory per test class here and to the list in
// tst_finderdifferential.cpp.
QObject *newPlaceholderTest();
QObject *newHybridTavriTest();

} // namespace differential
