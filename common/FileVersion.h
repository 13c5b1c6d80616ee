// The file version that a program file carries, read back from the file itself.
//
// A Frostmoss executable holds its version in an ELF note (owner "Frostmoss") written at build
// time from the project version: two 32-bit words, the most significant first, each word two
// 16-bit numbers with the higher one in the high half.
#pragma once

#include <cstdint>
#include <string>

struct TFileVersion {
    std::uint16_t Major = 0;
    std::uint16_t Minor = 0;
    std::uint16_t Release = 0;
    std::uint16_t Build = 0;
    friend bool operator==(const TFileVersion&, const TFileVersion&) = default;
};

// What a file without version information has.
inline constexpr TFileVersion ZeroFileVersion{};

// The owner name and type of the note that carries the version.
inline constexpr char FileVersionNoteOwner[] = "Frostmoss";
inline constexpr std::uint32_t FileVersionNoteType = 1;

// The version of the file at AFileName; ZeroFileVersion when the file cannot be read, is no ELF
// file, or carries no version note. Never raises.
TFileVersion GetFileVersion(const std::string& AFileName);

// "Major.Minor.Release.Build" in plain decimals, e.g. "2.10.300.4000".
std::string FileVersionToStr(const TFileVersion& AVersion);

// The version of the file at AFileName as text: "0.0.0.0" for a file without one.
std::string GetFileVersionStr(const std::string& AFileName);
