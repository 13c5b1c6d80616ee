#include "offlattice/SphereIndex.h"

#include <bit>
#include <limits>

namespace {

// Sets ABit in AWord, which walkers read meanwhile: the one writer stores only a bit that is not
// set yet, so that most landings leave the readers' cache lines alone.
void SetBit(std::uint64_t& AWord, std::uint64_t ABit)
{
    const std::atomic_ref<std::uint64_t> Word(AWord);
    const std::uint64_t Old = Word.load(std::memory_order_relaxed);
    if (!(Old & ABit))
        Word.store(Old | ABit, std::memory_order_relaxed);
}

constexpr int FirstTableBits = 10;

} // namespace

TSphereIndex::TTable::TTable(int ABits)
    : Shift(64 - ABits), Mask((std::int64_t{1} << ABits) - 1), Words(new std::uint64_t[std::size_t{1} << ABits]())
{
}

std::int64_t TSphereIndex::TTable::Find(std::uint64_t AKey) const
{
    for (std::int64_t Slot = Start(AKey);; Slot = (Slot + 1) & Mask) {
        const std::uint64_t Word = std::atomic_ref<const std::uint64_t>(Words[Slot]).load(std::memory_order_acquire);
        if (Word == 0 || Word >> HeadBits == AKey)
            return Slot;
    }
}

// The head of block AKey, -1 where no centre has landed in it.
std::int32_t TSphereIndex::TTable::Head(std::uint64_t AKey) const
{
    const std::uint64_t Word = std::atomic_ref<const std::uint64_t>(Words[Find(AKey)]).load(std::memory_order_acquire);
    return Word == 0 ? -1 : static_cast<std::int32_t>(Word & HeadMask);
}

TSphereIndex::TSphereIndex()
{
    FTables.push_back(std::make_unique<TTable>(FirstTableBits));
    FTable.store(FTables.back().get(), std::memory_order_release);
    Add(0, 0, 0, -1);
}

TSphereIndex::~TSphereIndex() = default;

std::int32_t TSphereIndex::Add(double AX, double AY, double AZ, std::int32_t AParent)
{
    const std::int64_t Index = FCount.load(std::memory_order_relaxed);
    if (Index >= MaxSpheres || !(std::max({std::abs(AX), std::abs(AY), std::abs(AZ)}) < MaxCoordinate))
        throw ERangeError();
    FSpheres.Reserve(Index + 1);
    const double Distance = std::sqrt(AX * AX + AY * AY + AZ * AZ);
    Cover(Distance);
    const std::int64_t UX = FloorInt(AX);
    const std::int64_t UY = FloorInt(AY);
    const std::int64_t UZ = FloorInt(AZ);
    FSpheres[Index] = {AX, AY, AZ, AParent, -1};
    Link(UX >> BlockBits, UY >> BlockBits, UZ >> BlockBits, Index);
    Mark(*FDense.load(std::memory_order_relaxed), UX, UY, UZ);
    if (Distance > FRadius.load(std::memory_order_relaxed))
        FRadius.store(Distance, std::memory_order_relaxed);
    FCount.store(Index + 1, std::memory_order_release);
    return static_cast<std::int32_t>(Index);
}

TFreeSphere TSphereIndex::Scan(double AX, double AY, double AZ, TNearSpheres& ANear) const
{
    const TDense& Dense = *FDense.load(std::memory_order_acquire);
    const std::int64_t BX = FloorInt(AX * 0.25);
    const std::int64_t BY = FloorInt(AY * 0.25);
    const std::int64_t BZ = FloorInt(AZ * 0.25);
    const std::int64_t Half = Dense.Side(LowLevel) / 2;
    if (!(std::max({std::abs(AX), std::abs(AY), std::abs(AZ)}) < static_cast<double>(4 * (Half - 3)))) {
        ANear.Count = 0;
        return ScanByTable(AX, AY, AZ);
    }
    // The distance from the walker to the faces of the 3 x 3 x 3 blocks around its own: at least 4.
    const auto Inside = [](double AValue, std::int64_t AB) {
        return std::min(AValue - static_cast<double>(4 * (AB - 1)), static_cast<double>(4 * (AB + 2)) - AValue);
    };
    const double Box = std::min({Inside(AX, BX), Inside(AY, BY), Inside(AZ, BZ)});
    // The blocks' bits: the 3 x 3 x 3 blocks lie in 2 x 2 x 2 bricks, read once. A row of three
    // along x from BX - 1 at (BY + ADY, BZ + ADZ), bit 0 the lowest x, takes its bits from one
    // brick's word and, past its edge, from the next brick's along x.
    const std::int64_t Side = Dense.Side(LowLevel);
    const std::int64_t XS = BX - 1 + Side / 2;
    const std::int64_t YS = BY - 1 + Side / 2;
    const std::int64_t ZS = BZ - 1 + Side / 2;
    const std::int64_t Bricks = Side >> 2;
    std::uint64_t Words[2][2][2];
    for (int Z = 0; Z < 2; ++Z)
        for (int Y = 0; Y < 2; ++Y)
            for (int X = 0; X < 2; ++X)
                Words[Z][Y][X] = std::atomic_ref<const std::uint64_t>(
                    Dense.Bits[0][static_cast<std::size_t>(
                        (((ZS >> 2) + Z) * Bricks + (YS >> 2) + Y) * Bricks + (XS >> 2) + X)])
                                     .load(std::memory_order_relaxed);
    const int Shift = static_cast<int>(XS & 3);
    const auto Row = [&Words, YS, ZS, Shift](int ADY, int ADZ) {
        const std::int64_t Y = (YS & 3) + ADY + 1;
        const std::int64_t Z = (ZS & 3) + ADZ + 1;
        const int Offset = static_cast<int>((Z & 3) << 4 | (Y & 3) << 2);
        const std::uint64_t* Pair = Words[Z >> 2][Y >> 2];
        return static_cast<std::uint32_t>(
            ((((Pair[0] >> Offset) & 15) | ((Pair[1] >> Offset) & 15) << 4) >> Shift) & 7);
    };
    // The squared distances from the walker to the slabs of the blocks B - 1 .. B + 1 along each
    // axis.
    double Gaps[3][3];
    const double At[3] = {AX, AY, AZ};
    const std::int64_t Block[3] = {BX, BY, BZ};
    for (int Axis = 0; Axis < 3; ++Axis) {
        for (int D = 0; D < 3; ++D) {
            const auto Low = static_cast<double>(4 * (Block[Axis] + D - 1));
            const double Outside = std::max({Low - At[Axis], At[Axis] - (Low + 4), 0.0});
            Gaps[Axis][D] = Outside * Outside;
        }
    }
    // Only centres within the box are listed: every other lies at least Box away.
    ANear = {AX, AY, AZ, 0, Box * Box, 0, {}, {}};
    // The blocks to read, their table slots asked for from memory all at once, then their chains'
    // first records, so that the misses overlap rather than follow each other.
    struct TVisit {
        double Gap;
        std::uint64_t Key;
        std::int32_t Head;
    };
    TVisit Visits[27];
    int Count = 0;
    const TTable& Table = *FTable.load(std::memory_order_acquire);
    for (int DZ = -1; DZ <= 1; ++DZ) {
        for (int DY = -1; DY <= 1; ++DY) {
            for (std::uint32_t Blocks = Row(DY, DZ); Blocks != 0; Blocks &= Blocks - 1) {
                const int DX = std::countr_zero(Blocks) - 1;
                const double Gap = Gaps[0][DX + 1] + Gaps[1][DY + 1] + Gaps[2][DZ + 1];
                if (Gap < ANear.Limit) {
                    Visits[Count] = {Gap, Key(BX + DX, BY + DY, BZ + DZ), -1};
                    __builtin_prefetch(&Table.Words[Table.Start(Visits[Count].Key)]);
                    ++Count;
                }
            }
        }
    }
    for (int Visit = 0; Visit < Count; ++Visit) {
        Visits[Visit].Head = Table.Head(Visits[Visit].Key);
        if (Visits[Visit].Head >= 0)
            __builtin_prefetch(&FSpheres[Visits[Visit].Head]);
    }
    // The chains side by side, a record of each at a time, each next record asked for from memory
    // before the others are read: the misses of all chains overlap. The list ends the same in any
    // order (it holds the nearest centres below the limit, and a block is left only once no centre
    // of it can be listed).
    while (Count > 0) {
        int Kept = 0;
        for (int Visit = 0; Visit < Count; ++Visit) {
            if (Visits[Visit].Head < 0 || Visits[Visit].Gap >= ANear.Limit)
                continue;
            const TSphereRecord& Record = FSpheres[Visits[Visit].Head];
            const std::int32_t Next = Record.Next;
            if (Next >= 0)
                __builtin_prefetch(&FSpheres[Next]);
            Consider(Record, Visits[Visit].Head, AX, AY, AZ, ANear);
            if (Next >= 0) {
                Visits[Kept] = Visits[Visit];
                Visits[Kept++].Head = Next;
            }
        }
        Count = Kept;
    }
    // A centre not listed was passed over (no nearer than the limit), or lies beyond the box.
    ANear.Beyond = std::sqrt(ANear.Limit);
    return ANear.Count > 0 ? TFreeSphere{std::sqrt(ANear.Squared[0]) - 1, ANear.Sphere[0]} : TFreeSphere{Box - 1, -1};
}

// Lists the centre of ARecord (sphere ASphere) when it is nearer than the limit; once the list
// is full, its last is the limit.
inline void TSphereIndex::Consider(
    const TSphereRecord& ARecord, std::int32_t ASphere, double AX, double AY, double AZ, TNearSpheres& ANear)
{
    const double DX = ARecord.X - AX;
    const double DY = ARecord.Y - AY;
    const double DZ = ARecord.Z - AZ;
    const double Squared = DX * DX + DY * DY + DZ * DZ;
    if (Squared < ANear.Limit) {
        int Place = std::min(ANear.Count, TNearSpheres::Size - 1);
        for (; Place > 0 && ANear.Squared[Place - 1] > Squared; --Place) {
            ANear.Squared[Place] = ANear.Squared[Place - 1];
            ANear.Sphere[Place] = ANear.Sphere[Place - 1];
        }
        ANear.Squared[Place] = Squared;
        ANear.Sphere[Place] = ASphere;
        ANear.Count = std::min(ANear.Count + 1, TNearSpheres::Size);
        if (ANear.Count == TNearSpheres::Size)
            ANear.Limit = ANear.Squared[TNearSpheres::Size - 1];
    }
}

// Walks a block's chain from ASphere, listing the centres nearer than the limit.
void TSphereIndex::Walk(std::int32_t ASphere, double AX, double AY, double AZ, TNearSpheres& ANear) const
{
    while (ASphere >= 0) {
        const TSphereRecord& Record = FSpheres[ASphere];
        Consider(Record, ASphere, AX, AY, AZ, ANear);
        ASphere = Record.Next;
    }
}

TFreeSphere TSphereIndex::ScanByTable(double AX, double AY, double AZ) const
{
    // The two blocks each way whose middle lies nearest the walker: it is 2 from their far faces.
    const std::int64_t BX0 = FloorInt(AX * 0.25 - 0.5);
    const std::int64_t BY0 = FloorInt(AY * 0.25 - 0.5);
    const std::int64_t BZ0 = FloorInt(AZ * 0.25 - 0.5);
    const auto Covered = [](double AValue, std::int64_t AB0) {
        const auto Low = static_cast<double>(4 * AB0);
        return std::min(AValue - Low, Low + 8 - AValue);
    };
    const double Box = std::min({Covered(AX, BX0), Covered(AY, BY0), Covered(AZ, BZ0)});
    // No centre lies beyond MaxCoordinate, where the blocks' keys would wrap.
    if (!(std::max({std::abs(AX), std::abs(AY), std::abs(AZ)}) < MaxCoordinate - 8))
        return {Box - 1, -1};
    const TTable& Table = *FTable.load(std::memory_order_acquire);
    TNearSpheres Near{AX, AY, AZ, 0, Box * Box, 0, {}, {}};
    for (std::int64_t B = 0; B < 8; ++B)
        Walk(Table.Head(Key(BX0 + (B & 1), BY0 + ((B >> 1) & 1), BZ0 + (B >> 2))), AX, AY, AZ, Near);
    return Near.Count > 0 ? TFreeSphere{std::sqrt(Near.Squared[0]) - 1, Near.Sphere[0]} : TFreeSphere{Box - 1, -1};
}

// Writes sphere AIndex at the head of block (ABX, ABY, ABZ)'s chain (the writer only).
void TSphereIndex::Link(std::int64_t ABX, std::int64_t ABY, std::int64_t ABZ, std::int64_t AIndex)
{
    const std::uint64_t BlockKey = Key(ABX, ABY, ABZ);
    TTable* Table = FTable.load(std::memory_order_relaxed);
    std::int64_t Slot = Table->Find(BlockKey);
    if (Table->Words[Slot] == 0 && 4 * (FBlockCount + 1) > 3 * (Table->Mask + 1)) {
        auto Grown = std::make_unique<TTable>(64 - Table->Shift + 1);
        for (std::int64_t Old = 0; Old <= Table->Mask; ++Old)
            if (Table->Words[Old] != 0)
                Grown->Words[Grown->Find(Table->Words[Old] >> HeadBits)] = Table->Words[Old];
        Table = Grown.get();
        FTable.store(Table, std::memory_order_release);
        if (!FShared)
            FTables.clear();
        FTables.push_back(std::move(Grown));
        Slot = Table->Find(BlockKey);
    }
    const std::uint64_t Word = Table->Words[Slot];
    FBlockCount += Word == 0;
    FSpheres[AIndex].Next = Word == 0 ? -1 : static_cast<std::int32_t>(Word & HeadMask);
    std::atomic_ref<std::uint64_t>(Table->Words[Slot])
        .store(BlockKey << HeadBits | static_cast<std::uint64_t>(AIndex), std::memory_order_release);
}

// The bits of a new centre in unit cell (AUX, AUY, AUZ): its block's, and on every level above,
// its cell and the 26 around it, on the cube (cells off it are never read).
void TSphereIndex::Mark(TDense& ADense, std::int64_t AUX, std::int64_t AUY, std::int64_t AUZ)
{
    for (int Level = LowLevel; Level <= HighLevel; ++Level) {
        const std::int64_t Half = ADense.Side(Level) / 2;
        const auto On = [Half](std::int64_t ACell) { return ACell >= -Half && ACell < Half; };
        std::vector<std::uint64_t>& Bits = ADense.Bits[Level - LowLevel];
        const std::int64_t Reach = Level == LowLevel ? 0 : 1; // the blocks' bits are their own
        for (std::int64_t CZ = (AUZ >> Level) - Reach; CZ <= (AUZ >> Level) + Reach; ++CZ)
            for (std::int64_t CY = (AUY >> Level) - Reach; CY <= (AUY >> Level) + Reach; ++CY)
                for (std::int64_t CX = (AUX >> Level) - Reach; CX <= (AUX >> Level) + Reach; ++CX)
                    if (On(CX) && On(CY) && On(CZ)) {
                        const std::int64_t Index = ADense.Bit(Level, CX, CY, CZ);
                        SetBit(Bits[static_cast<std::size_t>(Index >> 6)], std::uint64_t{1} << (Index & 63));
                    }
    }
}

// Makes the cube reach far enough around a centre at ADistance from the origin: walkers stay
// within the launch sphere, 2 beyond the farthest centre, and the queries keep Margin off the
// cube's faces.
void TSphereIndex::Cover(double ADistance)
{
    const TDense* Current = FDense.load(std::memory_order_relaxed);
    const double Need = ADistance + 2 + static_cast<double>(Margin) + 1;
    if (Current != nullptr && static_cast<double>(Current->Half) >= Need)
        return;
    constexpr std::int64_t Unit = std::int64_t{1} << HighLevel;
    const double Wanted = std::max(Need, Current == nullptr ? 0.0 : 1.25 * static_cast<double>(Current->Half));
    auto Dense = std::make_unique<TDense>();
    Dense->Half = (static_cast<std::int64_t>(Wanted) / Unit + 1) * Unit;
    for (int Level = LowLevel; Level <= HighLevel; ++Level) {
        const std::int64_t S = Dense->Side(Level);
        Dense->Bits[Level - LowLevel].assign(static_cast<std::size_t>((S * S * S + 63) / 64), 0);
    }
    const std::int64_t Count = FCount.load(std::memory_order_relaxed);
    for (std::int64_t Sphere = 0; Sphere < Count; ++Sphere)
        Mark(*Dense, FloorInt(FSpheres[Sphere].X), FloorInt(FSpheres[Sphere].Y), FloorInt(FSpheres[Sphere].Z));
    FDense.store(Dense.get(), std::memory_order_release);
    if (!FShared)
        FDenses.clear();
    FDenses.push_back(std::move(Dense));
}

void TSphereIndex::Settle()
{
    FTables.erase(FTables.begin(), FTables.end() - 1);
    FDenses.erase(FDenses.begin(), FDenses.end() - 1);
}

std::int64_t TSphereIndex::Bytes() const
{
    std::int64_t Total = FSpheres.Bytes();
    for (const auto& Table : FTables)
        Total += (Table->Mask + 1) * static_cast<std::int64_t>(sizeof(std::uint64_t));
    for (const auto& Dense : FDenses)
        for (const auto& Bits : Dense->Bits)
            Total += static_cast<std::int64_t>(Bits.size() * sizeof(std::uint64_t));
    return Total;
}
