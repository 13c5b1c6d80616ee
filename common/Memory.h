// How much memory the process can still take without being killed.
#pragma once

#include <cstdint>

// Bytes the process can allocate and touch right now: the smallest of the system's available
// memory, the room left under the process's control group limit, and the address-space limit.
// With overcommit a huge allocation "succeeds" and the process dies when it touches the pages,
// so large requests are compared with this figure before anything is allocated.
std::uint64_t AvailableMemoryBytes();
