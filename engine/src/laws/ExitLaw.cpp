#include "laws/ExitLaw.h"

#include "laws/ExitTables.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>
#include "Exceptions.h"

// Doubles must round every operation once, to nearest, with nothing kept in wider registers.
static_assert(std::numeric_limits<double>::is_iec559);
#if FLT_EVAL_METHOD != 0
#error "the exit tables need double arithmetic without excess precision"
#endif

namespace ExitLaw {

namespace {

// Terms of the series below this size are dropped: far under the 2^-62 of a weight unit.
constexpr double Negligible = 1e-40;

// A + B exactly, as a rounded sum and its error.
TDoubleDouble TwoSum(double A, double B)
{
    const double S = A + B;
    const double BB = S - A;
    return {S, (A - (S - BB)) + (B - BB)};
}

// The same when |A| >= |B|.
TDoubleDouble QuickTwoSum(double A, double B)
{
    const double S = A + B;
    return {S, B - (S - A)};
}

// Dekker's split of A into two halves of 26 bits each.
TDoubleDouble Split(double A)
{
    const double T = 134217729.0 * A; // 2^27 + 1
    const double High = T - (T - A);
    return {High, A - High};
}

// A * B exactly, as a rounded product and its error.
TDoubleDouble TwoProduct(double A, double B)
{
    const double P = A * B;
    const TDoubleDouble SA = Split(A);
    const TDoubleDouble SB = Split(B);
    return {P, ((SA.Hi * SB.Hi - P) + SA.Hi * SB.Lo + SA.Lo * SB.Hi) + SA.Lo * SB.Lo};
}

TDoubleDouble Value(double A)
{
    return {A, 0.0};
}

TDoubleDouble Negated(TDoubleDouble A)
{
    return {-A.Hi, -A.Lo};
}

TDoubleDouble Magnitude(TDoubleDouble A)
{
    return A.Hi < 0.0 ? Negated(A) : A;
}

// pi as the double nearest to it plus the double nearest to the rest.
constexpr TDoubleDouble Pi{0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53};

// sin X and cos X for 0 <= X <= pi/4 by their Taylor series, to the last bit that counts.
TDoubleDouble SinSeries(TDoubleDouble X)
{
    const TDoubleDouble X2 = X * X;
    TDoubleDouble Term = X;
    TDoubleDouble Sum = X;
    for (int I = 1; std::fabs(Term.Hi) > 1e-36; ++I) {
        Term = Term * X2 / Value(static_cast<double>((2 * I) * (2 * I + 1)));
        Sum = I % 2 ? Sum - Term : Sum + Term;
    }
    return Sum;
}

TDoubleDouble CosSeries(TDoubleDouble X)
{
    const TDoubleDouble X2 = X * X;
    TDoubleDouble Term = Value(1.0);
    TDoubleDouble Sum = Term;
    for (int I = 1; std::fabs(Term.Hi) > 1e-36; ++I) {
        Term = Term * X2 / Value(static_cast<double>((2 * I - 1) * (2 * I)));
        Sum = I % 2 ? Sum - Term : Sum + Term;
    }
    return Sum;
}

// pi * ANum / ADen.
TDoubleDouble PiTimes(std::int64_t ANum, std::int64_t ADen)
{
    return Pi * Value(static_cast<double>(ANum)) / Value(static_cast<double>(ADen));
}

// cosh(r a) - 1 from ACoshMinusOne = cosh(a) - 1 > 0. With D_m = cosh(m a) - 1, the Chebyshev
// recurrences cosh(2m a) = 2 cosh^2(m a) - 1 and cosh((2m+1) a) = 2 cosh(m a) cosh((m+1) a) -
// cosh(a) become sums of positive terms:
//   D_2m = 2 D_m (D_m + 2),  D_2m+1 = 2 D_m D_m+1 + 2 D_m + 2 D_m+1 - D_1 (>= D_m+1),
// so nothing cancels even when cosh(a) lies within 1e-10 of 1.
TDoubleDouble CoshMultipleMinusOne(TDoubleDouble ACoshMinusOne, std::int64_t AR)
{
    const TDoubleDouble Two = Value(2.0);
    TDoubleDouble Dm = Value(0.0); // D_m, then D_m+1 beside it, for m the bits of AR read so far
    TDoubleDouble Dm1 = ACoshMinusOne;
    for (int Bit = std::bit_width(static_cast<std::uint64_t>(AR)) - 1; Bit >= 0; --Bit) {
        const TDoubleDouble Odd = Two * Dm * Dm1 + Two * Dm + Two * Dm1 - ACoshMinusOne;
        if ((AR >> Bit) & 1) {
            Dm1 = Two * Dm1 * (Dm1 + Two);
            Dm = Odd;
        } else {
            Dm = Two * Dm * (Dm + Two);
            Dm1 = Odd;
        }
    }
    return Dm;
}

// Round-to-nearest of AValue * 2^WeightBits for 0 <= AValue <= 1.
std::uint64_t RoundToUnits(TDoubleDouble AValue)
{
    const double Scale = std::ldexp(1.0, ExitTables::WeightBits); // exact: a power of two
    const double High = AValue.Hi * Scale;
    const double Whole = std::floor(High);
    const double Fraction = (High - Whole) + AValue.Lo * Scale;
    return static_cast<std::uint64_t>(Whole)
        + static_cast<std::uint64_t>(static_cast<std::int64_t>(std::floor(Fraction + 0.5)));
}

// sin(l pi / 2N) for the first ACount odd l: the denominators of the cumulative law's terms.
std::vector<TDoubleDouble> HalfStepSines(std::size_t ACount, std::int64_t AHalfSide)
{
    std::vector<TDoubleDouble> Result(ACount);
    for (std::size_t I = 0; I < ACount; ++I)
        Result[I] = SinPi(2 * static_cast<std::int64_t>(I) + 1, 4 * AHalfSide);
    return Result;
}

// CumulativeLaw with its denominators, AHalfStepSines, computed once for many AE.
TDoubleDouble Cumulative(const std::vector<TDoubleDouble>& AFactors, const std::vector<TDoubleDouble>& AHalfStepSines,
    std::int64_t AHalfSide, std::int64_t AE)
{
    const std::int64_t N = 2 * AHalfSide;
    TDoubleDouble Sum;
    for (std::size_t I = 0; I < AFactors.size(); ++I) {
        const std::int64_t L = 2 * static_cast<std::int64_t>(I) + 1;
        Sum = Sum + AFactors[I] * SinPi(L * AE, 2 * N) * SinPi(L * (AE + 1), 2 * N) / AHalfStepSines[I];
    }
    return Sum / Value(static_cast<double>(N));
}

// Whether H(j) rises from the corner to the middle, j = 1 .. r, as the series' factors show:
// with theta = pi j / N = pi/2 - y, the series' derivative in theta is the sum of
// l |c_l| sin(l y), at least sin y (|c_1| - the sum of l^2 |c_l| over l >= 3), since
// |sin(l y)| <= l sin y; so it rises when that bracket is positive.
bool RisesToTheMiddle(const std::vector<TDoubleDouble>& AFactors)
{
    TDoubleDouble Others;
    for (std::size_t I = 1; I < AFactors.size(); ++I) {
        const double L = static_cast<double>(2 * I + 1);
        Others = Others + Value(L * L) * Magnitude(AFactors[I]);
    }
    return Others.Hi < AFactors[0].Hi;
}

} // namespace

TDoubleDouble operator+(TDoubleDouble A, TDoubleDouble B)
{
    TDoubleDouble S = TwoSum(A.Hi, B.Hi);
    const TDoubleDouble T = TwoSum(A.Lo, B.Lo);
    S = QuickTwoSum(S.Hi, S.Lo + T.Hi);
    return QuickTwoSum(S.Hi, S.Lo + T.Lo);
}

TDoubleDouble operator-(TDoubleDouble A, TDoubleDouble B)
{
    return A + TDoubleDouble{-B.Hi, -B.Lo};
}

TDoubleDouble operator*(TDoubleDouble A, TDoubleDouble B)
{
    const TDoubleDouble P = TwoProduct(A.Hi, B.Hi);
    return QuickTwoSum(P.Hi, P.Lo + (A.Hi * B.Lo + A.Lo * B.Hi));
}

TDoubleDouble operator/(TDoubleDouble A, TDoubleDouble B)
{
    // Long division: three quotient digits, each from the remainder left by the ones before.
    const double Q1 = A.Hi / B.Hi;
    TDoubleDouble R = A - B * Value(Q1);
    const double Q2 = R.Hi / B.Hi;
    R = R - B * Value(Q2);
    const double Q3 = R.Hi / B.Hi;
    return QuickTwoSum(Q1, Q2) + Value(Q3);
}

TDoubleDouble SinPi(std::int64_t ANum, std::int64_t ADen)
{
    // Fold the angle into [0, pi/4] in integers: sin(x + pi) = -sin x, sin(pi - x) = sin x,
    // sin(pi/2 - x) = cos x.
    std::int64_t M = ((ANum % (2 * ADen)) + 2 * ADen) % (2 * ADen);
    const bool Negative = M >= ADen;
    if (Negative)
        M -= ADen;
    if (2 * M > ADen)
        M = ADen - M;
    const TDoubleDouble Result = 4 * M <= ADen ? SinSeries(PiTimes(M, ADen))
                                               : CosSeries(PiTimes(ADen - 2 * M, 2 * ADen));
    return Negative ? Negated(Result) : Result;
}

std::vector<TDoubleDouble> SeriesFactors(std::int64_t AHalfSide)
{
    const std::int64_t N = 2 * AHalfSide;
    std::vector<TDoubleDouble> Result;
    for (std::int64_t L = 1; L < N; L += 2) {
        // cosh(a_l) - 1 = 1 - cos(l pi / N) = 2 sin^2(l pi / 2N); the terms shrink as l grows.
        const TDoubleDouble Half = SinPi(L, 2 * N);
        const TDoubleDouble CoshMinusOne = Value(2.0) * Half * Half;
        const TDoubleDouble Factor = Value(1.0) / (Value(1.0) + CoshMultipleMinusOne(CoshMinusOne, AHalfSide));
        if (Factor.Hi < Negligible)
            break;
        Result.push_back(L % 4 == 3 ? Negated(Factor) : Factor);
    }
    return Result;
}

std::vector<TDoubleDouble> SideLaw(std::int32_t AHalfSide)
{
    const std::int64_t N = 2 * std::int64_t{AHalfSide};
    // sin(pi m / N) for m = 0 .. 2N - 1, which every term reads with m = l j mod 2N.
    std::vector<TDoubleDouble> Sines(static_cast<std::size_t>(2 * N));
    for (std::int64_t M = 0; M <= N / 2; ++M) {
        const TDoubleDouble S = SinPi(M, N);
        Sines[static_cast<std::size_t>(M)] = Sines[static_cast<std::size_t>(N - M)] = S;
        Sines[static_cast<std::size_t>(N + M)] = Negated(S);
        if (M > 0)
            Sines[static_cast<std::size_t>(2 * N - M)] = Negated(S);
    }

    std::vector<TDoubleDouble> Law(static_cast<std::size_t>(N + 1));
    const std::vector<TDoubleDouble> Factors = SeriesFactors(AHalfSide);
    for (std::size_t I = 0; I < Factors.size(); ++I) {
        const std::int64_t L = 2 * static_cast<std::int64_t>(I) + 1;
        // sin(l pi (N - j) / N) = sin(l pi j / N) for odd l: the half up to the middle will do.
        for (std::int64_t J = 1; J <= AHalfSide; ++J)
            Law[static_cast<std::size_t>(J)] = Law[static_cast<std::size_t>(J)]
                + Factors[I] * Sines[static_cast<std::size_t>(L * J % (2 * N))];
    }
    for (std::int64_t J = 1; J <= AHalfSide; ++J)
        Law[static_cast<std::size_t>(J)] = Law[static_cast<std::size_t>(N - J)] = Law[static_cast<std::size_t>(J)]
            / Value(static_cast<double>(N));
    return Law;
}

TDoubleDouble ScaledCellLaw(const TDoubleDouble* AFactors, int ACount, std::int64_t AHalfSide, std::int64_t AJ)
{
    // The terms in the order SideLaw adds them, each sine reduced in integers as there.
    TDoubleDouble Sum;
    for (int I = 0; I < ACount; ++I)
        Sum = Sum + AFactors[I] * SinPi((2 * std::int64_t{I} + 1) * AJ, 2 * AHalfSide);
    return Sum;
}

TDoubleDouble CumulativeLaw(const std::vector<TDoubleDouble>& AFactors, std::int64_t AHalfSide, std::int64_t AE)
{
    return Cumulative(AFactors, HalfStepSines(AFactors.size(), AHalfSide), AHalfSide, AE);
}

THalfSideBins HalfSideBins(const std::vector<TDoubleDouble>& AFactors, std::int64_t AHalfSide, int ABinBits)
{
    const std::int64_t Bins = std::int64_t{1} << ABinBits;
    const std::int64_t Width = AHalfSide >> ABinBits;
    if (Width < 1 || Width << ABinBits != AHalfSide)
        throw Exception("exit bins: the half-side is no multiple of the bins");
    if (!RisesToTheMiddle(AFactors))
        throw std::logic_error("exit bins: the law does not rise towards the middle");
    const int Count = static_cast<int>(AFactors.size());
    const TDoubleDouble HalfMiddle = ScaledCellLaw(AFactors.data(), Count, AHalfSide, AHalfSide)
        / Value(static_cast<double>(4 * AHalfSide));
    const std::vector<TDoubleDouble> HalfSteps = HalfStepSines(AFactors.size(), AHalfSide);
    const TDoubleDouble Total = Cumulative(AFactors, HalfSteps, AHalfSide, AHalfSide) - HalfMiddle;
    // The scale keeps N H(j) * scale below 2^64 (1 - 2^-20) on the whole bin: H rising towards
    // the middle, its largest value on a bin is at the bin's last cell; the 2^-20 covers rounding.
    const TDoubleDouble Ceiling = Value(0x1p64 - 0x1p44);
    THalfSideBins Result{std::vector<std::uint64_t>(static_cast<std::size_t>(Bins)),
        std::vector<double>(static_cast<std::size_t>(Bins))};
    std::uint64_t Rest = std::uint64_t{1} << ExitTables::WeightBits;
    TDoubleDouble Below; // the law up to the bin's first cell
    for (std::int64_t B = 0; B < Bins; ++B) {
        const std::int64_t End = (B + 1) * Width;
        const TDoubleDouble UpToEnd = Cumulative(AFactors, HalfSteps, AHalfSide, End);
        if (B + 1 < Bins) { // the last bin, the largest, takes up the rounding
            Result.Weights[static_cast<std::size_t>(B)] = RoundToUnits((UpToEnd - Below) / Total);
            Rest -= Result.Weights[static_cast<std::size_t>(B)];
        }
        Result.Scales[static_cast<std::size_t>(B)] = (Ceiling / ScaledCellLaw(AFactors.data(), Count, AHalfSide, End))
                                                         .Hi;
        Below = UpToEnd;
    }
    Result.Weights.back() = Rest;
    return Result;
}

std::uint64_t AcceptanceThreshold(
    const TDoubleDouble* AFactors, int ACount, std::int64_t AHalfSide, std::int64_t AJ, double AScale)
{
    const TDoubleDouble Product = ScaledCellLaw(AFactors, ACount, AHalfSide, AJ) * Value(AScale);
    if (!(Product.Hi >= 0.0 && Product.Hi < 0x1p64))
        throw std::logic_error("exit bins: a cell beyond its bin's bound");
    // floor(Hi + Lo): the whole part of Hi, then the rest with Lo, which may borrow one.
    const double Whole = std::floor(Product.Hi);
    const double Fraction = (Product.Hi - Whole) + Product.Lo;
    return static_cast<std::uint64_t>(Whole)
        + static_cast<std::uint64_t>(static_cast<std::int64_t>(std::floor(Fraction)));
}

std::vector<std::uint64_t> Weights(const std::vector<TDoubleDouble>& ASideLaw)
{
    const std::size_t N = ASideLaw.size() - 1;
    TDoubleDouble Sum;
    for (std::size_t J = 1; J < N; ++J)
        Sum = Sum + ASideLaw[J];
    std::vector<std::uint64_t> Result(N);
    std::uint64_t Rest = std::uint64_t{1} << ExitTables::WeightBits;
    for (std::size_t J = 1; J < N / 2; ++J) {
        Result[J] = Result[N - J] = RoundToUnits(ASideLaw[J] / Sum);
        Rest -= 2 * Result[J];
    }
    Result[N / 2] = Rest;
    return Result;
}

std::vector<std::uint64_t> AliasColumns(int ALevel, const std::vector<std::uint64_t>& AWeights)
{
    const std::size_t N = ExitTables::ColumnCount(ALevel);
    if (AWeights.size() != N)
        throw Exception("exit tables: weights and level disagree");
    std::uint64_t Total = 0;
    for (const std::uint64_t W : AWeights)
        Total += W;
    if (Total != std::uint64_t{1} << ExitTables::WeightBits)
        throw Exception("exit tables: weights do not sum to 2^62");
    const std::uint64_t Capacity = (std::uint64_t{1} << ExitTables::WeightBits) / N;
    std::vector<std::uint64_t> Left = AWeights; // units not yet placed in a column
    std::vector<std::size_t> Small;
    std::vector<std::size_t> Large;
    for (std::size_t C = 0; C < N; ++C)
        (Left[C] < Capacity ? Small : Large).push_back(C);
    std::vector<std::uint64_t> Result(N);
    // A column short of its capacity takes its own units and fills up from a large cell.
    while (!Small.empty() && !Large.empty()) {
        const std::size_t S = Small.back();
        Small.pop_back();
        const std::size_t L = Large.back();
        Result[S] = ExitTables::PackColumn(ALevel, Left[S], L);
        Left[L] -= Capacity - Left[S];
        if (Left[L] < Capacity) {
            Large.pop_back();
            Small.push_back(L);
        }
    }
    // The units left always fill the columns left exactly: the total is N times the capacity.
    for (const std::size_t L : Large)
        Result[L] = ExitTables::PackColumn(ALevel, Capacity, L);
    return Result;
}

} // namespace ExitLaw
