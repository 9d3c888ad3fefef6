// Compiled without sanitizers and optimisation: each function must raise
// its signal, not a sanitizer report, and the recursion must stay a
// recursion.
#include <cstdlib>

void faultBadWrite()
{
    *reinterpret_cast<volatile int *>(16) = 1;
}

int faultIntDivide()
{
    // Both operands read at run time: a constant 1 / x becomes a compare.
    volatile int dividend = 7;
    volatile int zero = 0;
    return dividend / zero;
}

// Far beyond any stack; read at run time so the compiler sees an end.
volatile int recursionLimit = 1 << 30;

__attribute__((noinline)) int faultRecurse(int depth)
{
    if (depth > recursionLimit)
        return 0;
    volatile char frame[512];
    frame[0] = char(depth);
    return faultRecurse(depth + 1) + frame[0];
}

void faultIllegal()
{
    __builtin_trap();
}

void faultAbort()
{
    abort();
}
