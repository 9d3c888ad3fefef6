/*
 * Element-wise helpers that take their inputs by value and write into a caller's vector: diff,
 * vectorElementsProduct, signVector and scalarProduct replace it, while the selections and
 * findIndicesLessThan append to it.
 */
#include "finders/vectorfunctions.h"

void diff(std::vector<double> in, std::vector<double> &out)
{
    // An input of fewer than two values leaves out empty.
    out.clear();
    out.reserve(in.size());
    for (std::size_t i = 1; i < in.size(); ++i)
        out.push_back(in[i] - in[i - 1]);
}

void vectorElementsProduct(std::vector<double> a, std::vector<double> b, std::vector<double> &out)
{
    // out takes the length of a; where b is shorter, the remaining entries stay 0.
    out.assign(a.size(), 0.0);
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        out[i] = a[i] * b[i];
}

void selectElementsFromIndices(std::vector<double> in, std::vector<int> indices,
                               std::vector<double> &out)
{
    for (int index : indices) {
        // Negative or out-of-range indices are skipped, so out can gain fewer values than indices
        // holds.
        if (index >= 0 && std::size_t(index) < in.size())
            out.push_back(in[std::size_t(index)]);
    }
}

void selectElementsFromIndices(std::vector<int> in, std::vector<int> indices, std::vector<int> &out)
{
    for (int index : indices) {
        if (index >= 0 && std::size_t(index) < in.size())
            out.push_back(in[std::size_t(index)]);
    }
}

void signVector(std::vector<double> in, std::vector<int> &out)
{
    out.clear();
    out.reserve(in.size());
    for (double v : in)
        out.push_back(v > 0.0 ? 1 : (v < 0.0 ? -1 : 0));
}

void scalarProduct(double factor, std::vector<double> in, std::vector<double> &out)
{
    out.clear();
    out.reserve(in.size());
    for (double v : in)
        out.push_back(v * factor);
}

void findIndicesLessThan(std::vector<double> in, double threshold, std::vector<int> &out)
{
    for (std::size_t i = 0; i < in.size(); ++i) {
        // For in = {3, 1} and threshold 2, only position 1 qualifies, and 2 is appended.
        if (in[i] < threshold)
            out.push_back(int(i) + 1);
    }
}
