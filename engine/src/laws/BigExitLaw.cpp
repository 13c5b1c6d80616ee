#include "laws/BigExitLaw.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include "Exceptions.h"

namespace ExitLaw {

namespace {

// The terms that the double estimate leaves out are at most sin t times the sum of l |c_l|
// over them (|sin(l t)| <= l sin t), and the series is at least sin t (|c_1| - the sum of
// l |c_l| over l >= 3): their ratio bounds the estimate's error from the cut.
double EstimateCutBound(const std::vector<TDoubleDouble>& AFactors)
{
    double Dropped = 0.0;
    double Others = 0.0;
    for (std::size_t I = 1; I < AFactors.size(); ++I) {
        const double Weight = static_cast<double>(2 * I + 1) * std::fabs(AFactors[I].Hi);
        Others += Weight;
        if (I >= BigExits::FastTerms)
            Dropped += Weight;
    }
    return Dropped / (AFactors[0].Hi - Others);
}

} // namespace

BigExits::TBuiltLevel BuildBigLevel(int ALevel)
{
    if (ALevel <= BigExits::MinWidthBits || ALevel > 46)
        throw Exception("exit bins: no such level");
    const std::int64_t Half = std::int64_t{1} << ALevel;
    const int BinBits = BigExits::LevelBinBits(ALevel);
    const std::vector<TDoubleDouble> Factors = SeriesFactors(Half);
    if (Factors.size() < BigExits::FastTerms || Factors.size() > BigExits::MaxFactors)
        throw std::logic_error("exit bins: the series does not fit the level's layout");
    const double CutBound = EstimateCutBound(Factors);
    if (!(CutBound >= 0.0 && CutBound < 1e-14))
        throw std::logic_error("exit bins: the estimate leaves out too much of the series");

    const THalfSideBins Binned = HalfSideBins(Factors, Half, BinBits);
    const std::vector<std::uint64_t> Columns = AliasColumns(BinBits - 1, Binned.Weights);
    BigExits::TBuiltLevel Result;
    Result.Level = ALevel;
    for (std::size_t B = 0; B < Columns.size(); ++B)
        Result.Bins.push_back({Columns[B], Binned.Scales[B]});
    Result.Series.AngleStep = std::numbers::pi / static_cast<double>(2 * Half); // exact: a power of two
    Result.Series.Count = static_cast<std::int32_t>(Factors.size());
    std::copy(Factors.begin(), Factors.end(), Result.Series.Factors);
    return Result;
}

} // namespace ExitLaw
