#pragma once

#include <memory>
#include <vector>

// Second-order Whittaker smoother: z minimises sum (y - z)^2 plus lambda times
// the sum of squared second differences of z, that is (I + lambda D'D) z = y.
// The symmetric pentadiagonal system is factorised (LDL', no pivoting) and
// then solved by one forward and one backward sweep, followed by two steps of
// iterative refinement whose residuals are computed in long double: with
// lambda in the billions the system's condition reaches 1e11 and a plain
// double solve keeps only about 7 digits.
// The factorisation depends only on (n, lambda): a finder keeps its smoother
// from one acquisition to the next and factorises again only when either
// changes. A smoother is immutable (copies share the factors); the work
// buffers belong to the caller.
// Several series of the same length and lambda (the channels of one
// acquisition) are best smoothed together: their sweeps run side by side, so
// each sweep's chain of dependent steps is paid once for up to batchLanes
// series.
// lambda is counted in samples.
class WhittakerSmoother
{
public:
    // Factorises the system for n values; n <= 4 leaves the smoother an
    // identity.
    WhittakerSmoother(int n, double lambda);

    // The smoothed values; y must hold the n values of construction, anything
    // else is returned unchanged.
    std::vector<double> smooth(const std::vector<double> &y) const;
    // The same values into z, with `work` as scratch; both are resized to n,
    // so buffers kept by the caller are not reallocated after the first call.
    void smooth(const std::vector<double> &y, std::vector<double> &z,
                std::vector<double> &work) const;

    // Series smoothed side by side by one batch call.
    static constexpr int batchLanes = 8;
    // The batch's work buffers, kept by the caller from one call to the next.
    struct Batch
    {
        std::vector<double> y; // the series, lane by lane per row
        std::vector<double> z;
        std::vector<double> r;
    };
    // The smoothed values of count series (any number; they go batchLanes at
    // a time): z[s] receives the n values of y[s]. The same values, to the
    // bit, as smooth() of each series alone.
    void smooth(const double *const *y, double *const *z, int count, Batch &work) const;
    // The same solve on rows the caller writes and reads itself, which
    // spares it a copy of each series: resizes work.y and work.z to n rows of
    // batchLanes values, value i of series l at [i * batchLanes + l]. The
    // caller then fills the first `lanes` (1 .. batchLanes) series into
    // work.y and smoothRows() leaves their smoothed values at the same places
    // in work.z; the other lanes of both hold nothing of use afterwards. The
    // same values, to the bit, as smooth() of each series alone.
    void prepareRows(Batch &work) const;
    void smoothRows(int lanes, Batch &work) const;

    // The widest vector units this smoother's batch solve may use; the
    // processor's own limit applies in any case. All give the same values to
    // the bit: tests limit the solve to check the narrower ways on a
    // processor that has the wider units.
    enum class Vectors { None, Avx2, Avx512 };
    void limitVectors(Vectors widest);

    // The pivots of the forward sweep (the D of LDL'), one per row.
    const std::vector<double> &pivots() const;

    int size() const { return m_n; }
    double lambda() const { return m_lambda; }

private:
    struct Factors;
    static std::shared_ptr<const Factors> factorise(int n, double lambda);

    // z = the smoothed y, all three holding n values; r is scratch.
    void solve(const double *y, double *z, double *r) const;
    // The batch solve on the processor's vector units, on the rows of work.y
    // into those of work.z (all lanes set); false, without touching work.z,
    // where they cannot run it.
    bool solveRows(Batch &work) const;

    int m_n;
    double m_lambda;
    std::shared_ptr<const Factors> m_factors; // null for n <= 4
    Vectors m_widest = Vectors::Avx512;
};
