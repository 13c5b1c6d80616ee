// The potential kernel of the simple random walk on the square lattice, the one function from
// which every law of where a walker first meets a finite set of cells follows.
//
// a(x) = sum over n >= 0 of P0(S_n = 0) - P0(S_n = x) is the one function with a(0) = 0,
// a(1, 0) = 1, a(x) the mean of its four neighbours everywhere but at 0, and logarithmic growth:
// a(x) ~ (2/pi) log|x| + (2 gamma + log 8)/pi. Exact values to check it by: a(1, 1) = 4/pi,
// a(2, 0) = 4 - 8/pi, a(n, n) = (4/pi) (1 + 1/3 + ... + 1/(2n - 1)).
//
// Below PotentialKernelFarRadius the kernel comes from its Fourier integral, beyond it from the
// large-|x| expansion, both in long double. No walker draws from it: it is the exact reference
// that the tests solve their harmonic measures and hitting laws from.
#pragma once

#include <cstdint>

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
