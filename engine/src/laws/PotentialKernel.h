// The potential kernel of the simple random walk on the square lattice, the one function from
// which every law of where a walker first meets a finite set of cells follows.
//
// a(x) = sum over n >= 0 of P0(S_n = 0) - P0(S_n = x) is the one function with a(0) = 0,
// a(1, 0) = 1, a(x) the mean of its four neighbours everywhere but at 0, and logarithmic growth:
// a(x) ~ (2/pi) log|x| + (2 gamma + log 8)/pi. Exact values to check it by: a(1, 1) = 4/pi,
// a(2, 0) = 4 - 8/pi, a(n, n) = (4/pi) (1 + 1/3 + ... + 1/(2n - 1)).
//
// Below PotentialKernelFarRadius the kernel comes from its Fourier integral, beyond it from the
// large-|x| expansion. Both are kept in long double; the launch laws fill their systems in double
// through PotentialKernelFast, which reads the same values.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>

// Where the kernel hands over from the quadrature to the expansion.
constexpr long double PotentialKernelFarRadius = 128.0L;
// The constant of the kernel's growth, (2 gamma + log 8)/pi.
constexpr long double PotentialKernelConstant = 1.02937370565457074170793823264150544L;

// a(AX, AY): the quadrature's values below the far radius (read from a table made on first use)
// and the expansion from there on. Absolute error a few 1e-17 below the far radius, and below
// 2e-16 from there on, at any |x|: the expansion's first neglected term is about 10/|x|^8,
// 1.4e-16 at 128 and under the rounding beyond 200.
long double PotentialKernel(std::int64_t AX, std::int64_t AY);

// a(x1, x2) = (2/pi) * integral over t in (0, pi) of (1 - exp(-|x2| alpha) cos(x1 t)) / sinh(alpha) dt,
// cosh(alpha) = 2 - cos(t): the kernel's Fourier integral over the whole period with the inner
// integral done in closed form (so the factor is 2/pi over half the period, 1/pi over all of it).
// The integrand is smooth and nonnegative, so composite Gauss-Legendre converges fast and nothing
// cancels. APanels = 0 picks enough panels for the wave length of the integrand. About 0.5 ms at
// |x| = 120: PotentialKernel reads a table instead.
long double PotentialKernelByQuadrature(std::int64_t AX, std::int64_t AY, int APanels = 0);

// The large-|x| expansion, with phi the angle of x and r = |x|:
// (2/pi) log r + (2 gamma + log 8)/pi - cos(4 phi)/(6 pi r^2)
//   - (3 cos(4 phi)/20 + 5 cos(8 phi)/24)/(pi r^4) - (51 cos(8 phi)/56 + 35 cos(12 phi)/36)/(pi r^6),
// error O(r^-8). Each term cancels the discrete Laplacian of the ones before to its order; the
// one free harmonic term, cos(4 phi)/r^4, is fixed by the diagonal values a(n, n). Any |x| up to
// 2^62 on each axis.
long double PotentialKernelExpansion(std::int64_t AX, std::int64_t AY);

// The kernel for filling large systems: a table below the far radius, the expansion beyond it,
// in double (std::log) or to long double precision (a table-driven logarithm of the integer r^2:
// about 10 ns against 75 for std::log in long double). |ADx| and |ADy| below 2^20.
namespace PotentialKernelFast {

constexpr int NearSide = static_cast<int>(PotentialKernelFarRadius);
// a(X, Y) for 0 <= X, Y < NearSide, row Y after row X: filled from the quadrature on first use
// (thread-safe), about 10 ms.
const long double* NearTable();

// The expansion's terms after the logarithm, times -pi: with u = 1/r^2 and c4 = cos(4 phi),
// u (c4/6 + u ((3 c4/20 + 5 c8/24) + u (51 c8/56 + 35 c12/36))); cos(4 phi) = 1 - 8 cos^2 sin^2,
// cos(8 phi) and cos(12 phi) from it. Below 1e-5 from the far radius on, so double leaves an
// absolute error below 1e-21.
template <class T>
T Tail(T AX2, T AY2)
{
    const T InverseR2 = 1 / (AX2 + AY2);
    const T Cos4 = 1 - 8 * (AX2 * InverseR2) * (AY2 * InverseR2);
    const T Cos8 = 2 * Cos4 * Cos4 - 1;
    const T Cos12 = Cos4 * (4 * Cos4 * Cos4 - 3);
    constexpr T C6 = T(1) / 6, C20 = T(3) / 20, C24 = T(5) / 24, C56 = T(51) / 56, C36 = T(35) / 36;
    return InverseR2 * (C6 * Cos4 + InverseR2 * ((C20 * Cos4 + C24 * Cos8) + InverseR2 * (C56 * Cos8 + C36 * Cos12)));
}

// log(AN) for 1 <= AN < 2^42, to a few parts in 1e20.
long double Log(std::uint64_t AN);

// Whether (X, Y) = (|ADx|, |ADy|) lies below the far radius, where the table holds a.
inline bool IsNear(std::int64_t AX, std::int64_t AY)
{
    return AX < NearSide && AY < NearSide && AX * AX + AY * AY < std::int64_t{NearSide} * NearSide;
}

// a(ADx, ADy) with ANear = NearTable().
inline double Value(const long double* ANear, std::int64_t ADx, std::int64_t ADy)
{
    const std::int64_t X = ADx < 0 ? -ADx : ADx;
    const std::int64_t Y = ADy < 0 ? -ADy : ADy;
    if (IsNear(X, Y))
        return static_cast<double>(ANear[X * NearSide + Y]);
    const double X2 = static_cast<double>(X * X);
    const double Y2 = static_cast<double>(Y * Y);
    return std::numbers::inv_pi * (std::log(X2 + Y2) - Tail(X2, Y2)) + static_cast<double>(PotentialKernelConstant);
}

inline long double LongValue(const long double* ANear, std::int64_t ADx, std::int64_t ADy)
{
    const std::int64_t X = ADx < 0 ? -ADx : ADx;
    const std::int64_t Y = ADy < 0 ? -ADy : ADy;
    if (IsNear(X, Y))
        return ANear[X * NearSide + Y];
    const std::uint64_t R2 = static_cast<std::uint64_t>(X * X + Y * Y);
    const double Small = Tail(static_cast<double>(X * X), static_cast<double>(Y * Y));
    return std::numbers::inv_pi_v<long double> * (Log(R2) - Small) + PotentialKernelConstant;
}

} // namespace PotentialKernelFast
