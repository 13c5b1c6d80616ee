// A symmetric positive definite matrix in single precision and its Cholesky factor, for solves
// that are refined against the exact matrix elsewhere: the launch laws' kernel blocks. Internal
// to the engine and its tests and benchmarks.
//
// The factorisation runs on two threads with serial OpenBLAS kernels: a blocked right-looking
// Cholesky whose panel solve and trailing update are split in two fixed halves, so the numbers
// do not depend on how many cores there are. OpenBLAS's own threads are not used (they spin
// outside ThreadSanitizer's view); its serial build guards the buffers that two concurrent calls
// share.
#pragma once

#include "base/HugeArray.h"

#include <cstddef>
#include <functional>
#include <memory>

// Runs AFirst here and ASecond on a thread of its own, and returns when both are done.
void InParallel(const std::function<void()>& AFirst, const std::function<void()>& ASecond);

class TCholeskyFactor {
public:
    // An uninitialised matrix of AOrder rows and columns, column-major, on huge pages where the
    // system has them. Raises EOutOfMemory.
    explicit TCholeskyFactor(int AOrder);

    int Order() const { return FOrder; }
    // Entry (ARow, AColumn) on or below the diagonal: the only ones written and read.
    float& At(int ARow, int AColumn)
    {
        return FMatrix[static_cast<std::size_t>(AColumn) * static_cast<std::size_t>(FOrder) + static_cast<std::size_t>(ARow)];
    }

    // Overwrites the lower triangle with the factor. Raises std::runtime_error when the matrix
    // is not definite in single precision.
    void Factorise();
    // Solves for ACount right-hand sides, one column of AOrder after another, in place.
    void Solve(float* ARights, int ACount) const;

private:
    float* Column(int AColumn) const { return FMatrix.get() + static_cast<std::size_t>(AColumn) * static_cast<std::size_t>(FOrder); }

    int FOrder;
    THugeArray<float> FMatrix;
};
