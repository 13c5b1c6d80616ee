// The spheres of a cluster in space and the index that tells a walker how far it may jump.
// Internal to the engine and its tests and benchmarks.
//
// Near the aggregate: blocks of side 4 hold chains of the spheres whose centre lies in them,
// through the records' Next (a block holds one or two spheres on average in a cluster of
// dimension 2.5). The chains' heads live in an open-addressing hash table of 64-bit words, each
// the block's coordinates (11 bits a side) and its head, so that memory follows the cluster and
// not its cube: a cluster of 10^8 spans some 4 000 diameters, whose cube of blocks alone would
// take 4 GB. One bit a block, over a cube around the origin, says whether a centre lies in it.
// A scan reads the bits of the 3 x 3 x 3 blocks around the walker's and probes the table only
// for the blocks that hold a centre and lie nearer than the fourth nearest centre found so far
// (at first, the edge of the box they cover, at least 4 away): the nearest centre is exact when
// it lies within the box, and the box's edge bounds the distance otherwise. A wider scan would
// find the exact distance more often, but a jump needs only a ball free of spheres, not the
// largest one, and the shorter jumps the bound leaves cost less than the wider scans did (a
// fifth of the time at 10^6 spheres).
//
// Farther out: dense levels of cells of side 2^k, k = 3 .. 6, one bit a cell over the same cube,
// set when a centre lies in the cell or one of its 26 neighbours. A clear bit certifies that no
// centre lies in the 3 x 3 x 3 cells around it, so the walker is at least 2^k plus its distance
// to its own cell's faces from every centre. The cube grows with the aggregate by a quarter at
// least; at 10^8 spheres the blocks' bits cost a few bytes a sphere.
//
// Memory: a record of 32 bytes a sphere, the table (8 bytes a block at a load between 3/8 and
// 3/4) and the bits: 38 bytes a sphere in all at 10^6.
//
// Threads: one writer at a time (the worker whose walker sticks, under the cluster's lock) adds
// spheres while walkers read. A record is written before its index is stored with release into
// its block's word, which the readers acquire; the bits are relaxed (a walker that misses a
// fresh bit acts as if it had looked a moment earlier). A grown table or cube is published with release; with several
// workers the old ones stay until Settle (no walker runs then), with one they go at once.
#pragma once

#include "offlattice/ChunkedArray.h"
#include "offlattice/DiscIndex.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

// One sphere: its centre, the sphere it stuck to, and the next sphere of its cell (-1 ends).
struct TSphereRecord {
    double X;
    double Y;
    double Z;
    std::int32_t Parent;
    std::int32_t Next;
};

// Where a walker stuck: its centre (1 from the sphere's within rounding) and the sphere.
struct TSphereContact {
    double X;
    double Y;
    double Z;
    std::int32_t Sphere;
};

// Free is the radius of a ball around the walker that no sphere reaches (negative for a walker
// that overlaps one); Sphere is the nearest sphere when Free is exact, -1 when it is a bound.
struct TFreeSphere {
    double Free;
    std::int32_t Sphere;
};

// The few centres nearest the point where a scan looked, and how far every other centre is from
// there at least: a walker that has moved by m since may take the nearest of them for the exact
// nearest while it lies within Beyond - m, without scanning again (near contact, where jumps
// shrink towards the tolerance, most queries end so).
struct TNearSpheres {
    static constexpr int Size = 4;
    double X;
    double Y;
    double Z;
    double Beyond;
    double Limit; // while scanning: the squared distance a centre must beat to be listed
    int Count;
    std::int32_t Sphere[Size];
    double Squared[Size]; // ascending
};

class TSphereIndex {
public:
    static constexpr std::int64_t MaxSpheres = (std::int64_t{1} << 31) - 1;
    // Centres lie within this of the origin on each axis (the blocks' coordinates pack in 11 bits).
    static constexpr double MaxCoordinate = 4000;

    // The seed sphere at the origin.
    TSphereIndex();
    ~TSphereIndex();
    TSphereIndex(const TSphereIndex&) = delete;
    TSphereIndex& operator=(const TSphereIndex&) = delete;

    // Adds a sphere (the writer only) and returns its index. Raises ERangeError past MaxSpheres
    // or MaxCoordinate.
    std::int32_t Add(double AX, double AY, double AZ, std::int32_t AParent);
    std::int32_t Add(const TSphereContact& AContact)
    {
        return Add(AContact.X, AContact.Y, AContact.Z, AContact.Sphere);
    }

    std::int64_t Count() const { return FCount.load(std::memory_order_acquire); }
    const TSphereRecord& Sphere(std::int64_t AIndex) const { return FSpheres[AIndex]; }
    double Radius() const { return FRadius.load(std::memory_order_relaxed); }
    double LaunchRadius() const { return Radius() + 2; }

    // The free ball around (AX, AY, AZ), a point within LaunchRadius of the origin (ASquared is
    // its squared distance from the origin).
    TFreeSphere Free(double AX, double AY, double AZ, double ASquared, TNearSpheres& ANear) const;
    // The nearest centre among the blocks around the point: Free is its distance - 1 when it
    // lies within the covered box, the box's edge distance - 1 (>= 3 on the cube) otherwise.
    TFreeSphere Scan(double AX, double AY, double AZ) const
    {
        TNearSpheres Near;
        return Scan(AX, AY, AZ, Near);
    }
    // The same, listing the nearest centres in ANear.
    TFreeSphere Scan(double AX, double AY, double AZ, TNearSpheres& ANear) const;
    TFreeSphere Scan(const TSphereContact& AContact) const { return Scan(AContact.X, AContact.Y, AContact.Z); }
    // The same over the 2 x 2 x 2 blocks around the point, by the table alone (anywhere within
    // MaxCoordinate, off the cube too): the edge of its box is at least 2 away.
    TFreeSphere ScanByTable(double AX, double AY, double AZ) const;

    // Whether walkers on other threads read while the writer adds (then grown structures are
    // kept until Settle).
    void SetShared(bool AShared) { FShared = AShared; }
    // Frees the structures that grown ones replaced (no walker may be reading).
    void Settle();

    // Bytes held by the records, the head blocks, the tables and the levels.
    std::int64_t Bytes() const;

private:
    static constexpr int LowLevel = 2; // the blocks' own bits; the levels above are dilated
    static constexpr int HighLevel = 6;
    static constexpr int Levels = HighLevel - LowLevel + 1;
    static constexpr std::int64_t Margin = 2 << HighLevel; // the cube's rim that queries keep off
    static constexpr int BlockBits = 2;
    static constexpr int HeadBits = 31;
    static constexpr std::uint64_t HeadMask = (std::uint64_t{1} << HeadBits) - 1;
    // Slots of words Key << HeadBits | head, 0 when empty; grown to twice its size at a load of 3/4.
    struct TTable {
        explicit TTable(int ABits);
        int Shift;
        std::int64_t Mask;
        std::unique_ptr<std::uint64_t[]> Words;
        // Where the search for AKey begins.
        std::int64_t Start(std::uint64_t AKey) const
        {
            return static_cast<std::int64_t>((AKey * 0x9E3779B97F4A7C15ull) >> Shift);
        }
        // The slot of AKey, or of the empty word where it would go.
        std::int64_t Find(std::uint64_t AKey) const;
        std::int32_t Head(std::uint64_t AKey) const;
    };
    struct TDense {
        std::int64_t Half = 0; // the cube [-Half, Half)^3, Half a multiple of 2^HighLevel
        std::vector<std::uint64_t> Bits[Levels];
        std::int64_t Side(int ALevel) const { return (2 * Half) >> ALevel; }
        // The bits of the levels above the blocks run along x, then y, then z; the blocks' own
        // come in bricks of 4 x 4 x 4 blocks a word, so that a scan's 125 blocks lie in 8 words.
        std::int64_t Bit(int ALevel, std::int64_t ACX, std::int64_t ACY, std::int64_t ACZ) const
        {
            const std::int64_t S = Side(ALevel);
            const std::int64_t X = ACX + S / 2;
            const std::int64_t Y = ACY + S / 2;
            const std::int64_t Z = ACZ + S / 2;
            if (ALevel == LowLevel)
                return ((((Z >> 2) * (S >> 2) + (Y >> 2)) * (S >> 2) + (X >> 2)) << 6) | (Z & 3) << 4 | (Y & 3) << 2
                    | (X & 3);
            return (Z * S + Y) * S + X;
        }
        bool Near(int ALevel, std::int64_t ACX, std::int64_t ACY, std::int64_t ACZ) const
        {
            const std::int64_t Index = Bit(ALevel, ACX, ACY, ACZ);
            return (std::atomic_ref<const std::uint64_t>(Bits[ALevel - LowLevel][Index >> 6])
                           .load(std::memory_order_relaxed)
                       >> (Index & 63))
                & 1;
        }
    };

    // Nonzero for every block within MaxCoordinate.
    static std::uint64_t Key(std::int64_t ABX, std::int64_t ABY, std::int64_t ABZ)
    {
        constexpr std::int64_t Offset = 1024;
        return static_cast<std::uint64_t>(ABX + Offset) | static_cast<std::uint64_t>(ABY + Offset) << 11
            | static_cast<std::uint64_t>(ABZ + Offset) << 22;
    }
    static double LevelBound(double AX, double AY, double AZ, int ALevel);
    void Link(std::int64_t ABX, std::int64_t ABY, std::int64_t ABZ, std::int64_t AIndex);
    static void Consider(
        const TSphereRecord& ARecord, std::int32_t ASphere, double AX, double AY, double AZ, TNearSpheres& ANear);
    void Walk(std::int32_t ASphere, double AX, double AY, double AZ, TNearSpheres& ANear) const;
    static void Mark(TDense& ADense, std::int64_t AUX, std::int64_t AUY, std::int64_t AUZ);
    void Cover(double ADistance);

    TChunkedArray<TSphereRecord, 16, 15> FSpheres;
    std::int64_t FBlockCount = 0;
    std::atomic<std::int64_t> FCount{0};
    std::atomic<double> FRadius{0};
    std::atomic<TTable*> FTable{nullptr};
    std::atomic<TDense*> FDense{nullptr};
    std::vector<std::unique_ptr<TTable>> FTables; // the current one last
    std::vector<std::unique_ptr<TDense>> FDenses; // the current one last
    bool FShared = false;
};

// Inline for the walk loop: a query is most of a walker's work.
inline TFreeSphere TSphereIndex::Free(double AX, double AY, double AZ, double ASquared, TNearSpheres& ANear) const
{
    const TDense& Dense = *FDense.load(std::memory_order_acquire);
    const double Outside = std::sqrt(ASquared) - Radius();
    if (std::max({std::abs(AX), std::abs(AY), std::abs(AZ)}) >= static_cast<double>(Dense.Half - Margin))
        return {Outside - 1, -1};
    const std::int64_t UX = FloorInt(AX);
    const std::int64_t UY = FloorInt(AY);
    const std::int64_t UZ = FloorInt(AZ);
    if (Dense.Near(LowLevel + 1, UX >> (LowLevel + 1), UY >> (LowLevel + 1), UZ >> (LowLevel + 1)))
        return Scan(AX, AY, AZ, ANear);
    int Level = LowLevel + 2;
    while (Level <= HighLevel && !Dense.Near(Level, UX >> Level, UY >> Level, UZ >> Level))
        ++Level;
    return {std::max(LevelBound(AX, AY, AZ, Level - 1), Outside) - 1, -1};
}

// The distance from (AX, AY, AZ) to the edge of the 3 x 3 x 3 cells of level ALevel around it.
inline double TSphereIndex::LevelBound(double AX, double AY, double AZ, int ALevel)
{
    const auto Side = static_cast<double>(std::int64_t{1} << ALevel);
    const auto Inside = [Side, ALevel](double AValue) {
        const double Low = static_cast<double>((FloorInt(AValue) >> ALevel) << ALevel);
        return std::min(AValue - Low, Low + Side - AValue);
    };
    return Side + std::min({Inside(AX), Inside(AY), Inside(AZ)});
}
