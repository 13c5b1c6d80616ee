// What the fuzzers that hand their input to a reader of files share: a folder of the process's
// own for those files, removed at exit, and reading a file back whole. Header-only: each fuzzer
// is a program of its own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include <unistd.h>

namespace FuzzFiles {

using TBytes = std::vector<std::uint8_t>;

// A folder of this process's own, so that parallel fuzzers do not share files; the files named
// in ANames (each "/name") and the folder are removed at exit. ATemplate ends in XXXXXX and
// lives as long as the process.
inline const std::string& Folder(char* ATemplate, std::initializer_list<const char*> ANames)
{
    static char* Template = ATemplate;
    static std::vector<std::string> Names(ANames.begin(), ANames.end());
    static const std::string Path = [] {
        if (!::mkdtemp(Template))
            std::abort();
        std::atexit([] {
            for (const std::string& Name : Names)
                std::remove((std::string(Template) + Name).c_str());
            ::rmdir(Template);
        });
        return std::string(Template);
    }();
    return Path;
}

// The file's bytes, none when it cannot be read.
inline TBytes ReadInput(const std::string& AName)
{
    TBytes Bytes;
    if (std::FILE* File = std::fopen(AName.c_str(), "rb")) {
        int C;
        while ((C = std::fgetc(File)) != EOF)
            Bytes.push_back(static_cast<std::uint8_t>(C));
        std::fclose(File);
    }
    return Bytes;
}

} // namespace FuzzFiles
