// The measures and summaries that the front ends print or return as JSON: one object on one line.
#pragma once

#include "Measures.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

// One JSON object on one line, its members in the order added.
class TJsonObject {
public:
    TJsonObject& AddString(const char* AKey, const std::string& AValue)
    {
        std::string Escaped = "\"";
        for (const char C : AValue) {
            if (C == '"' || C == '\\') {
                Escaped += '\\';
                Escaped += C;
            } else if (static_cast<unsigned char>(C) < 0x20) {
                char Code[8];
                std::snprintf(Code, sizeof Code, "\\u%04x", static_cast<unsigned>(C));
                Escaped += Code;
            } else {
                Escaped += C;
            }
        }
        return AddRaw(AKey, Escaped + "\"");
    }
    TJsonObject& AddInteger(const char* AKey, std::int64_t AValue) { return AddRaw(AKey, std::to_string(AValue)); }
    TJsonObject& AddUnsigned(const char* AKey, std::uint64_t AValue) { return AddRaw(AKey, std::to_string(AValue)); }
    TJsonObject& AddBool(const char* AKey, bool AValue) { return AddRaw(AKey, AValue ? "true" : "false"); }
    // The shortest text that reads back as the same double.
    TJsonObject& AddNumber(const char* AKey, double AValue)
    {
        char Text[32];
        const auto Result = std::to_chars(Text, Text + sizeof Text, AValue);
        return AddRaw(AKey, std::isfinite(AValue) ? std::string(Text, Result.ptr) : "null");
    }
    TJsonObject& AddObject(const char* AKey, const TJsonObject& AValue) { return AddRaw(AKey, AValue.Text()); }
    std::string Text() const { return "{" + FMembers + "}"; }

private:
    TJsonObject& AddRaw(const char* AKey, const std::string& AValue)
    {
        if (!FMembers.empty())
            FMembers += ",";
        FMembers += "\"" + std::string(AKey) + "\":" + AValue;
        return *this;
    }

    std::string FMembers;
};

// A fit as a JSON object: value, stderr, r_min, r_max (null where it could not be measured).
TJsonObject FitJson(const TDimensionFit& AFit);

// The measures as `stats --json` prints them and Python's stats returns them, one JSON object
// without the line's end; AGrowth, when given, is the fit of a particle log's growth curve.
std::string StatisticsJson(const TStatistics& AStatistics, const TDimensionFit* AGrowth);
// The same for an off-lattice cluster, as `stats --json` prints it for a particle log.
std::string StatisticsJson(const TOffLatticeStatistics& AStatistics);
// The same for a cluster of spheres, with its dimensions (3) and radius of gyration.
std::string StatisticsJson(const TSphereStatistics& AStatistics);
