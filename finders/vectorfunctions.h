#pragma once

#include <vector>

// Small vector helpers of the peak-finder toolkit. Positions count from 0.
// Each function says whether it replaces or appends to its output.

// Replaces out with the n - 1 successive differences in[i] - in[i - 1].
void diff(std::vector<double> in, std::vector<double> &out);

// Replaces out with a[i] * b[i] for every i of a; b holds at least |a| values.
void vectorElementsProduct(std::vector<double> a, std::vector<double> b, std::vector<double> &out);

// Appends in[indices[k]] for every k, in order.
void selectElementsFromIndices(std::vector<double> in, std::vector<int> indices,
                               std::vector<double> &out);
void selectElementsFromIndices(std::vector<int> in, std::vector<int> indices,
                               std::vector<int> &out);

// Replaces out with 1, -1 or 0 (also for NaN) per value.
void signVector(std::vector<double> in, std::vector<int> &out);

// Replaces out with in[i] * factor.
void scalarProduct(double factor, std::vector<double> in, std::vector<double> &out);

// Appends i + 1 (one past the position) for every in[i] below threshold.
void findIndicesLessThan(std::vector<double> in, double threshold, std::vector<int> &out);
