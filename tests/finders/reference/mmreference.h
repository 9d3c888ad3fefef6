#pragma once

#include "finders/rfbs.h"
#include "finders/tracepoint.h"

#include <vector>

// The former Whittaker smoother and algorithm 6 picks, kept to check the faster ones.
namespace reference {

class WhittakerSmoother
{
public:
    WhittakerSmoother(int n, double lambda);
    std::vector<double> smooth(const std::vector<double> &y) const;

private:
    void solveInPlace(std::vector<double> &b) const;
    void residual(const std::vector<double> &y, const std::vector<double> &z,
                  std::vector<double> &r) const;

    int m_n;
    double m_lambda;
    std::vector<double> m_d;
    std::vector<double> m_c;
    std::vector<double> m_e;
};

// Algorithm 6 on one channel with `count` windows: one record per window, in
// ascending wavelength.
std::vector<RFBS> mmFindSensors(const TraceVector &spectrum, int count);

} // namespace reference
