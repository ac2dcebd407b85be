#pragma once

#include "gpath.h"
#include "gvfs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace gvfstest {

// Keys the fixtures in tests/fixtures/gvfs/scrambled were made with.
extern const unsigned char kCodeKey[16];
extern const unsigned char kAssetKey[16];

std::string readAll(const std::filesystem::path& path);
void writeAll(const std::filesystem::path& path, const std::string& data);

// Reads the whole stream through gvfs_fread in pieces of the given size.
std::string readStream(GFILE* f, size_t piece);

// A fresh folder per test with "assets", "documents" and "temp" below it,
// the drives set up as the host does, and the engine's hooks installed.
class EngineFiles : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path root;
    std::filesystem::path assets;
    std::filesystem::path documents;
    std::filesystem::path temp;
};

// Hooks straight onto the system calls, counting each call.
struct HookCounts
{
    int open = 0, close = 0, read = 0, write = 0, lseek = 0;
    std::vector<size_t> writeSizes;
};
extern HookCounts g_counts;
void installCountingHooks();

} // namespace gvfstest
