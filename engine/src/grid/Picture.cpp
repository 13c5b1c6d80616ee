#include "frostmoss/Picture.h"

#include "Exceptions.h"
#include "Memory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// From this size on a picture is large: the system is asked first how much memory is left
// (with overcommit a huge allocation succeeds and the process dies on touching it), and its
// pixel block is kept for the next picture of the same size when it is freed.
constexpr std::size_t LargeBytes = std::size_t{1} << 20;

// The block of the last large picture freed. The preview makes a picture of one size every
// 30 ms, and pages fresh from the system cost many times the copy that fills them.
class TSpareBlock {
public:
    // The spare block when it has ABytes, else nullptr; a spare of another size is let go.
    std::uint8_t* Take(std::size_t ABytes)
    {
        const std::lock_guard Guard(FLock);
        std::uint8_t* Block = FBlock;
        FBlock = nullptr;
        if (Block != nullptr && FBytes != ABytes) {
            std::free(Block);
            Block = nullptr;
        }
        return Block;
    }

    void Keep(std::uint8_t* ABlock, std::size_t ABytes)
    {
        const std::lock_guard Guard(FLock);
        std::free(FBlock);
        FBlock = ABlock;
        FBytes = ABytes;
    }

private:
    std::mutex FLock;
    std::uint8_t* FBlock = nullptr;
    std::size_t FBytes = 0;
};

TSpareBlock& Spare()
{
    static TSpareBlock Block;
    return Block;
}

} // namespace

void TPicture::TRelease::operator()(std::uint8_t* ABits) const
{
    if (Bytes >= LargeBytes)
        Spare().Keep(ABits, Bytes);
    else
        std::free(ABits);
}

void TPicture::ReleaseSpare()
{
    std::free(Spare().Take(0));
}

TPicture::TPicture(std::int32_t AWidth, std::int32_t AHeight) : TPicture(AWidth, AHeight, true)
{
}

TPicture::TPicture(std::int32_t AWidth, std::int32_t AHeight, TUninitialised) : TPicture(AWidth, AHeight, false)
{
}

TPicture::TPicture(std::int32_t AWidth, std::int32_t AHeight, bool AZeroed)
{
    if (AWidth < 0 || AHeight < 0)
        throw ERangeError();
    const std::uint64_t Bytes = std::uint64_t{4} * static_cast<std::uint64_t>(AWidth)
        * static_cast<std::uint64_t>(AHeight);
    std::uint8_t* Block = nullptr;
    if (Bytes >= LargeBytes) {
        Block = Spare().Take(Bytes);
        if (Block != nullptr && AZeroed)
            std::memset(Block, 0, Bytes);
        if (Block == nullptr && Bytes > AvailableMemoryBytes())
            throw EOutOfMemory();
    }
    // calloc: fresh pages come zeroed from the system, so they are not cleared twice.
    if (Block == nullptr && Bytes > 0 && (Block = static_cast<std::uint8_t*>(std::calloc(Bytes, 1))) == nullptr)
        throw EOutOfMemory();
    FWidth = AWidth;
    FHeight = AHeight;
    FBits = std::unique_ptr<std::uint8_t[], TRelease>(Block, TRelease{Bytes});
}
