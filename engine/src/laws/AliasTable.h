// Exact draws from a finite law with one random word. The weights are scaled to integers that sum
// to exactly 2^62 (rounded once, the rounding's remainder given to the largest) and laid out in
// 2^m >= N alias columns of 2^(62-m) units each (Vose). A draw takes the 62 low bits of a word:
//   bits 0..m-1   the column c;
//   bits m..61    a uniform U below 2^(62-m): the draw is item c when U is below the column's
//                 threshold, the column's alias item otherwise;
// so the sampled law is the integer weights exactly. The bits above are left to the caller.
// Internal to the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TAliasTable {
public:
    static constexpr int WeightBits = 62;

    TAliasTable() = default;
    // AWeights: non-negative, not all zero.
    explicit TAliasTable(const std::vector<long double>& AWeights);

    // The item drawn with the low WeightBits bits of ABits.
    std::size_t Pick(std::uint64_t ABits) const
    {
        const std::uint64_t Mask = (std::uint64_t{1} << FColumnBits) - 1;
        const std::uint64_t Low = ABits & ((std::uint64_t{1} << WeightBits) - 1);
        const std::uint64_t Column = Low & Mask;
        const std::uint64_t Entry = FColumns[Column];
        // Low is U * 2^m + Column, Column < 2^m: below Threshold * 2^m exactly when U is below Threshold.
        return Low < (Entry & ~Mask) ? Column : Entry & Mask;
    }
    // The integer weights, out of 2^WeightBits, that Pick draws from.
    const std::vector<std::uint64_t>& Weights() const { return FWeights; }

private:
    int FColumnBits = 0;
    std::vector<std::uint64_t> FWeights;
    // Per column: threshold << FColumnBits | alias item.
    std::vector<std::uint64_t> FColumns;
};
