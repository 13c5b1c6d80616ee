// Helpers of the tool's tests: running a command line in-process, and a scratch folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TRunResult {
    int Status = -1;
    std::string Out;
    std::string Err;
};

// Runs the command line (without the program's name) through RunCli, without progress.
TRunResult RunTool(const std::vector<std::string>& AArgs);

// The raw JSON text of a member of a one-line object, such as "12" or "\"particles\"".
std::string JsonMember(const std::string& AJson, const std::string& AKey);

std::vector<std::uint8_t> ReadBytes(const std::string& AFileName);
void WriteBytes(const std::string& AFileName, const std::vector<std::uint8_t>& ABytes);

// A fresh folder under the system's temporary folder, removed with everything in it.
class TScratchFolder {
public:
    TScratchFolder();
    ~TScratchFolder();
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

    std::string operator/(const std::string& AName) const { return FPath + "/" + AName; }
    // The names in the folder, sorted; hidden files included.
    std::vector<std::string> Names() const;

private:
    std::string FPath;
};
