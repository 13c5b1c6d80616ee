/*
 * Computes the G statistic of a histogram and the bound to hold it against; both use
 * NegligibleProbability to decide which cells can be reached.
 */
#include "Statistics.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

double GStatistic(const std::vector<std::uint64_t>& ACounts, const TLaw& AExpected)
{
    if (ACounts.size() != AExpected.size())
        throw std::invalid_argument("counts and law differ in size");
    long double Total = 0.0L;
    for (const std::uint64_t Count : ACounts)
        Total += Count;
    long double G = 0.0L;
    for (std::size_t I = 0; I < ACounts.size(); ++I) {
        // An empty cell adds nothing to the sum, and its logarithm would turn G into NaN.
        if (ACounts[I] == 0)
            continue;
        if (AExpected[I] < NegligibleProbability)
            return std::numeric_limits<double>::infinity();
        G += ACounts[I] * std::log(ACounts[I] / (Total * AExpected[I]));
    }
    return static_cast<double>(2 * G);
}

double GTestBound(const TLaw& AExpected)
{
    constexpr double Deviate = 4.753; // the standard normal's upper 1e-6 point
    const auto Reachable = std::count_if(
        AExpected.begin(), AExpected.end(), [](long double P) { return P >= NegligibleProbability; });
    // At least 1, so that Spread does not divide by zero; one degree gives a bound of about 27.5.
    const double Degrees = static_cast<double>(std::max<std::ptrdiff_t>(Reachable - 1, 1));
    const double Spread = 2.0 / (9.0 * Degrees);
    return Degrees * std::pow(1.0 - Spread + Deviate * std::sqrt(Spread), 3);
}
