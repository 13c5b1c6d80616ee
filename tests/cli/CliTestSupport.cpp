/*
 * Runs the tool's commands inside the test process and gives tests the means to check what came of
 * them. A test makes a scratch folder, passes paths inside it to a run, then compares the status,
 * the captured text and the bytes of the files. The folder and all in it go when its object does.
 */
#include "CliTestSupport.h"

#include "Commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <cstdlib>

TRunResult RunTool(const std::vector<std::string>& AArgs)
{
    std::ostringstream Out;
    std::ostringstream Err;
    TRunResult Result;
    Result.Status = RunCli(AArgs, TConsole{Out, Err, false});
    Result.Out = Out.str();
    Result.Err = Err.str();
    return Result;
}

// Gives the value's raw text, quotes included, for the first place the key occurs at any depth, or
// an empty string without one. For key a, {"a":{"b":1},"c":2} gives {"b":1}: the inner brace
// brings the depth back to 0, and the next comma ends the value.
std::string JsonMember(const std::string& AJson, const std::string& AKey)
{
    const std::string Key = "\"" + AKey + "\":";
    const std::size_t At = AJson.find(Key);
    if (At == std::string::npos)
        return {};
    const std::size_t Begin = At + Key.size();
    std::size_t End = Begin;
    int Depth = 0;
    bool InString = false;
    for (; End < AJson.size(); ++End) {
        const char C = AJson[End];
        if (InString) {
            if (C == '\\')
                ++End;
            else if (C == '"')
                InString = false;
        } else if (C == '"') {
            InString = true;
        } else if (C == '{') {
            ++Depth;
        } else if (C == '}' || C == ',') {
            if (Depth == 0)
                break;
            if (C == '}')
                --Depth;
        }
    }
    return AJson.substr(Begin, End - Begin);
}

// A file that cannot be opened reads as empty, so comparing two missing files succeeds.
std::vector<std::uint8_t> ReadBytes(const std::string& AFileName)
{
    std::ifstream File(AFileName, std::ios::binary);
    return {std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& AFileName, const std::vector<std::uint8_t>& ABytes)
{
    std::ofstream File(AFileName, std::ios::binary);
    File.write(reinterpret_cast<const char*>(ABytes.data()), static_cast<std::streamsize>(ABytes.size()));
}

TScratchFolder::TScratchFolder()
{
    std::string Pattern = (std::filesystem::temp_directory_path() / "frostmoss-cli-test-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's in place.
    if (!::mkdtemp(Pattern.data()))
        throw std::runtime_error("cannot make a scratch folder");
    FPath = Pattern;
}

TScratchFolder::~TScratchFolder()
{
    std::error_code Ignored;
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(FPath, Ignored);
}

std::vector<std::string> TScratchFolder::Names() const
{
    std::vector<std::string> Names;
    for (const auto& Entry : std::filesystem::directory_iterator(FPath))
        Names.push_back(Entry.path().filename().string());
    // Directory order is unspecified; sorting lets tests compare with a fixed list.
    std::sort(Names.begin(), Names.end());
    return Names;
}
