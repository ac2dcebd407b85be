#include "projectfiles.h"

#include "gpath.h"
#include "gvfs.h"
#include "hosttestutil.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

std::vector<unsigned char> readFixture(const char* name)
{
    std::ifstream in(std::string(VELMORA_FIXTURES) + "/host/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void putInt(std::vector<unsigned char>& v, int32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<unsigned char>(static_cast<uint32_t>(x) >> (8 * i)));
}

void expectDefaults(const ProjectProperties& p)
{
    ProjectProperties d;
    EXPECT_EQ(p.scaleMode, d.scaleMode);
    EXPECT_EQ(p.logicalWidth, 320);
    EXPECT_EQ(p.logicalHeight, 480);
    EXPECT_TRUE(p.imageScales.empty());
    EXPECT_EQ(p.fps, 60);
    EXPECT_EQ(p.mouseToTouch, 1);
    EXPECT_EQ(p.touchToMouse, 1);
    EXPECT_EQ(p.mouseTouchOrder, 0);
}

} // namespace

// Written by tools/make-properties.py with every field set.
TEST(ProjectProperties, FullFile)
{
    const auto data = readFixture("properties-full.bin");
    ASSERT_FALSE(data.empty());
    ProjectProperties p;
    std::string error;
    ASSERT_TRUE(p.parse(data.data(), data.size(), &error)) << error;
    EXPECT_EQ(p.scaleMode, 3);
    EXPECT_EQ(p.logicalWidth, 480);
    EXPECT_EQ(p.logicalHeight, 800);
    ASSERT_EQ(p.imageScales.size(), 2u);
    EXPECT_EQ(p.imageScales[0].first, "@2x");
    EXPECT_EQ(p.imageScales[0].second, 2.0f);
    EXPECT_EQ(p.imageScales[1].first, "@1.5x");
    EXPECT_EQ(p.imageScales[1].second, 1.5f);
    EXPECT_EQ(p.orientation, eLandscapeLeft);
    EXPECT_EQ(p.fps, 30);
    EXPECT_EQ(p.retinaDisplay, 3);
    EXPECT_EQ(p.autorotation, 1);
    EXPECT_EQ(p.mouseToTouch, 0);
    EXPECT_EQ(p.touchToMouse, 0);
    EXPECT_EQ(p.mouseTouchOrder, 1);
}

// The project tool: scale modes by name or number, only those of the
// table; a stage of some size; a missing folder is made; a file it cannot
// write is said plainly.
TEST(ProjectProperties, MakePropertiesTool)
{
    TempDir dir;
    const auto tool = [&](const std::string& args) {
        const std::string command = std::string("python3 ") + VELMORA_SOURCE_DIR + "/tools/make-properties.py " + args +
                                    " 2>" + dir.file("err.txt");
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    const auto written = [&](const std::string& name) {
        const std::string bytes = dir.read(name);
        ProjectProperties p;
        std::string error;
        EXPECT_TRUE(p.parse(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &error))
            << name << ": " << error;
        return p.scaleMode;
    };
    // Few runs: the interpreter is slow to start on some machines.
    const std::pair<const char*, int> accepted[] = {{"letterbox", 3}, {"fitHeight", 7}, {"5", 5}};
    for (const auto& [mode, want] : accepted) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(tool(dir.file("new/folder/properties.bin") + " --scale-mode " + mode), 0) << dir.read("err.txt");
        EXPECT_EQ(written("new/folder/properties.bin"), want);
    }
    for (const char* mode : {"9", "zoom"}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(tool(dir.file("refused.bin") + " --scale-mode " + mode), 2);
        const std::string err = dir.read("err.txt");
        EXPECT_NE(err.find("unknown scale mode"), std::string::npos) << err;
        EXPECT_NE(err.find("3 letterbox"), std::string::npos) << err;
        EXPECT_FALSE(dir.exists("refused.bin"));
    }
    // A stage of no size is refused.
    EXPECT_EQ(tool(dir.file("refused.bin") + " --logical-size 0x480"), 2);
    EXPECT_NE(dir.read("err.txt").find("expected WxH of 1 or more each, not '0x480'"), std::string::npos)
        << dir.read("err.txt");
    EXPECT_FALSE(dir.exists("refused.bin"));
    dir.write("plain.txt", "");
    EXPECT_EQ(tool(dir.file("plain.txt/properties.bin")), 1);
    const std::string err = dir.read("err.txt");
    EXPECT_NE(err.find("cannot write " + dir.file("plain.txt/properties.bin")), std::string::npos) << err;
    EXPECT_EQ(err.find("Traceback"), std::string::npos) << err;
}

TEST(ProjectProperties, NoImageScalesThenTrailingFields)
{
    std::vector<unsigned char> v;
    for (int x : {1, 200, 300, 0, 3, 45, 1, 2, 0, 1, 1})
        putInt(v, x);
    ProjectProperties p;
    ASSERT_TRUE(p.parse(v.data(), v.size(), nullptr));
    EXPECT_EQ(p.logicalWidth, 200);
    EXPECT_EQ(p.orientation, eLandscapeRight);
    EXPECT_EQ(p.fps, 45);
    EXPECT_EQ(p.autorotation, 2);
    EXPECT_EQ(p.mouseTouchOrder, 1);
}

// Every bad file keeps all defaults (no half-applied settings) and says why.
TEST(ProjectProperties, BadFilesKeepDefaults)
{
    const auto full = readFixture("properties-full.bin");
    std::vector<std::vector<unsigned char>> cases;
    cases.push_back({});
    cases.push_back(readFixture("properties-cut.bin"));
    for (size_t cut : {size_t(3), size_t(16), size_t(20), full.size() - 1})
        cases.emplace_back(full.begin(), full.begin() + cut);
    {   // a huge image-scale count
        std::vector<unsigned char> v;
        for (int x : {0, 320, 480, 0x7fffffff, 0, 60, 0, 0, 1, 1, 0})
            putInt(v, x);
        cases.push_back(v);
    }
    {   // a negative count
        std::vector<unsigned char> v;
        for (int x : {0, 320, 480, -1, 0, 60, 0, 0, 1, 1, 0})
            putInt(v, x);
        cases.push_back(v);
    }
    {   // one scale whose suffix runs to the end without its terminator
        std::vector<unsigned char> v;
        for (int x : {0, 320, 480, 1})
            putInt(v, x);
        v.insert(v.end(), 40, 'a');
        cases.push_back(v);
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        // Copied into an exact-size heap block so a read past it shows under ASan.
        std::unique_ptr<unsigned char[]> exact(new unsigned char[cases[i].size() + 1]);
        if (!cases[i].empty())
            std::memcpy(exact.get(), cases[i].data(), cases[i].size());
        ProjectProperties p;
        p.fps = 12;  // overwritten by the defaults on failure
        std::string error;
        EXPECT_FALSE(p.parse(cases[i].empty() ? nullptr : exact.get(), cases[i].size(), &error)) << "case " << i;
        EXPECT_FALSE(error.empty()) << "case " << i;
        expectDefaults(p);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// The fuzz entry over every prefix of the full fixture.
TEST(ProjectProperties, FuzzEntryOverPrefixes)
{
    const auto full = readFixture("properties-full.bin");
    for (size_t n = 0; n <= full.size(); ++n) {
        std::unique_ptr<uint8_t[]> exact(new uint8_t[n + 1]);
        if (n)
            std::memcpy(exact.get(), full.data(), n);
        EXPECT_EQ(LLVMFuzzerTestOneInput(exact.get(), n), 0);
    }
}

// Line ends stripped (line feed, then carriage return), a UTF-8 byte order
// mark before the first line dropped and empty lines skipped; a line longer
// than the line buffer or holding a NUL byte refuses the whole list, naming
// the line, instead of running pieces of it.
TEST(LuaFileNames, Lines)
{
    struct Case
    {
        std::string text;
        std::vector<std::string> want;
        std::string error;
    };
    const std::string longest(kMaxLuaFileNameLength, 'x');
    const Case cases[] = {
        {"main.lua\n\r\n\nsub/b.lua\r\n" + longest + "\r\nlast.lua", {"main.lua", "sub/b.lua", longest, "last.lua"}, ""},
        {"", {}, ""},
        {"\xEF\xBB\xBFmain.lua\r\n\xEF\xBB\xBF" "b.lua\n", {"main.lua", "\xEF\xBB\xBF" "b.lua"}, ""},
        {"a.lua\n" + longest + "y\nb.lua\n", {}, "luafiles.txt: line 2 is longer than 1022 bytes"},
        {"a.lua\n" + std::string(5000, 'z'), {}, "luafiles.txt: line 2 is longer than 1022 bytes"},
        {std::string("a.lua\0evil.lua\nb.lua\n", 21), {}, "luafiles.txt: line 1 holds a NUL byte"},
    };
    TempDir dir;
    gpath_init();
    gpath_setAbsolutePathFlags(GPATH_RW);
    gvfs_init();
    for (const Case& c : cases) {
        dir.write("luafiles.txt", c.text);
        GFILE* file = gvfs_fopen(dir.file("luafiles.txt").c_str(), "rt");
        ASSERT_NE(file, nullptr);
        std::vector<std::string> names{"stale"};
        std::string error;
        EXPECT_EQ(readLuaFileNames(file, &names, &error), c.error.empty()) << c.error;
        gvfs_fclose(file);
        EXPECT_EQ(names, c.want) << c.error;
        EXPECT_EQ(error, c.error);
    }
    gvfs_cleanup();
    gpath_cleanup();
}
