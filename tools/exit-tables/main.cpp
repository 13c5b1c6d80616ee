// frostmoss-exit-tables COLUMNS BIG: writes the alias columns of every level of the exit tables,
// as the initialiser of ExitTables::Columns, and the bins and series of the very large jumps, as
// the definitions of BigExits::Bins and BigExits::Series. Run by the build; the same bits on
// every machine.
#include "laws/BigExitLaw.h"
#include "laws/ExitLaw.h"
#include "laws/ExitTables.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <string>

namespace {

// Writes ATarget through AWrite, beside the target first and then renamed, so a failed run
// leaves no half table behind.
bool WriteFile(const std::string& ATarget, const std::function<void(std::ostream&)>& AWrite)
{
    const std::string Partial = ATarget + ".partial";
    std::ofstream Out(Partial, std::ios::binary | std::ios::trunc);
    AWrite(Out);
    Out.close();
    if (!Out || std::rename(Partial.c_str(), ATarget.c_str()) != 0) {
        std::fprintf(stderr, "frostmoss-exit-tables: cannot write %s\n", ATarget.c_str());
        return false;
    }
    return true;
}

void WriteColumns(std::ostream& AOut)
{
    AOut << "// Written by frostmoss-exit-tables: the alias columns of half-sides 2^0 .. 2^" << ExitTables::MaxLevel
         << ", level after level.\n";
    char Word[32];
    for (int Level = 0; Level <= ExitTables::MaxLevel; ++Level) {
        const auto Law = ExitLaw::SideLaw(std::int32_t{1} << Level);
        const auto Columns = ExitLaw::AliasColumns(Level, ExitLaw::Weights(Law));
        AOut << "// level " << Level << "\n";
        for (std::size_t C = 0; C < Columns.size(); ++C) {
            std::snprintf(Word, sizeof Word, "0x%016llxull,", static_cast<unsigned long long>(Columns[C]));
            AOut << Word << (C % 4 == 3 || C + 1 == Columns.size() ? '\n' : ' ');
        }
    }
}

// A double as a hexadecimal literal: every bit kept.
std::string Exact(double AValue)
{
    char Text[40];
    std::snprintf(Text, sizeof Text, "%a", AValue);
    return Text;
}

void WriteBigLevels(std::ostream& AOut)
{
    AOut << "// Written by frostmoss-exit-tables: the bins and series of half-sides 2^" << BigExits::MinLevel
         << " .. 2^" << BigExits::MaxLevel << ".\n";
    std::vector<BigExits::TBuiltLevel> Levels;
    for (int Level = BigExits::MinLevel; Level <= BigExits::MaxLevel; ++Level)
        Levels.push_back(ExitLaw::BuildBigLevel(Level));
    char Word[32];
    AOut << "alignas(64) const TBin Bins[LevelCount][std::size_t{1} << BinBits] = {\n";
    for (const auto& Level : Levels) {
        AOut << "// level " << Level.Level << "\n{\n";
        for (const BigExits::TBin& Bin : Level.Bins) {
            std::snprintf(Word, sizeof Word, "0x%016llxull", static_cast<unsigned long long>(Bin.Column));
            AOut << "{" << Word << ", " << Exact(Bin.Scale) << "},\n";
        }
        AOut << "},\n";
    }
    AOut << "};\n\nconst TSeries Series[LevelCount] = {\n";
    for (const auto& Level : Levels) {
        AOut << "// level " << Level.Level << "\n{" << Exact(Level.Series.AngleStep) << ", " << Level.Series.Count
             << ", {\n";
        for (int I = 0; I < Level.Series.Count; ++I)
            AOut << "{" << Exact(Level.Series.Factors[I].Hi) << ", " << Exact(Level.Series.Factors[I].Lo) << "},\n";
        AOut << "}},\n";
    }
    AOut << "};\n";
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: frostmoss-exit-tables COLUMNS BIG\n");
        return 2;
    }
    try {
        return WriteFile(argv[1], WriteColumns) && WriteFile(argv[2], WriteBigLevels) ? 0 : 1;
    } catch (const std::exception& E) {
        std::fprintf(stderr, "frostmoss-exit-tables: %s\n", E.what());
        return 1;
    }
}
