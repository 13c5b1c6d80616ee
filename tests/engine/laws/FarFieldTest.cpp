// Walkers outside the aggregate's box, brought to it by lines: returns from a start against the
// exact hitting law, launches against the harmonic measure from infinity of small sets (the
// cells where walkers stop around a point, a bar and an L), and walkers gone too far. Where the
// box holds more than the set, the walker goes on by unit steps inside the box and returns each
// time it leaves, as a walker of the growth would.
#include "Exceptions.h"
#include "base/Random.h"
#include "HarmonicMeasure.h"
#include "laws/FarField.h"
#include "laws/LineLaw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using TBox = TFarField::TBox;
using TCell = TFarField::TCell;

const TFarField& Field()
{
    static const TLineLaw Law;
    static const TFarField Instance(Law);
    return Instance;
}

// The box of ACells, grown by AMargin cells on every side.
TBox BoxOf(const TCells& ACells, std::int64_t AMargin = 0)
{
    TBox Box{ACells[0].X, ACells[0].Y, ACells[0].X, ACells[0].Y};
    for (const TPoint& Cell : ACells) {
        Box.Left = std::min<std::int64_t>(Box.Left, Cell.X);
        Box.Right = std::max<std::int64_t>(Box.Right, Cell.X);
        Box.Bottom = std::min<std::int64_t>(Box.Bottom, Cell.Y);
        Box.Top = std::max<std::int64_t>(Box.Top, Cell.Y);
    }
    return {Box.Left - AMargin, Box.Bottom - AMargin, Box.Right + AMargin, Box.Top + AMargin};
}

bool OnTheRim(const TBox& ABox, TCell ACell)
{
    const bool Inside = ACell.X >= ABox.Left && ACell.X <= ABox.Right && ACell.Y >= ABox.Bottom && ACell.Y <= ABox.Top;
    return Inside && (ACell.X == ABox.Left || ACell.X == ABox.Right || ACell.Y == ABox.Bottom || ACell.Y == ABox.Top);
}

// The index in ACells of the first of them that a walker entering ABox at AEntry meets.
std::size_t FirstCellMet(const TCells& ACells, const TBox& ABox, TCell AEntry, TRandom& ARandom)
{
    TCell At = AEntry;
    for (;;) {
        const auto Found = std::find(
            ACells.begin(), ACells.end(), TPoint{static_cast<std::int32_t>(At.X), static_cast<std::int32_t>(At.Y)});
        if (Found != ACells.end())
            return static_cast<std::size_t>(Found - ACells.begin());
        if (At.X < ABox.Left || At.X > ABox.Right || At.Y < ABox.Bottom || At.Y > ABox.Top) {
            At = Field().Return(ABox, At, ARandom);
            EXPECT_TRUE(OnTheRim(ABox, At)) << At.X << "," << At.Y;
            continue;
        }
        switch (ARandom.Below(4)) {
        case 0: ++At.X; break;
        case 1: --At.X; break;
        case 2: ++At.Y; break;
        default: --At.Y; break;
        }
    }
}

// Counts over ACells of where AWalkers walkers, each entering ABox where AEnter puts it, first
// meet the cells.
template <typename TEnter>
std::vector<std::uint64_t> Meetings(
    const TCells& ACells, const TBox& ABox, int AWalkers, std::uint64_t ASeed, TEnter AEnter)
{
    TRandom Random(ASeed);
    std::vector<std::uint64_t> Counts(ACells.size());
    for (int I = 0; I < AWalkers; ++I) {
        const TCell Entry = AEnter(Random);
        EXPECT_TRUE(OnTheRim(ABox, Entry)) << Entry.X << "," << Entry.Y;
        ++Counts[FirstCellMet(ACells, ABox, Entry, Random)];
    }
    return Counts;
}

TEST(FarFieldTest, RefusesEmptyAndOverlargeBoxes)
{
    TRandom Random(1);
    const TBox Boxes[] = {
        {0, 0, -1, 0}, {0, 3, 0, 2}, {-TFarField::MaxCoordinate - 1, 0, 0, 0}, {0, 0, 0, TFarField::MaxCoordinate + 1}};
    for (const TBox& Box : Boxes) {
        EXPECT_THROW((void)Field().Return(Box, {5, 5}, Random), Exception);
        EXPECT_THROW((void)Field().Launch(Box, Random), Exception);
    }
}

// Starts beside the box, off its corners, far out and out of the line law's reach (2^60 and
// more: launched again), against the exact law from the start; the near ones' counts tell that
// law from the harmonic measure from infinity. The stop set of an L fills its box but for a
// corner, where walkers go on by unit steps; in the larger box they go on from its rim.
TEST(FarFieldTest, ReturnsMeetTheSetAsTheWalkFromTheStartDoes)
{
    const TCells L = StopSet({{0, 0}, {1, 0}, {0, 1}});
    struct TCase {
        std::int64_t Margin;
        TCell Start;
        bool Near;
    };
    const TCase Cases[] = {{0, {5, 1}, true}, {0, {-4, -6}, true}, {3, {9, -2}, true}, {0, {3000, -2500}, false},
        {0, {-(std::int64_t{1} << 20), 777}, false}, {0, {std::int64_t{1} << 61, 3}, false},
        {2, {-3, (std::int64_t{1} << 60) + 1}, false}};
    THittingLaws Laws(L);
    std::uint64_t Seed = 0x7e7;
    for (const TCase& Case : Cases) {
        const TBox Box = BoxOf(L, Case.Margin);
        const bool Reachable = std::max(std::abs(Case.Start.X), std::abs(Case.Start.Y)) < (std::int64_t{1} << 30);
        const TLaw Law = Reachable
            ? Laws.From({static_cast<std::int32_t>(Case.Start.X), static_cast<std::int32_t>(Case.Start.Y)})
            : Laws.FromInfinity();
        const auto Counts = Meetings(
            L, Box, 60000, ++Seed, [&](TRandom& ARandom) { return Field().Return(Box, Case.Start, ARandom); });
        EXPECT_LT(GStatistic(Counts, Law), GTestBound(Law)) << Case.Start.X << "," << Case.Start.Y;
        if (Case.Near) {
            EXPECT_GT(GStatistic(Counts, Laws.FromInfinity()), GTestBound(Law)) << Case.Start.X << "," << Case.Start.Y;
        }
    }
}

// Launches against the harmonic measure from infinity of the cells where walkers stop around a
// point, a bar and an L (eight neighbours and four), in their own box and in a larger one; the
// same counts must tell it from the law seen from 12 cells away, which a launch too near would
// give.
TEST(FarFieldTest, LaunchesMeetTheSetByTheHarmonicMeasureFromInfinity)
{
    struct TShape {
        const char* Name;
        TCells Cells;
        std::int64_t Margin;
    };
    const TShape Shapes[] = {
        {"point", StopSet({{0, 0}}), 0},
        {"point, four neighbours", StopSet({{0, 0}}, 4), 0},
        {"bar", StopSet({{-1, 0}, {0, 0}, {1, 0}}), 0},
        {"el", StopSet({{0, 0}, {1, 0}, {0, 1}}), 0},
        {"el, four neighbours", StopSet({{0, 0}, {1, 0}, {0, 1}}, 4), 0},
        {"el in a larger box", StopSet({{0, 0}, {1, 0}, {0, 1}}), 4},
    };
    std::uint64_t Seed = 0x1a0c;
    for (const TShape& Shape : Shapes) {
        const TBox Box = BoxOf(Shape.Cells, Shape.Margin);
        const TLaw Exact = HarmonicMeasureFromInfinity(Shape.Cells);
        const auto Counts = Meetings(
            Shape.Cells, Box, 100000, ++Seed, [&](TRandom& ARandom) { return Field().Launch(Box, ARandom); });
        EXPECT_LT(GStatistic(Counts, Exact), GTestBound(Exact)) << Shape.Name;
        const TLaw Near = HittingDistribution(Shape.Cells, {12, 5});
        EXPECT_GT(GStatistic(Counts, Near), GTestBound(Near)) << Shape.Name;
    }
}

} // namespace
