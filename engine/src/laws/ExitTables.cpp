/*
 * Holds the alias words that Exit indexes, aligned to 64 bytes.
 */
#include "laws/ExitTables.h"

namespace ExitTables {

alignas(64) const std::uint64_t Columns[TotalColumns] = {
#include "ExitColumns.inc"
};

} // namespace ExitTables
