#include <gtest/gtest.h>

#include <string>

#include "lazylibrary.h"

TEST(LazyLibrary, OpensOnFirstUseAndNamesWhatIsMissing)
{
    LazyLibrary zlib("libz.so.1");
    std::string error;
    EXPECT_NE(zlib.symbol("zlibVersion", &error), nullptr) << error;
    EXPECT_EQ(zlib.symbol("noSuchFunction", &error), nullptr);
    EXPECT_EQ(error, "libz.so.1 has no noSuchFunction: another version of the library is installed");

    LazyLibrary missing("libvelmora-missing.so.7");
    error.clear();
    EXPECT_FALSE(missing.open(&error));
    EXPECT_EQ(error.rfind("libvelmora-missing.so.7 cannot be loaded (", 0), 0u) << error;
    EXPECT_NE(error.find("install it"), std::string::npos) << error;
    std::string again;
    EXPECT_EQ(missing.symbol("anything", &again), nullptr);
    EXPECT_EQ(again, error) << "tried once, the same answer after";
}
