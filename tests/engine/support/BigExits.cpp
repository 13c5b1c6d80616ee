#include "laws/BigExits.h"

namespace BigExits {

// The definitions of Bins and Series, written at build time by tools/exit-tables.
#include "BigExits.inc"

bool AcceptsExactly(const TLevel& ALevel, double AScale, std::int64_t AJ, std::uint64_t AU)
{
    const TSeries& Law = *ALevel.Series;
    return AU < ExitLaw::AcceptanceThreshold(Law.Factors, Law.Count, std::int64_t{1} << ALevel.Level, AJ, AScale);
}

} // namespace BigExits
