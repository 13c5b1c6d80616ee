#include "laws/AliasTable.h"

#include <algorithm>
#include <cmath>

TAliasTable::TAliasTable(const std::vector<long double>& AWeights)
{
    const std::size_t Count = AWeights.size();
    while ((std::size_t{1} << FColumnBits) < Count)
        ++FColumnBits;
    const std::size_t Columns = std::size_t{1} << FColumnBits;
    const std::uint64_t Capacity = std::uint64_t{1} << (WeightBits - FColumnBits);
    long double Total = 0.0L;
    for (const long double Weight : AWeights)
        Total += Weight;
    std::vector<std::uint64_t> Weight(Columns, 0);
    std::uint64_t Sum = 0;
    for (std::size_t I = 0; I < Count; ++I)
        Sum += Weight[I] = static_cast<std::uint64_t>(std::llround(std::ldexp(AWeights[I] / Total, WeightBits)));
    *std::max_element(Weight.begin(), Weight.end()) += (std::uint64_t{1} << WeightBits) - Sum;
    FWeights.assign(Weight.begin(), Weight.begin() + static_cast<std::ptrdiff_t>(Count));

    // Vose: a column short of its capacity is topped up from one that holds more, which stays
    // in the queue of full columns until it falls short itself. The sums are exact, so every
    // column left over holds exactly its capacity.
    FColumns.assign(Columns, 0);
    std::vector<std::uint64_t> Short;
    std::vector<std::uint64_t> Full;
    for (std::uint64_t C = 0; C < Columns; ++C)
        (Weight[C] < Capacity ? Short : Full).push_back(C);
    while (!Short.empty() && !Full.empty()) {
        const std::uint64_t Low = Short.back();
        Short.pop_back();
        const std::uint64_t High = Full.back();
        FColumns[Low] = Weight[Low] << FColumnBits | High;
        Weight[High] -= Capacity - Weight[Low];
        if (Weight[High] < Capacity) {
            Full.pop_back();
            Short.push_back(High);
        }
    }
    for (const std::vector<std::uint64_t>* Rest : {&Short, &Full})
        for (const std::uint64_t C : *Rest)
            FColumns[C] = Capacity << FColumnBits | C;
}
