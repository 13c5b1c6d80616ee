// The single precision Cholesky factor of the launch laws: orders below, at and across the panel
// width, so that the two-threaded panel solve and trailing update take part, solved against a
// known solution; and a matrix that is not definite.
#include "laws/Cholesky.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace {

// A(i, j) = 1/(1 + |i - j|), plus 20 on the diagonal: symmetric, definite, well conditioned, and
// with no zero that could hide a missed update.
float Entry(int ARow, int AColumn)
{
    return 1.0F / static_cast<float>(1 + std::abs(ARow - AColumn)) + (ARow == AColumn ? 20.0F : 0.0F);
}

TEST(CholeskyFactorTest, SolvesAcrossPanels)
{
    for (const int Order : {1, 2, 255, 256, 257, 700}) {
        SCOPED_TRACE(Order);
        TCholeskyFactor Factor(Order);
        for (int J = 0; J < Order; ++J)
            for (int I = J; I < Order; ++I)
                Factor.At(I, J) = Entry(I, J);
        // Two right-hand sides from known solutions x = sin(k + 1) and x = k mod 7 - 3.
        std::vector<float> Rights(2 * static_cast<std::size_t>(Order), 0.0F);
        std::vector<double> Expected(Rights.size());
        for (int K = 0; K < Order; ++K) {
            Expected[K] = std::sin(K + 1.0);
            Expected[Order + K] = K % 7 - 3;
        }
        for (int R = 0; R < 2; ++R)
            for (int I = 0; I < Order; ++I) {
                double Sum = 0.0;
                for (int J = 0; J < Order; ++J)
                    Sum += static_cast<double>(Entry(I, J)) * Expected[R * Order + J];
                Rights[R * Order + I] = static_cast<float>(Sum);
            }
        Factor.Factorise();
        Factor.Solve(Rights.data(), 2);
        double Largest = 0.0;
        for (std::size_t K = 0; K < Rights.size(); ++K)
            Largest = std::max(Largest, std::fabs(Rights[K] - Expected[K]));
        EXPECT_LT(Largest, 1e-5);
    }
}

TEST(CholeskyFactorTest, RefusesAMatrixThatIsNotDefinite)
{
    // Definite in its first 300 columns, then a diagonal entry that leaves a negative pivot: the
    // failure lies in the second panel.
    constexpr int Order = 400;
    TCholeskyFactor Factor(Order);
    for (int J = 0; J < Order; ++J)
        for (int I = J; I < Order; ++I)
            Factor.At(I, J) = I == J && I == 300 ? -1.0F : Entry(I, J);
    EXPECT_THROW(Factor.Factorise(), std::runtime_error);
}

} // namespace
