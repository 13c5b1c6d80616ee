#include "laws/Cholesky.h"

#include "Exceptions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <thread>

// BLAS and LAPACK in single precision (Fortran calling convention, hidden string lengths last).
extern "C" {
void spotrf_(const char* AUplo, const int* AN, float* AA, const int* ALda, int* AInfo, std::size_t AUploLength);
void spotrs_(const char* AUplo, const int* AN, const int* ARightCount, const float* AA, const int* ALda,
    float* AB, const int* ALdb, int* AInfo, std::size_t AUploLength);
void strsm_(const char* ASide, const char* AUplo, const char* ATrans, const char* ADiag, const int* AM, const int* AN,
    const float* AAlpha, const float* AA, const int* ALda, float* AB, const int* ALdb, std::size_t, std::size_t,
    std::size_t, std::size_t);
void ssyrk_(const char* AUplo, const char* ATrans, const int* AN, const int* AK, const float* AAlpha, const float* AA,
    const int* ALda, const float* ABeta, float* AC, const int* ALdc, std::size_t, std::size_t);
void sgemm_(const char* ATransA, const char* ATransB, const int* AM, const int* AN, const int* AK, const float* AAlpha,
    const float* AA, const int* ALda, const float* AB, const int* ALdb, const float* ABeta, float* AC, const int* ALdc,
    std::size_t, std::size_t);
}

namespace {

// Columns per step of the blocked factorisation: large enough for the kernels' full speed in the
// trailing update, small enough that the steps' serial parts stay a few per cent.
constexpr int PanelWidth = 256;

void CheckDefinite(int AInfo)
{
    if (AInfo != 0)
        throw std::runtime_error("the kernel block of the launch diamond is not definite");
}

} // namespace

void InParallel(const std::function<void()>& AFirst, const std::function<void()>& ASecond)
{
    // Where no thread can be started, the halves run one after the other: the same numbers.
    std::exception_ptr SecondError;
    std::thread Second;
    try {
        Second = std::thread([&] {
            try {
                ASecond();
            } catch (...) {
                SecondError = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        AFirst();
        ASecond();
        return;
    }
    try {
        AFirst();
    } catch (...) {
        Second.join();
        throw;
    }
    Second.join();
    if (SecondError)
        std::rethrow_exception(SecondError);
}

TCholeskyFactor::TCholeskyFactor(int AOrder) : FOrder(AOrder)
{
    // First touches of a gigabyte of small pages cost seconds.
    FMatrix = MakeHugeArray<float>(std::max<std::size_t>(static_cast<std::size_t>(AOrder) * static_cast<std::size_t>(AOrder), 1));
}

void TCholeskyFactor::Factorise()
{
    const int N = FOrder;
    const float One = 1.0F;
    const float MinusOne = -1.0F;
    int Info = 0;
    for (int K = 0; K < N; K += PanelWidth) {
        // The diagonal block, then the panel below it, A21 := A21 L11^-T, in two halves of rows.
        const int Width = std::min(PanelWidth, N - K);
        float* Diagonal = Column(K) + K;
        spotrf_("L", &Width, Diagonal, &N, &Info, 1);
        CheckDefinite(Info);
        const int Rest = N - K - Width;
        if (Rest == 0)
            break;
        float* Panel = Diagonal + Width;
        const int Upper = Rest / 2;
        const int Lower = Rest - Upper;
        InParallel([&] { strsm_("R", "L", "T", "N", &Upper, &Width, &One, Diagonal, &N, Panel, &N, 1, 1, 1, 1); },
            [&] { strsm_("R", "L", "T", "N", &Lower, &Width, &One, Diagonal, &N, Panel + Upper, &N, 1, 1, 1, 1); });
        // The trailing lower triangle, A22 := A22 - A21 A21^T, in two parts of equal work: the
        // last Rest/sqrt(2) columns' triangle, and the columns before them down to the bottom.
        const int Right = static_cast<int>(std::lround(Rest / std::sqrt(2.0)));
        const int Left = Rest - Right;
        float* Trailing = Column(K + Width) + K + Width;
        InParallel(
            [&] {
                if (Left == 0)
                    return;
                ssyrk_("L", "N", &Left, &Width, &MinusOne, Panel, &N, &One, Trailing, &N, 1, 1);
                if (Right > 0)
                    sgemm_("N", "T", &Right, &Left, &Width, &MinusOne, Panel + Left, &N, Panel, &N, &One, Trailing + Left,
                        &N, 1, 1);
            },
            [&] {
                if (Right > 0)
                    ssyrk_("L", "N", &Right, &Width, &MinusOne, Panel + Left, &N, &One,
                        Column(K + Width + Left) + K + Width + Left, &N, 1, 1);
            });
    }
}

void TCholeskyFactor::Solve(float* ARights, int ACount) const
{
    if (FOrder == 0 || ACount == 0)
        return;
    int Info = 0;
    spotrs_("L", &FOrder, &ACount, FMatrix.get(), &FOrder, ARights, &FOrder, &Info, 1);
    CheckDefinite(Info);
}
