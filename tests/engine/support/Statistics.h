// Goodness-of-fit helpers for the statistical tests: histograms compared with a law or with each
// other by a G-test, judged at a fixed false-alarm rate or by a z-score, so that a threshold means
// the same at any number of cells.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

// Probabilities of cells in a fixed order.
using TLaw = std::vector<long double>;

// Probabilities below this are taken for zero by the G-test: a cell the reference cannot reach.
constexpr long double NegligibleProbability = 1e-12L;

// G = 2 sum O ln(O / E) of observed counts against a law (E = total count * law). Infinite when a
// cell the law cannot reach was observed.
double GStatistic(const std::vector<std::uint64_t>& ACounts, const TLaw& AExpected);

// The value G exceeds by chance with probability about 1e-6 when the counts follow AExpected
// (chi-square quantile through the Wilson-Hilferty cube, degrees of freedom = reachable cells - 1).
double GTestBound(const TLaw& AExpected);

// The G statistic of two histograms over the same keys (are both samples drawn from one law?),
// as a z-score through the Wilson-Hilferty approximation of its chi-square law. Cells whose
// pooled expectation is below 5 are merged into one, so sparse tails do not dominate.
template <class TKey>
double TwoSampleGTestZ(const std::map<TKey, std::int64_t>& AFirst, const std::map<TKey, std::int64_t>& ASecond)
{
    double N1 = 0;
    double N2 = 0;
    std::map<TKey, std::pair<double, double>> Cells;
    for (const auto& [Key, Count] : AFirst) {
        Cells[Key].first += static_cast<double>(Count);
        N1 += static_cast<double>(Count);
    }
    for (const auto& [Key, Count] : ASecond) {
        Cells[Key].second += static_cast<double>(Count);
        N2 += static_cast<double>(Count);
    }
    const double Share1 = N1 / (N1 + N2);
    std::vector<std::pair<double, double>> Merged;
    std::pair<double, double> Sparse{0, 0};
    for (const auto& [Key, Pair] : Cells) {
        if ((Pair.first + Pair.second) * std::min(Share1, 1 - Share1) < 5) {
            Sparse.first += Pair.first;
            Sparse.second += Pair.second;
        } else {
            Merged.push_back(Pair);
        }
    }
    if (Sparse.first + Sparse.second > 0)
        Merged.push_back(Sparse);
    double G = 0;
    for (const auto& [O1, O2] : Merged) {
        const double Total = O1 + O2;
        if (O1 > 0)
            G += O1 * std::log(O1 / (Total * Share1));
        if (O2 > 0)
            G += O2 * std::log(O2 / (Total * (1 - Share1)));
    }
    G *= 2;
    const double Df = std::max<double>(1, static_cast<double>(Merged.size()) - 1);
    return (std::cbrt(G / Df) - (1 - 2 / (9 * Df))) / std::sqrt(2 / (9 * Df));
}

// The same for one histogram against a law given by its probabilities.
template <class TKey>
double GoodnessOfFitZ(const std::map<TKey, std::int64_t>& ACounts, const std::map<TKey, double>& ALaw)
{
    double N = 0;
    for (const auto& [Key, Count] : ACounts) {
        N += static_cast<double>(Count);
        if (Count > 0 && !ALaw.contains(Key))
            return INFINITY; // an outcome the law never gives
    }
    double G = 0;
    double Df = -1;
    double SparseObserved = 0;
    double SparseExpected = 0;
    for (const auto& [Key, P] : ALaw) {
        const auto Found = ACounts.find(Key);
        const double Observed = Found == ACounts.end() ? 0 : static_cast<double>(Found->second);
        const double Expected = P * N;
        if (Expected < 5) {
            SparseObserved += Observed;
            SparseExpected += Expected;
            continue;
        }
        if (Observed > 0)
            G += Observed * std::log(Observed / Expected);
        Df += 1;
    }
    if (SparseExpected > 0) {
        if (SparseObserved > 0)
            G += SparseObserved * std::log(SparseObserved / SparseExpected);
        Df += 1;
    }
    G *= 2;
    Df = std::max(1.0, Df);
    return (std::cbrt(G / Df) - (1 - 2 / (9 * Df))) / std::sqrt(2 / (9 * Df));
}
