/*
 * Asks the system, the control group and the process's own limit for a figure and returns the
 * smallest. A source that sets no limit or cannot be read gives Unlimited, the largest 64-bit
 * value, which drops out of the minimum; if all three do, the caller gets Unlimited itself.
 */
#include "Memory.h"

#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <string>

namespace {

constexpr std::uint64_t Unlimited = std::numeric_limits<std::uint64_t>::max();

// MemAvailable of /proc/meminfo in bytes, or Unlimited where the file says nothing.
std::uint64_t SystemAvailable()
{
    std::ifstream MemInfo("/proc/meminfo");
    std::string Key;
    std::uint64_t KiB = 0;
    std::string Unit;
    while (MemInfo >> Key >> KiB >> Unit)
        if (Key == "MemAvailable:")
            return KiB * 1024;
    return Unlimited;
}

std::uint64_t ReadNumber(const char* AFileName)
{
    std::ifstream File(AFileName);
    std::string Text;
    // A cgroup v2 limit file holds the word "max" when no limit is set.
    if (!(File >> Text) || Text == "max")
        return Unlimited;
    try {
        return std::stoull(Text);
    } catch (...) {
        return Unlimited;
    }
}

// Room left under a cgroup v2 memory limit, or Unlimited where none is set.
std::uint64_t CgroupAvailable()
{
    const std::uint64_t Limit = ReadNumber("/sys/fs/cgroup/memory.max");
    if (Limit == Unlimited)
        return Unlimited;
    const std::uint64_t Used = ReadNumber("/sys/fs/cgroup/memory.current");
    if (Used == Unlimited)
        return Limit;
    // Usage can reach or pass the limit, and the unsigned difference would then wrap to a huge
    // figure.
    return Used >= Limit ? 0 : Limit - Used;
}

std::uint64_t AddressSpaceAvailable()
{
    rlimit Limit{};
    if (getrlimit(RLIMIT_AS, &Limit) != 0 || Limit.rlim_cur == RLIM_INFINITY)
        return Unlimited;
    return Limit.rlim_cur;
}

} // namespace

std::uint64_t AvailableMemoryBytes()
{
    return std::min({SystemAvailable(), CgroupAvailable(), AddressSpaceAvailable()});
}
