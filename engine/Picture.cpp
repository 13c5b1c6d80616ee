#include "Picture.h"

#include "Exceptions.h"
#include "Memory.h"

namespace {

// Below this a picture is simply allocated; above it the system is asked first how much memory
// is left, since with overcommit a huge allocation succeeds and the process dies on touching it.
constexpr std::uint64_t AskFirstBytes = std::uint64_t{1} << 20;

} // namespace

TPicture::TPicture(std::int32_t AWidth, std::int32_t AHeight)
{
    if (AWidth < 0 || AHeight < 0)
        throw ERangeError();
    const std::uint64_t Bytes = std::uint64_t{4} * static_cast<std::uint64_t>(AWidth) * static_cast<std::uint64_t>(AHeight);
    if (Bytes == 0) {
        FWidth = AWidth;
        FHeight = AHeight;
        return;
    }
    if (Bytes >= AskFirstBytes && Bytes > AvailableMemoryBytes())
        throw EOutOfMemory();
    FBits.reset(static_cast<std::uint8_t*>(std::calloc(Bytes, 1)));
    if (!FBits)
        throw EOutOfMemory();
    FWidth = AWidth;
    FHeight = AHeight;
}
