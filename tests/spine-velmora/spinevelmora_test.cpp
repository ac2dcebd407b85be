/*
 * Tests the Spine runtime hooks installed by this host: _spUtil_readFile returning a whole file
 * with its length, and atlases whose pages take their size from the host texture. Before each test
 * the fixture initializes the texture system and installs the hooks, and afterwards it cleans
 * textures up. write stores raw bytes in binary mode under a test folder of the build directory
 * and returns the path.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "application.h"
#include "gtexture.h"
#include "spine.h"
#include "spinevelmora.h"
#include "texture.h"

namespace {

class SpineHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gtexture_init();
        spinevelmora_install();
        dir = std::filesystem::path(VELMORA_BINARY_DIR) / "test-spinevelmora";
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { gtexture_cleanup(); }

    std::string write(const char* name, const std::string& bytes)
    {
        const std::string path = (dir / name).string();
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    }

    std::filesystem::path dir;
};

} // namespace

TEST_F(SpineHost, ReadFileGivesTheWholeFileWithoutATerminator)
{
    // NUL and newline bytes inside the content check that the length, not a terminator, marks its
    // end.
    const std::string bytes("a\0b\nc", 5);
    int length = -1;
    char* text = _spUtil_readFile(write("five.bin", bytes).c_str(), &length);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(std::string(text, 5), bytes);
    spFree(text);

    // An empty file still gives a non-null buffer with length 0, while a missing file and a folder
    // both give null.
    text = _spUtil_readFile(write("empty.bin", "").c_str(), &length);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(length, 0);
    spFree(text);

    EXPECT_EQ(_spUtil_readFile((dir / "missing.bin").c_str(), &length), nullptr);
    EXPECT_EQ(_spUtil_readFile(dir.c_str(), &length), nullptr) << "a folder has no text";
}

TEST_F(SpineHost, PagesTakeThePaddedTextureSize)
{
    Application application;
    // 1000 x 500 pixels in a 1024 x 512 platform texture.
    auto* texture = new Texture(&application, 1000, 500, "page.png", 0, 0, 0, false, 0);
    ASSERT_EQ(texture->data->paddedWidth, 1024);
    const std::string text = "page.png\nsize: 1000,500\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n"
                             "r\n rotate: false\n xy: 512, 256\n size: 488, 244\n orig: 488, 244\n"
                             " offset: 0, 0\n index: -1\n";
    // The page takes the padded 1024 x 512 while imageWidth and imageHeight keep 1000 x 500; the
    // region at xy 512, 256 gives u = 512 / 1024 = 0.5 and v = 256 / 512 = 0.5, and u2 = (512 +
    // 488) / 1024 = 1000 / 1024.
    spAtlas* atlas = spAtlas_createFromFile(write("page.atlas", text).c_str(), nullptr, texture, &application);
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->pages->rendererObject, texture);
    EXPECT_EQ(atlas->pages->width, 1024);
    EXPECT_EQ(atlas->pages->height, 512);
    EXPECT_EQ(atlas->pages->imageWidth, 1000);
    EXPECT_EQ(atlas->pages->imageHeight, 500);
    EXPECT_FLOAT_EQ(atlas->regions->u, 0.5f);
    EXPECT_FLOAT_EQ(atlas->regions->v, 0.5f);
    EXPECT_FLOAT_EQ(atlas->regions->u2, 1000.0f / 1024);
    spAtlas_dispose(atlas);
    EXPECT_EQ(texture->refCount(), 1) << "pages do not hold their texture";
    texture->unref();
}
