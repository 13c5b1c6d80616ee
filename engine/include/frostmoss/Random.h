// Pseudo-random numbers: xoshiro256++ with unbiased integers below N and 53-bit doubles. A value
// that one thread owns: each worker has its own, and a caller that grows a cluster may make one from
// the run's seed and hand it to the random seed figures (TDLAFractal::DrawRandomPoints).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class TRandom {
public:
    explicit TRandom(std::uint64_t ASeed = 0) { Seed(ASeed); }

    // Fills the state from ASeed through splitmix64, so any seed, 0 included, gives a good state.
    void Seed(std::uint64_t ASeed)
    {
        for (std::uint64_t& Word : FState)
            Word = SplitMix64(ASeed);
    }

    // The four words of the state, to keep a generator and go on from it later (in another
    // process, say): a generator given back its state draws what it would have drawn. A state of
    // four zeros is no state of xoshiro's (it would draw zeros for ever).
    using TState = std::array<std::uint64_t, 4>;
    TState State() const { return {FState[0], FState[1], FState[2], FState[3]}; }
    void SetState(const TState& AState)
    {
        for (std::size_t I = 0; I < AState.size(); ++I)
            FState[I] = AState[I];
    }

    std::uint64_t Next()
    {
        const std::uint64_t Result = Rotl(FState[0] + FState[3], 23) + FState[0];
        const std::uint64_t T = FState[1] << 17;
        FState[2] ^= FState[0];
        FState[3] ^= FState[1];
        FState[1] ^= FState[2];
        FState[0] ^= FState[3];
        FState[2] ^= T;
        FState[3] = Rotl(FState[3], 45);
        return Result;
    }

    // A uniform integer in 0 .. AN - 1 (Lemire's multiply-and-reject); 0 when AN is 0.
    std::uint32_t Below(std::uint32_t AN)
    {
        std::uint64_t Product = static_cast<std::uint64_t>(static_cast<std::uint32_t>(Next() >> 32)) * AN;
        auto Low = static_cast<std::uint32_t>(Product);
        if (Low < AN) {
            const std::uint32_t Threshold = static_cast<std::uint32_t>(-AN) % AN;
            while (Low < Threshold) {
                Product = static_cast<std::uint64_t>(static_cast<std::uint32_t>(Next() >> 32)) * AN;
                Low = static_cast<std::uint32_t>(Product);
            }
        }
        return static_cast<std::uint32_t>(Product >> 32);
    }

    // A uniform double in [0, 1) with 53 random bits.
    double NextDouble() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

    // splitmix64: also used to derive independent seeds from one number.
    static std::uint64_t SplitMix64(std::uint64_t& AState)
    {
        std::uint64_t Z = (AState += 0x9E3779B97F4A7C15ull);
        Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9ull;
        Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBull;
        return Z ^ (Z >> 31);
    }

private:
    static std::uint64_t Rotl(std::uint64_t AX, int AK) { return (AX << AK) | (AX >> (64 - AK)); }

    std::uint64_t FState[4]{};
};
