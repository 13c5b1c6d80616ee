// Writing a large file in blocks of a megabyte through the safe file writer (SafeFile.h).
#pragma once

#include "Exceptions.h"
#include "SafeFile.h"

#include <cerrno>
#include <cstddef>
#include <string_view>
#include <vector>

// Collects the file in blocks and hands each to the safe file; the first failed write sticks.
class TBlockWriter {
public:
    explicit TBlockWriter(TSafeFile& AFile) : FFile(AFile) { FBlock.reserve(BlockSize); }
    void Add(const void* AData, std::size_t ASize)
    {
        const auto* Bytes = static_cast<const char*>(AData);
        FBlock.insert(FBlock.end(), Bytes, Bytes + ASize);
        if (FBlock.size() >= BlockSize)
            Flush();
    }
    void Add(std::string_view AText) { Add(AText.data(), AText.size()); }
    // Writes what is left; raises EWriteError when any write failed.
    void Finish()
    {
        Flush();
        if (FFailed)
            throw WriteFailure(FError);
    }

private:
    static constexpr std::size_t BlockSize = std::size_t{1} << 20;
    void Flush()
    {
        if (!FFailed && !FFile.Write(FBlock.data(), FBlock.size())) {
            FFailed = true;
            FError = errno;
        }
        FBlock.clear();
    }

    TSafeFile& FFile;
    std::vector<char> FBlock;
    int FError = 0; // why the first failed write failed
    bool FFailed = false;
};
