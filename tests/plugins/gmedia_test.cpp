#include <png.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "glsurface.h"
#include "gvfs.h"
#include "gmedia.h"
#include "hostservices.h"
#include "plugintestutil.h"

namespace {

// An 8-bit PNG of one colour type (grey, grey + alpha, ...) from raw rows.
void writePng(const std::string& path, int width, int height, int colorType, int channels,
              const std::vector<unsigned char>& pixels)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<unsigned char*>(&pixels[static_cast<size_t>(y) * width * channels]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// A fake host's frames: a screenshot asks for the frame being recorded, and
// gets fakeFrame for it once that is recorded (or Lost, when it is marked
// so).
GLImage fakeFrame;
uint64_t fakeRecorded = 0;
bool fakeLost = false;
int fakeTaken = 0;

uint64_t fakeRequest()
{
    return fakeRecorded + 1;
}

host_Capture fakeTake(uint64_t frame, GLImage* image)
{
    if (frame > fakeRecorded)
        return host_Capture::NotYet;
    if (fakeLost)
        return host_Capture::Lost;
    ++fakeTaken;
    *image = fakeFrame;
    return host_Capture::Taken;
}

class MediaTest : public PluginTest
{
protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        gvfs_init();
        host_setPicturesDirectory(pictures_.path());
        ASSERT_EQ(run("m = require 'media'"), "");
    }

    void TearDown() override
    {
        host_setCaptureHandlers(nullptr, nullptr);
        host_setPicturesDirectory("");
        PluginTest::TearDown();
        gvfs_cleanup();
    }

    std::string frame() { return frameAt(clock_ += 0.016); }

    TempDir pictures_;
};

TEST_F(MediaTest, ResourceRuleTable)
{
    resource_.write("a.PNG", "x");
    struct Case { const char* path; const char* want; };
    const Case cases[] = {
        {"|R|a.PNG", "|D|a.PNG"},   {"a.PNG", "|D|a.PNG"},       {"|R|dir/b.jpeg", "|D|b.jpeg"},
        {"|R|c.Jpg", "|D|c.Jpg"},   {"|R|s.wav", "|D|s.wav"},    {"|R|x\\y.lua", "|D|y.lua"},
        {"|D|a.png", "|D|a.png"},   {"|T|a.png", "|T|a.png"},    {"|R|a.gif", "|R|a.gif"},
        {"|R|a.png.txt", "|R|a.png.txt"}, {"/abs/a.png", "/abs/a.png"},
    };
    for (const auto& c : cases) {
        std::string working, error;
        gmedia_copyResourceToDocuments(c.path, &working, &error);
        EXPECT_EQ(working, c.want) << c.path;
    }
    EXPECT_EQ(documents_.read("a.PNG"), "x");
}

TEST_F(MediaTest, PostPictureCopiesOnceAndAddsToThePictureFolder)
{
    resource_.write("img.png", "picture");
    EXPECT_EQ(run("m:postPicture('|R|img.png')"), "");
    EXPECT_EQ(documents_.read("img.png"), "picture");
    EXPECT_EQ(pictures_.read("img.png"), "picture");
    // An existing documents copy is reused; the folder keeps both posts.
    documents_.write("img.png", "edited");
    EXPECT_EQ(run("m:postPicture('|R|img.png')"), "");
    EXPECT_EQ(documents_.read("img.png"), "edited");
    EXPECT_EQ(pictures_.read("img-2.png"), "edited");
    // A missing file does nothing.
    EXPECT_EQ(run("m:postPicture('|R|missing.png') m:postPicture('|D|none.jpg')"), "");
    EXPECT_FALSE(documents_.exists("missing.png"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(pictures_.path()), {}), 2);
}

TEST_F(MediaTest, FullDriveLeavesNoPartialFileAndFailsTheCall)
{
    resource_.write("big.png", std::string(256 * 1024, 'p'));
    // A file-size limit plays the full drive: writes fail with EFBIG.
    rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    const std::string error = run("Media.new('|R|big.png')");
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(documents_.path()), {}), 0);
}

TEST_F(MediaTest, DeleteFileRefusesProjectFiles)
{
    resource_.write("keep.png", "x");
    documents_.write("gone.png", "x");
    EXPECT_EQ(run("m:deleteFile('|R|keep.png') m:deleteFile('keep.png') m:deleteFile('" + resource_.file("keep.png") +
                  "') m:deleteFile('|D|gone.png') m:deleteFile('|D|never.png')"),
              "");
    EXPECT_TRUE(resource_.exists("keep.png"));
    EXPECT_FALSE(documents_.exists("gone.png"));
}

TEST_F(MediaTest, ScreenshotArrivesOnALaterFrameOpaqueAndUnique)
{
    host_setCaptureHandlers(fakeRequest, fakeTake);
    fakeRecorded = 0;
    fakeLost = false;
    fakeTaken = 0;
    fakeFrame.width = 2;
    fakeFrame.height = 1;
    fakeFrame.rgba = {10, 20, 30, 0, 40, 50, 60, 128};
    ASSERT_EQ(run(R"(
        m:addEventListener(Event.MEDIA_RECEIVE, function(e)
            local image = Media.new(e.path)
            print(e.path:sub(-12), image:getWidth(), image:getHeight(), image:getPixel(1, 1))
            print(image:getPixel(2, 1))
        end)
        m:addEventListener(Event.MEDIA_CANCEL, function() print('cancel') end)
        m:takeScreenshot() m:takeScreenshot()
    )"), "");
    // Nothing until the frame asked for has been recorded; then it is
    // taken once for both, and raised in the next frame.
    out_.clear();
    EXPECT_EQ(frame(), "");
    EXPECT_EQ(out_, "");
    fakeRecorded = 1;
    EXPECT_EQ(frame(), "");
    EXPECT_EQ(out_, "");
    EXPECT_EQ(frame(), "");
    EXPECT_EQ(out_, "_velmora.png\t2\t1\t10\t20\t30\t1\n40\t50\t60\t1\n_velmora.png\t2\t1\t10\t20\t30\t1\n40\t50\t60\t1\n");
    EXPECT_EQ(fakeTaken, 1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(documents_.path()), {}), 2);

    // A picture that cannot be written (a full drive, played by a file-size
    // limit), a frame that is not drawn, and no view to capture: cancelled,
    // and no file is left.
    out_.clear();
    EXPECT_EQ(run("m:takeScreenshot()"), "");
    fakeRecorded = 2;
    rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 16; // less than a PNG's header
    testing::internal::CaptureStderr(); // the failure's line, cut short by the limit
    setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_EQ(frame(), "");
    setrlimit(RLIMIT_FSIZE, &old);
    testing::internal::GetCapturedStderr();
    std::signal(SIGXFSZ, oldHandler);
    fakeLost = true;
    EXPECT_EQ(run("m:takeScreenshot()"), "");
    fakeRecorded = 3;
    EXPECT_EQ(frame(), "");
    EXPECT_EQ(frame(), "");
    host_setCaptureHandlers(nullptr, nullptr);
    EXPECT_EQ(run("m:takeScreenshot()"), "");
    EXPECT_EQ(frame(), "");
    EXPECT_EQ(out_, "cancel\ncancel\ncancel\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(documents_.path()), {}), 2);
}

TEST_F(MediaTest, EachEventHasItsType)
{
    host_setCaptureHandlers(fakeRequest, fakeTake);
    fakeRecorded = 1;
    fakeLost = false;
    fakeFrame = GLImage{};
    fakeFrame.width = fakeFrame.height = 1;
    fakeFrame.rgba = {1, 2, 3, 4};
    ASSERT_EQ(run(R"(
        local function heard(e) print(e.type, e:getType()) end
        for _, name in ipairs{Event.MEDIA_RECEIVE, Event.MEDIA_CANCEL, Event.VIDEO_COMPLETE} do
            m:addEventListener(name, heard)
        end
        m:takeScreenshot()
    )"), "");
    fakeRecorded = 2;
    EXPECT_EQ(frame(), "");
    host_setCaptureHandlers(nullptr, nullptr);
    EXPECT_NE(logOf("m:takeScreenshot() m:playVideo('|D|missing.mp4')").find("media: cannot play"), std::string::npos);
    EXPECT_EQ(frame(), "");
    EXPECT_EQ(out_, "mediaReceive\tmediaReceive\nmediaCancele\tmediaCancele\nvideoComplete\tvideoComplete\n");
}

TEST_F(MediaTest, ManagerGoneDropsItsQueuedEvents)
{
    EXPECT_EQ(run("m:addEventListener(Event.MEDIA_CANCEL, function() print('cancel') end) "
                  "m:takeScreenshot() m = nil mediamanager = nil package.loaded.media = nil"),
              "");
    collect();
    out_.clear();
    EXPECT_EQ(frame(), "");
    EXPECT_EQ(out_, "");
    // Another manager still gets its own.
    EXPECT_EQ(output("m2 = require 'media' m2:addEventListener(Event.MEDIA_CANCEL, function() print('cancel 2') end) "
                     "m2:takeScreenshot()"),
              "");
    EXPECT_EQ(frame(), "");
    EXPECT_EQ(out_, "cancel 2\n");
}

TEST_F(MediaTest, FilesLoadGreyAndJpegOpaque)
{
    // grey 100, grey 200 with alpha 50
    writePng(documents_.file("grey.png"), 1, 1, PNG_COLOR_TYPE_GRAY, 1, {100});
    writePng(documents_.file("greya.png"), 1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 2, {200, 51});
    EXPECT_EQ(output(R"(
        print(Media.new('|D|grey.png'):getPixel(1, 1))
        print(Media.new('|D|greya.png'):getPixel(1, 1))
        local image = Media.new(4, 4)
        image:drawFill(0, 0, 4, 4, 0x204080, 0.2)
        image:copy('|D|out.jpg')
        local r, g, b, a = Media.new('|D|out.jpg'):getPixel(2, 2)
        print(math.abs(r - 0x20) < 4, math.abs(g - 0x40) < 4, math.abs(b - 0x80) < 4, a)
        image:copy('|D|out.png')
        print(Media.new('|D|out.png'):getPixel(2, 2))
        image:save()
        print(image:getPath():sub(-12), Media.new(image:getPath()):getPixel(1, 1))
    )"),
              "100\t100\t100\t1\n200\t200\t200\t0.20000000298023\ntrue\ttrue\ttrue\t1\n32\t64\t128\t0.20000000298023\n"
              "_velmora.png\t32\t64\t128\t0.20000000298023\n");
}

TEST_F(MediaTest, BadFilesAndPathsAreLuaErrors)
{
    documents_.write("bad.png", "\x89PNG\r\n\x1a\nnot really");
    documents_.write("text.gif", "GIF89a");
    struct Case { const char* code; const char* want; };
    const Case cases[] = {
        {"Media.new('missing.png')", "File does not exist"},
        {"Media.new('|D|bad.png')", "cannot load"},
        {"Media.new('|D|text.gif')", "not a PNG or JPEG image"},
        {"Media.new(-5, 5)", "image size out of range"},
        {"Media.new(8193, 1)", "image size out of range"},
        {"Media.new(4097, 4097)", "image size out of range"},
        {"Media.new(10, 10):copy('|D|a.gif')", "only png, jpg and jpeg"},
        {"Media.new(10, 10):copy('|D|noextension')", "only png, jpg and jpeg"},
        {"Media.new(10, 10):resize(0, 5)", "image size out of range"},
        {"Media.new(10, 10):resizeWidth(-50)", "image size out of range"},
        {"Media.new(10, 10):crop(0, 0, -3, 4)", "image size out of range"},
        {"Media.new(8000, 10):setRotation(90)", ""},
        {"Media.new(8000, 2000):setRotation(45)", "image size out of range"},
        {"Media.new(10, 10):drawImage(0, 0, '|D|bad.png')", "cannot load"},
        {"Media.new(10, 10):drawImage(0, 0, '|D|missing.png')", ""},
        {"Media.new(10, 10):drawText(0, 0, '100%s %n %d')", ""},
    };
    for (const auto& c : cases) {
        const std::string error = run(c.code);
        if (*c.want)
            EXPECT_NE(error.find(c.want), std::string::npos) << c.code << ": " << error;
        else
            EXPECT_EQ(error, "") << c.code;
    }
    EXPECT_FALSE(documents_.exists("a.gif"));
}

TEST_F(MediaTest, CompositingIsOver)
{
    EXPECT_EQ(output(R"(
        local white = Media.new(2, 2) white:drawFill(0, 0, 2, 2, 0xFFFFFF)
        local half = Media.new(2, 2) half:drawFill(0, 0, 2, 2, 0xFFFFFF, 0.5)
        white:drawImage(0, 0, half)
        print(white:getPixel(1, 1))
        local clear = Media.new(2, 2)
        local red = Media.new(1, 1) red:setPixel(1, 1, 255, 0, 0)
        clear:drawImage(1, 1, red, 0.5)
        print(clear:getPixel(2, 2))
        print(clear:getPixel(1, 1))
        local text = Media.new(40, 20) text:drawText(0, 0, '%s%n', 0xFFFFFF)
        local lit = 0
        for x = 1, 40 do for y = 1, 20 do local _, _, _, a = text:getPixel(x, y) if a > 0 then lit = lit + 1 end end end
        print(lit > 0)
    )"),
              "255\t255\t255\t1\n255\t0\t0\t0.50196081399918\n0\t0\t0\t0\ntrue\n");
}

TEST_F(MediaTest, GeometryCases)
{
    EXPECT_EQ(output(R"(
        local function size(i) return i:getWidth() .. 'x' .. i:getHeight() end
        local i = Media.new(400, 200) i:resize(200, 200, true, true) print(size(i))
        i = Media.new(400, 200) i:resize(200, 200, false, true) print(size(i))
        i = Media.new(400, 200) i:resize(200, 200) print(size(i))
        i = Media.new(100, 30) i:resizeWidth(50) print(size(i))
        i = Media.new(100, 30) i:resizeHeight(15) print(size(i))
        i = Media.new(10, 10) i:crop(0, 0, 10, 5) print(size(i))
        i = Media.new(3, 2) i:setPixel(1, 1, 255, 0, 0)
        i:setRotation(90) i:setRotation(90) print(i:getRotation(), size(i), i:getPixel(3, 2))
        i:flipHorizontal() print(i:getPixel(1, 2))
        i:flipVertical() print(i:getPixel(1, 1))
        i = Media.new(5, 5) i:drawFill(0, 0, 5, 5, 0x00FF00) i:trim() print(size(i))
        i:drawFill(0, 0, 2, 2, 0xFF) i:setPixel(1, 1, 1, 2, 3) print(size(i), i:getPixel(1, 1))
        i = Media.new(6, 6) i:setPixel(3, 3, 255, 255, 255) i:trim() print(size(i))
        i = Media.new(6, 6) i:drawFill(0, 0, 6, 6, 0x112233) i:setPixel(3, 3, 1, 1, 1) i:trim(0x112233) print(size(i))
        i = Media.new(5, 5) i:drawLine(0, 0, 4, 4, 0xFF0000) print(i:getPixel(5, 5)) print(i:getPixel(2, 1))
        i = Media.new(5, 5) i:drawLine(0, 2, 4, 2, 0xFFFFFF) i:floodFill(0, 0, 0x0000FF)
        print(i:getPixel(1, 1)) print(i:getPixel(1, 5))
    )"),
              "200x200\n200x100\n200x200\n50x15\n50x15\n10x5\n"
              "180\t3x2\t255\t0\t0\t1\n255\t0\t0\t1\n255\t0\t0\t1\n"
              "0x0\n0x0\t0\t0\t0\t0\n1x1\n1x1\n"
              "255\t0\t0\t1\n0\t0\t0\t0\n0\t0\t255\t1\n0\t0\t0\t0\n");
}

// The project folder is read-only for Media's writers too.
TEST_F(MediaTest, WritesIntoTheProjectAreRefused)
{
    ASSERT_EQ(run("Media.new(4, 4):copy('|D|shipped.png')"), "") << "set-up";
    std::filesystem::copy_file(documents_.file("shipped.png"), resource_.file("shipped.png"));
    const std::string project = resource_.path();
    for (const std::string& code : {std::string("Media.new(4, 4):copy('|R|made.png')"),
                                    "Media.new(4, 4):copy('" + project + "/made.png')",
                                    "Media.new(4, 4):copy('" + project + "/../" +
                                        std::filesystem::path(project).filename().string() + "/made.jpg')",
                                    "Media.new('" + project + "/shipped.png'):save()"}) {
        EXPECT_NE(run(code).find("Permission denied"), std::string::npos) << code;
    }
    EXPECT_FALSE(resource_.exists("made.png"));
    EXPECT_FALSE(resource_.exists("made.jpg"));
    EXPECT_EQ(run("Media.new(4, 4):copy('|D|made.png')"), "");
    EXPECT_TRUE(documents_.exists("made.png"));
}

// Coordinates at the int range's ends are clipped before the image library
// does its arithmetic on them.
TEST_F(MediaTest, CoordinatesAtTheIntRangeEnds)
{
    EXPECT_EQ(output(R"(
        local big, small = 2^31, -2^31
        local i = Media.new(5, 5) i:crop(big, big, 10, 10) print(i:getWidth(), i:getHeight(), i:getPixel(10, 10))
        i = Media.new(5, 5) i:crop(small, small, 3, 3) print(i:getWidth(), i:getHeight())
        i = Media.new(5, 5) i:drawLine(big, big, small, small, 0xFF0000) print(i:getPixel(3, 3))
        i:drawLine(small, 1, big, 1, 0x00FF00) print(i:getPixel(5, 2))
        i:drawLine(big, small, big, big, 0x0000FF) i:drawLine(small, small, small, small, 0x0000FF)
        i = Media.new(5, 5) i:drawFill(small, small, big, big, 0xFFFFFF) print(i:getPixel(5, 5))
        i:drawFill(-10, -10, big, big, 0x0000FF) print(i:getPixel(5, 5))
        i:drawFill(big, big, big, big, 0xFF0000) print(i:getPixel(5, 5))
        for _, x in ipairs({big, small, 2^53}) do
            i:drawText(x, x, 'text') i:drawText(x, 0, 'text') i:drawText(0, x, 'text')
            i:drawImage(x, x, Media.new(2, 2)) i:floodFill(x, x, 0xFF)
        end
        print(i:getPixel(5, 5))
    )"),
              "10\t10\t0\t0\t0\t0\n3\t3\n255\t0\t0\t1\n0\t255\t0\t1\n"
              "0\t0\t0\t0\n0\t0\t255\t1\n0\t0\t255\t1\n0\t0\t255\t1\n");
}

} // namespace

#include "uitableview.h"
#include "uitestdriver.h"

namespace {

class MediaPickerTest : public MediaTest
{
protected:
    void SetUp() override
    {
        MediaTest::SetUp();
        ASSERT_EQ(run(R"(
            local jpeg = Media.new(3, 2) jpeg:drawFill(0, 0, 3, 2, 0x2040C0) jpeg:copy(')" + pictures_.file("a.jpg") + R"(')
            m:addEventListener(Event.MEDIA_RECEIVE, function(e)
                local r, g, b, a = Media.new(e.path):getPixel(1, 1)
                print('received', e.path:sub(-12), math.abs(r - 0x20) < 4, math.abs(g - 0x40) < 4, math.abs(b - 0xC0) < 4, a)
            end)
            m:addEventListener(Event.MEDIA_CANCEL, function() print('cancelled') end)
        )"), "");
        pictures_.write("b.png", "\x89PNG\r\n\x1a\ndamaged");
        pictures_.write("notes.txt", "not a picture");
    }

    // Picks a row (-1: Cancel) of the shown picker, lets it go, and plays
    // the frame that delivers the answer.
    std::string pick(int row)
    {
        EXPECT_EQ(run("m:getPicture()"), "");
        auto* table = driver_.find<kitui::TableView>("pictures");
        if (!table)
            return "no picker";
        EXPECT_EQ(table->numberOfRows(), 2);
        if (row < 0)
            EXPECT_TRUE(driver_.tap("cancel"));
        else
            table->selectRow(row);
        driver_.advance(1);
        out_.clear();
        EXPECT_EQ(frame(), "");
        EXPECT_EQ(driver_.find("pictures"), nullptr);
        return out_;
    }

    kitui::TestDriver driver_;
};

TEST_F(MediaPickerTest, ChoiceCancelAndDamagedFile)
{
    EXPECT_EQ(pick(0), "received\t_velmora.png\ttrue\ttrue\ttrue\t1\n");
    EXPECT_EQ(pick(-1), "cancelled\n");
    EXPECT_EQ(pick(1), "cancelled\n");
}

TEST_F(MediaPickerTest, ManagerGoneTakesThePickerAway)
{
    EXPECT_EQ(run("m:getPicture()"), "");
    ASSERT_NE(driver_.find("pictures"), nullptr);
    EXPECT_EQ(run("m = nil mediamanager = nil package.loaded.media = nil"), "");
    collect();
    driver_.advance(1);
    EXPECT_EQ(driver_.find("pictures"), nullptr);
    out_.clear();
    EXPECT_EQ(frame(), "");
    EXPECT_EQ(out_, "");
}

} // namespace

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <thread>

#include "audiooutput.h"
#include "ffmpegapi.h"
#include "gclock.h"
#include "gmediaplayback.h"
#include "gsound.h"
#include "gworkers.h"
#include "uicontrols.h"
#include "videoclip.h"

namespace {

class MediaVideoTest : public MediaTest
{
protected:
    void SetUp() override
    {
        MediaTest::SetUp();
        ASSERT_TRUE(writeClip(documents_.file("clip.avi"), {}));
        documents_.write("broken.mp4", "not a video at all");
        ASSERT_EQ(run("m:addEventListener(Event.VIDEO_COMPLETE, function() print('complete') end)"), "");
    }

    // Lets the layer's clock run, then plays a frame; what it printed.
    std::string after(double seconds)
    {
        driver_.advance(seconds);
        out_.clear();
        EXPECT_EQ(frame(), "");
        EXPECT_EQ(frame(), "");
        return out_;
    }

    bool shown() { return driver_.find("video") != nullptr; }

    // Runs the clock from `at` seconds into the clip in steps of half a frame
    // until "videoComplete"; the time it came at (-1: not by `until`). With
    // check, called at each step before.
    double endsAt(double at, const std::function<void(double)>& check = nullptr, double until = 10)
    {
        for (; at < until; at += 0.02) {
            const std::string said = after(0.02);
            if (!said.empty()) {
                EXPECT_EQ(said, "complete\n");
                return at + 0.02;
            }
            if (check)
                check(at + 0.02);
        }
        return -1;
    }

    kitui::TestDriver driver_;
};

TEST_F(MediaVideoTest, EndsWithTheItem)
{
    EXPECT_EQ(run("m:playVideo('|D|clip.avi')"), "");
    EXPECT_TRUE(shown());
    EXPECT_EQ(after(0.5), "");
    EXPECT_TRUE(shown());
    EXPECT_EQ(after(0.6), "complete\n");
    EXPECT_FALSE(shown());
    EXPECT_EQ(after(2), "");
}

TEST_F(MediaVideoTest, AVideoReplacedByAnotherEndsOnce)
{
    EXPECT_EQ(run("m:playVideo('|D|clip.avi')"), "");
    EXPECT_EQ(after(0.5), "");
    EXPECT_EQ(run("m:playVideo('|D|clip.avi')"), "");
    EXPECT_TRUE(shown());
    EXPECT_EQ(after(0), "complete\n");
    EXPECT_EQ(after(0.5), "");
    EXPECT_TRUE(shown());
    EXPECT_EQ(after(0.6), "complete\n");
    EXPECT_FALSE(shown());
    EXPECT_EQ(after(2), "");
}

TEST_F(MediaVideoTest, TouchEndsItUnlessForced)
{
    EXPECT_EQ(run("m:playVideo('|D|clip.avi', true)"), "");
    EXPECT_TRUE(driver_.tapAt({160, 240}));
    EXPECT_EQ(after(0.1), "");
    EXPECT_TRUE(shown());
    EXPECT_EQ(after(1), "complete\n");

    EXPECT_EQ(run("m:playVideo('|D|clip.avi')"), "");
    EXPECT_TRUE(driver_.tapAt({160, 240}));
    EXPECT_FALSE(shown());
    EXPECT_EQ(after(0.1), "complete\n");
    EXPECT_EQ(after(1), "");
}

TEST_F(MediaVideoTest, UnplayableFilesEndAtOnceWithTheReason)
{
    TempDir folder;
    ASSERT_TRUE(writeClip(folder.file("whole.mp4"), {.container = "mp4"}));
    std::ifstream in(folder.file("whole.mp4"), std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    documents_.write("cut.mp4", whole.substr(0, whole.size() / 2));
    documents_.write("empty.mp4", "");
    ASSERT_TRUE(writeClip(documents_.file("sound.mp4"), {.frames = 0, .container = "mp4", .sound = ClipSound::Tone}));
    ASSERT_TRUE(writeClip(documents_.file("huge.avi"), {.width = 4112, .height = 4112, .frames = 1}));
    ASSERT_TRUE(writeClip(documents_.file("unknown.avi"), {.undecodablePicture = true}));
    ASSERT_EQ(run("m:addEventListener(Event.VIDEO_COMPLETE, function(e) reason = e.error end)"), "");
    struct Case
    {
        const char* file;
        const char* reason; // part of it
    };
    for (const Case& c : {Case{"broken.mp4", ""}, Case{"cut.mp4", ""}, Case{"empty.mp4", ""},
                          Case{"sound.mp4", "no picture"}, Case{"huge.avi", "4112 x 4112"},
                          Case{"unknown.avi", "no decoder"}, Case{"missing.mp4", "No such file"}}) {
        SCOPED_TRACE(c.file);
        testing::internal::CaptureStderr();
        EXPECT_EQ(run(std::string("reason = nil m:playVideo('|D|") + c.file + "')"), "");
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(std::string("cannot play ") + documents_.file(c.file) + ": "), std::string::npos) << log;
        EXPECT_FALSE(shown());
        EXPECT_EQ(after(0), "complete\n");
        out_.clear();
        EXPECT_EQ(run("print(type(reason), reason)"), "");
        const std::string reason = out_.substr(out_.find('\t') + 1, out_.size() - out_.find('\t') - 2);
        EXPECT_EQ(out_.substr(0, 7), "string\t");
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_NE(log.find(": " + reason + "\n"), std::string::npos) << log;
        EXPECT_EQ(after(2), "");
    }
}

} // namespace

namespace {

// The grey of the picture's centre, -1 without a frame.
int centreGrey(const kitui::ImageView& picture)
{
    const auto& pixels = picture.pixels();
    return pixels ? pixels->rgba[(16 * 32 + 16) * 4] : -1;
}

// Frame k's grey level (8 k) after the decoder's conversion to RGB.
int frameGrey(int k)
{
    return std::clamp(static_cast<int>(std::lround((8 * k - 16) * 255.0 / 219)), 0, 255);
}

TEST_F(MediaVideoTest, PictureShowsEachFrameAtItsTimeAspectFitOnBlack)
{
    EXPECT_EQ(run("m:playVideo('|D|clip.avi')"), "");
    auto* view = driver_.find("video");
    auto* picture = driver_.find<kitui::ImageView>("videoPicture");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(view->backgroundColor().a, 1);
    EXPECT_EQ(view->backgroundColor().r + view->backgroundColor().g + view->backgroundColor().b, 0);
    EXPECT_EQ(picture->contentMode(), kitui::ContentMode::AspectFit);
    EXPECT_EQ(picture->frame().width, view->frame().width);
    EXPECT_EQ(picture->frame().height, view->frame().height);
    ASSERT_NE(picture->pixels(), nullptr);
    EXPECT_EQ(picture->pixels()->width, 32);
    EXPECT_EQ(picture->pixels()->height, 32);
    EXPECT_EQ(centreGrey(*picture), 0);

    // Half a frame into each frame's time: that frame, never the next.
    std::set<const kitui::PixelBuffer*> buffers;
    after(0.02);
    for (int k = 1; k < 24; ++k) {
        after(0.04);
        EXPECT_NEAR(centreGrey(*picture), frameGrey(k), 4) << "frame " << k;
        buffers.insert(picture->pixels().get());
    }
    // Frames take turns in a few buffers rather than new ones.
    EXPECT_LE(buffers.size(), 3u);
}

// Clips whose stamps start late (MPEG-TS at 1.4 s, MPEG-PS, MP4 cut from a
// longer recording), a raw stream without stamps and one whose header declares
// 78 days: each shows its first frame at once, each frame at its time, and
// ends after its last.
TEST_F(MediaVideoTest, EachFrameAtItsTimeFromTheFirstStampToTheLast)
{
    struct Case
    {
        const char* file;
        ClipFormat clip;
    };
    const Case cases[] = {
        {"late.ts", {.container = "mpegts", .start = 1.4}},
        {"late.mpg", {.container = "mpeg", .codec = AV_CODEC_ID_MPEG2VIDEO, .start = 0.5}},
        {"late.mp4", {.container = "mp4", .codec = clipCommonCodec(), .start = 5}},
        {"raw.h264", {.container = "h264", .codec = AV_CODEC_ID_H264}},
        {"days.avi", {.declaredFrames = 25 * 86400 * 78}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (!avcodec_find_encoder(c.clip.codec))
            continue; // this FFmpeg cannot write it
        ASSERT_TRUE(writeClip(documents_.file(c.file), c.clip));
        EXPECT_EQ(run(std::string("m:playVideo('|D|") + c.file + "')"), "");
        auto* picture = driver_.find<kitui::ImageView>("videoPicture");
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(centreGrey(*picture), frameGrey(0));
        EXPECT_EQ(after(0.5), "");
        EXPECT_NEAR(centreGrey(*picture), frameGrey(12), 4);
        const double end = endsAt(0.5);
        EXPECT_GE(end, 1.0);
        EXPECT_LE(end, 1.09);
        EXPECT_FALSE(shown());
    }
}

// A slide show (a frame every 2 s, no sound) holds each slide its time, the
// last one too, and ends after it.
TEST_F(MediaVideoTest, ASlideShowsLastSlideHasItsTime)
{
    for (const AVCodecID codec : {clipCommonCodec(), AV_CODEC_ID_MPEG4}) {
        SCOPED_TRACE(avcodec_get_name(codec));
        ASSERT_TRUE(writeClip(documents_.file("slides.mp4"),
                              {.frames = 3, .frameTicks = 50, .container = "mp4", .codec = codec}));
        EXPECT_EQ(run("m:playVideo('|D|slides.mp4')"), "");
        auto* picture = driver_.find<kitui::ImageView>("videoPicture");
        ASSERT_NE(picture, nullptr);
        ASSERT_EQ(after(3), "");
        EXPECT_NEAR(centreGrey(*picture), frameGrey(1), 4);
        ASSERT_EQ(after(2), "");
        EXPECT_NEAR(centreGrey(*picture), frameGrey(2), 4);
        const double end = endsAt(5);
        EXPECT_GE(end, 6.0);
        EXPECT_LE(end, 6.09);
        EXPECT_FALSE(shown());
    }
}

// The video's sound on a loopback output: it plays only as far as the test
// renders it.
class MediaSoundTest : public MediaVideoTest
{
protected:
    void SetUp() override
    {
        audiooutput_setMode(AUDIOOUTPUT_LOOPBACK);
        MediaVideoTest::SetUp();
        gsound_init();
        ASSERT_TRUE(writeClip(documents_.file("tone.avi"), {.sound = ClipSound::Tone}));
        ASSERT_TRUE(writeClip(documents_.file("badsound.avi"), {.sound = ClipSound::Undecodable}));
    }

    void TearDown() override
    {
        MediaVideoTest::TearDown();
        gsound_cleanup();
        audiooutput_setMode(AUDIOOUTPUT_DEFAULT);
    }

    // The loudest sample of the next milliseconds of output.
    int peak(int milliseconds)
    {
        std::vector<int16_t> out(static_cast<size_t>(kAudioOutputLoopbackRate * milliseconds / 1000) * 2);
        EXPECT_TRUE(audiooutput_render(static_cast<int>(out.size() / 2), out.data()));
        int loudest = 0;
        for (int16_t sample : out)
            loudest = std::max(loudest, std::abs(static_cast<int>(sample)));
        return loudest;
    }
};

TEST_F(MediaSoundTest, SoundKeepsToTheClockAndStopsWithTheView)
{
    EXPECT_EQ(logOf("m:playVideo('|D|tone.avi')"), "");
    EXPECT_LT(peak(40), 100); // the silent first half
    // The clock jumps past what the output played: it goes on from there.
    EXPECT_EQ(after(0.6), "");
    EXPECT_GT(peak(50), 8000);
    EXPECT_TRUE(driver_.tapAt({160, 240}));
    EXPECT_FALSE(shown());
    peak(10); // the output fades a stopped source out
    EXPECT_LT(peak(50), 100);
}

TEST_F(MediaSoundTest, NoOrUndecodableSoundPlaysThePictureSilent)
{
    struct Case
    {
        const char* file;
        const char* log;
    };
    for (const Case& c : {Case{"clip.avi", ""}, Case{"badsound.avi", "sound of"}}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(run(std::string("m:playVideo('|D|") + c.file + "')"), "");
        const std::string log = testing::internal::GetCapturedStderr();
        if (*c.log)
            EXPECT_NE(log.find(c.log), std::string::npos) << log;
        else
            EXPECT_EQ(log, "");
        auto* picture = driver_.find<kitui::ImageView>("videoPicture");
        ASSERT_NE(picture, nullptr) << c.file;
        EXPECT_EQ(after(0.62), "");
        EXPECT_NEAR(centreGrey(*picture), frameGrey(15), 4) << c.file;
        EXPECT_LT(peak(50), 100) << c.file;
        EXPECT_EQ(after(0.5), "complete\n") << c.file;
    }
}

// The sound keeps to the picture's first stamp, and a sound longer than the
// picture keeps the clip, its last picture held, until it has played.
TEST_F(MediaSoundTest, SoundFromThePicturesFirstStampToItsOwnEnd)
{
    struct Case
    {
        const char* file;
        ClipFormat clip;
        double end;
    };
    const Case cases[] = {
        {"late.ts", {.container = "mpegts", .start = 1.4, .sound = ClipSound::Tone}, 1.0},
        {"long.avi", {.sound = ClipSound::Tone, .soundSeconds = 3}, 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        peak(10); // the output fades the clip before out
        ASSERT_TRUE(writeClip(documents_.file(c.file), c.clip));
        EXPECT_EQ(logOf(std::string("m:playVideo('|D|") + c.file + "')"), "");
        auto* picture = driver_.find<kitui::ImageView>("videoPicture");
        ASSERT_NE(picture, nullptr);
        EXPECT_LT(peak(40), 100); // the silent first half
        EXPECT_EQ(after(0.6), "");
        EXPECT_GT(peak(50), 8000);
        const double end = endsAt(0.6, [&](double at) {
            if (at > 1.1 && at < 1.14) {
                EXPECT_TRUE(shown());
                EXPECT_NEAR(centreGrey(*picture), frameGrey(24), 4);
                EXPECT_GT(peak(20), 8000);
            }
        });
        EXPECT_GE(end, c.end);
        EXPECT_LE(end, c.end + 0.1);
    }
}

// A sound track that starts after the picture, or has a hole in its stamps,
// is heard at its stamps' time, and one that starts before the picture from
// the picture's first frame on: PCM in Matroska, which has no coding delay.
TEST_F(MediaSoundTest, SoundIsHeardAtItsStampsTime)
{
    struct Case
    {
        const char* name;
        double delay, holeAt, hole;
        std::vector<std::pair<double, double>> heard; // from, to, in the clip's seconds
        double start = 0, seconds = 1; // the picture's first stamp, the sound's length
    };
    // The sound is written in frames of 1024 samples: a second of it lasts
    // 1.022 s, and the hole opens at the first frame from 0.3 s.
    const Case cases[] = {
        {"a second late", 1, 0, 0, {{1, 2.022}}},
        {"0.12 s late", 0.12, 0, 0, {{0.12, 1.142}}},
        {"a hole of half a second", 0, 0.3, 0.5, {{0, 0.302}, {0.802, 1.522}}},
        {"12 s late", 12, 0, 0, {{12, 13.022}}},
        {"12 s before the picture", -12, 0, 0, {{0, 1.003}}, 12, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peak(10); // the output fades the clip before out
        ASSERT_TRUE(writeClip(documents_.file("late.mkv"),
                              {.container = "matroska", .start = c.start, .sound = ClipSound::Tone,
                               .soundSeconds = c.seconds, .toneSilence = 0, .soundCodec = AV_CODEC_ID_PCM_S16LE,
                               .soundDelay = c.delay, .soundHoleAt = c.holeAt, .soundHole = c.hole}));
        EXPECT_EQ(logOf("m:playVideo('|D|late.mkv')"), "");
        // The output rendered in step with the clock; the spans it is loud
        // in (a gap of 5 ms or more ends one).
        constexpr int kStep = kAudioOutputLoopbackRate / 100, kGap = kAudioOutputLoopbackRate / 200;
        std::vector<std::pair<double, double>> heard;
        std::vector<int16_t> out(kStep * 2);
        int64_t frame = 0, loudFrom = -1, lastLoud = 0;
        auto close = [&] {
            if (loudFrom >= 0)
                heard.emplace_back(1.0 * loudFrom / kAudioOutputLoopbackRate, 1.0 * lastLoud / kAudioOutputLoopbackRate);
        };
        const int steps = static_cast<int>((c.heard.back().second + 0.5) * 100);
        for (int step = 0; step < steps; ++step, after(0.01)) {
            ASSERT_TRUE(audiooutput_render(kStep, out.data()));
            for (int i = 0; i < kStep; ++i, ++frame) {
                if (std::abs(out[2 * static_cast<size_t>(i)]) < 4000)
                    continue;
                if (loudFrom < 0 || frame - lastLoud > kGap) {
                    close();
                    loudFrom = frame;
                }
                lastLoud = frame;
            }
        }
        close();
        ASSERT_EQ(heard.size(), c.heard.size());
        for (size_t i = 0; i < heard.size(); ++i) {
            // Within a frame.
            EXPECT_NEAR(heard[i].first, c.heard[i].first, 1.0 / 60) << "span " << i;
            EXPECT_NEAR(heard[i].second, c.heard[i].second, 1.0 / 60) << "span " << i;
        }
        EXPECT_FALSE(shown());
    }
}

// An open that takes its time (a loaded machine, a large file): each of
// the clip's demuxers, the picture's and the sound's, looks at the file for
// 40 ms of the engine's clock, the output playing on meanwhile.
int (*g_findStreamInfo)(AVFormatContext*, AVDictionary**) = nullptr;

int slowFindStreamInfo(AVFormatContext* format, AVDictionary** options)
{
    clockSetManualTime(clockSeconds() + 0.04);
    audiooutput_renderMilliseconds(40);
    return g_findStreamInfo(format, options);
}

// The clip's time starts when its sound can start, however long the frame
// that plays it worked before (its scripts, then the opening), and a clip
// played by the project's files starts with the first frame, however long
// they run on: the sound keeps its place in the picture, from its first
// chunk to its last, and none of it is heard before.
TEST_F(MediaSoundTest, TheSoundKeepsToThePictureAfterASlowStart)
{
    ASSERT_TRUE(writeClip(documents_.file("now.avi"), {.sound = ClipSound::Tone, .toneSilence = 0}));
    struct Case
    {
        const char* name;
        const char* file; // its tone to its end at 1 s
        double toneFrom;
        double scriptWork; // seconds the frame's scripts work before the call
        bool slowOpen;
        double filesRunOn; // seconds the files run on after it, before the first frame
    };
    const Case cases[] = {
        {"files that run on", "now.avi", 0, 0, false, 0.5}, // first: no frame has run
        {"a slow open", "tone.avi", 0.5, 0, true, 0},
        {"scripts at work", "tone.avi", 0.5, 0.2, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        ASSERT_TRUE(ffmpeg_load(&error)) << error;
        auto& api = const_cast<FFmpegApi&>(ffmpeg());
        g_findStreamInfo = api.avformat_find_stream_info;
        if (c.slowOpen)
            api.avformat_find_stream_info = slowFindStreamInfo;
        peak(10); // the output fades the clip before out
        if (c.filesRunOn == 0) {
            EXPECT_EQ(frame(), "");
        }
        // The frame's work: the engine's clock and the output go on, the
        // view layer's clock stands at the frame's start.
        const double frameStart = clockSeconds();
        clockSetManualTime(frameStart + c.scriptWork);
        audiooutput_renderMilliseconds(static_cast<int>(c.scriptWork * 1000));
        const std::string log = logOf(std::string("m:playVideo('|D|") + c.file + "')");
        api.avformat_find_stream_info = g_findStreamInfo;
        EXPECT_EQ(log, "");
        if (c.filesRunOn > 0) {
            clockSetManualTime(clockSeconds() + c.filesRunOn);
            EXPECT_LT(peak(static_cast<int>(c.filesRunOn * 1000)), 100);
        } else {
            // The next frame's time has this one's work in it (the layer's
            // clock follows the engine's from the first frame on).
            driver_.advance(clockSeconds() - frameStart);
        }
        auto* picture = driver_.find<kitui::ImageView>("videoPicture");
        ASSERT_NE(picture, nullptr);
        // The output rendered in step with the clock.
        constexpr int kStep = kAudioOutputLoopbackRate / 100;
        std::vector<int16_t> out(kStep * 2);
        double heardFrom = -1, heardTo = -1;
        int shownAtTone = -1;
        for (int step = 0; step < 150; ++step, after(0.01)) {
            ASSERT_TRUE(audiooutput_render(kStep, out.data()));
            const bool loud = std::any_of(out.begin(), out.end(), [](int16_t v) { return std::abs(v) > 4000; });
            if (!loud)
                continue;
            if (heardFrom < 0) {
                heardFrom = step / 100.0;
                shownAtTone = centreGrey(*picture);
            }
            heardTo = (step + 1) / 100.0;
        }
        EXPECT_NEAR(heardFrom, c.toneFrom, 0.02);
        // The picture of its time (0.04 s each).
        EXPECT_NEAR(shownAtTone, frameGrey(static_cast<int>(c.toneFrom * 25)), 4);
        EXPECT_NEAR(heardTo, 1.0, 0.03); // not cut short by the view's end
        EXPECT_FALSE(shown());
    }
}

// Stamps far from the stream's course are damage and hold nothing: one
// frame stamped 10 hours ahead, every frame from one on, a sound track
// stamped 3 hours past the picture, a clock jumping back (which the demuxer
// takes for a wrap, 26.5 hours on). Each clip goes on at its rate, sound
// and picture, and ends with its data, also played forced.
TEST_F(MediaSoundTest, DamagedStampsHoldNothing)
{
    struct Case
    {
        const char* file;
        ClipFormat clip;
        int frameAtSeven; // the frame shown 0.7 s in
    };
    const Case cases[] = {
        {"ahead.mp4", {.container = "mp4", .sound = ClipSound::Tone, .jumpFrame = 10, .jump = 36000}, 17},
        {"onward.mp4",
         {.container = "mp4", .sound = ClipSound::Tone, .jumpFrame = 10, .jump = 36000, .jumpOnward = true},
         17},
        {"soundpast.mp4", {.container = "mp4", .sound = ClipSound::Tone, .soundDelay = 3 * 3600}, 17},
        {"back.ts", {.container = nullptr}, 5}, // written below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        peak(10); // the output fades the clip before out
        if (c.clip.container) {
            ASSERT_TRUE(writeClip(documents_.file(c.file), c.clip));
        } else {
            // Two recordings, the later one's clock behind the first's, as
            // a cut joins them: 12 frames from 100 s on, then 13 from 0.
            TempDir folder;
            ClipFormat part{.frames = 12, .container = "mpegts", .start = 100, .sound = ClipSound::Tone,
                            .soundSeconds = 0.48, .toneSilence = 0};
            ASSERT_TRUE(writeClip(folder.file("1.ts"), part));
            part.frames = 13;
            part.start = 0;
            part.soundSeconds = 0.52;
            ASSERT_TRUE(writeClip(folder.file("2.ts"), part));
            std::ifstream first(folder.file("1.ts"), std::ios::binary), second(folder.file("2.ts"), std::ios::binary);
            std::ofstream joined(documents_.file(c.file), std::ios::binary);
            joined << first.rdbuf() << second.rdbuf();
        }
        EXPECT_EQ(run(std::string("m:playVideo('|D|") + c.file + "', true)"), "");
        auto* picture = driver_.find<kitui::ImageView>("videoPicture");
        ASSERT_NE(picture, nullptr);
        bool checked = false;
        const double end = endsAt(0, [&](double at) {
            if (at > 0.69 && at < 0.71) {
                checked = true;
                EXPECT_NEAR(centreGrey(*picture), frameGrey(c.frameAtSeven), 4);
                EXPECT_GT(peak(20), 8000);
            }
        });
        EXPECT_TRUE(checked);
        EXPECT_GE(end, 0.96);
        EXPECT_LE(end, 2.0);
        if (shown()) { // so that the next case plays alone
            EXPECT_EQ(run("m:playVideo('|D|none.mp4')"), "");
            after(0);
        }
    }
}

// A pause in the picture's stamps (a screen recording's still screen, a
// long slide) keeps its time where the container's clock runs on, MP4 and
// Matroska: the frame after it shows 15 s on, as the sound stamped with it
// starts. In MPEG-TS, whose clock may jump, a jump of 15 s is damage: the
// picture goes on at its rate, the sound at its stamps.
TEST_F(MediaSoundTest, APauseInThePictureKeepsItsTime)
{
    struct Case
    {
        const char* file;
        const char* container;
        double frameTen; // when frame 10 is due
    };
    for (const Case& c : {Case{"still.mp4", "mp4", 15.4}, Case{"still.mkv", "matroska", 15.4},
                          Case{"still.ts", "mpegts", 0.4}}) {
        SCOPED_TRACE(c.file);
        peak(10); // the output fades the clip before out
        ASSERT_TRUE(writeClip(documents_.file(c.file),
                              {.container = c.container, .sound = ClipSound::Tone, .soundSeconds = 16,
                               .toneSilence = 15.4, .jumpFrame = 10, .jump = 15, .jumpOnward = true}));
        EXPECT_EQ(run(std::string("m:playVideo('|D|") + c.file + "')"), "");
        auto* picture = driver_.find<kitui::ImageView>("videoPicture");
        ASSERT_NE(picture, nullptr);
        int checks = 0;
        const double end = endsAt(
            0,
            [&](double at) {
                const int loud = peak(20); // in step with the clock
                auto now = [&](double time) {
                    const bool due = std::abs(at - time) < 0.005;
                    checks += due;
                    return due;
                };
                // Half a frame before frame 10 and after frame 12.
                if (now(c.frameTen - 0.02)) {
                    EXPECT_NEAR(centreGrey(*picture), frameGrey(9), 4);
                }
                if (now(c.frameTen + 0.1)) {
                    EXPECT_NEAR(centreGrey(*picture), frameGrey(12), 4);
                }
                if (now(15.3)) {
                    EXPECT_LT(loud, 100);
                }
                if (now(15.5)) {
                    EXPECT_GT(loud, 8000);
                }
            },
            17);
        EXPECT_EQ(checks, 4);
        EXPECT_NEAR(end, 16.0, 0.1);
    }
}

// Frame k of a clip of more than 25 frames: grey 16 + 8 (k mod 25), its top
// left 8 x 8 pixels grey 16 + 80 (k / 25), which 25 it is of.
void paintCounted(AVFrame* frame, int k)
{
    for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane ? (frame->height + 1) / 2 : frame->height;
        const int columns = plane ? (frame->width + 1) / 2 : frame->width;
        for (int y = 0; y < rows; ++y) {
            uint8_t* row = frame->data[plane] + y * frame->linesize[plane];
            std::memset(row, plane ? 128 : 16 + k % 25 * 8, columns);
            if (!plane && y < 8)
                std::memset(row, 16 + 80 * (k / 25), 8);
        }
    }
}

// The frame paintCounted painted, as shown; -1 for none of them.
int countedFrame(const kitui::ImageView& picture)
{
    const auto& pixels = picture.pixels();
    if (!pixels)
        return -1;
    const int centre = pixels->rgba[(16 * 32 + 16) * 4], corner = pixels->rgba[(2 * 32 + 2) * 4];
    for (int k = 0; k < 75; ++k)
        if (std::abs(centre - frameGrey(2 + k % 25)) <= 4 && std::abs(corner - frameGrey(2 + 10 * (k / 25))) <= 4)
            return k;
    return -1;
}

// A recording joined to itself in MPEG-TS, as a cut or a restarted capture
// makes one: at the join the clock goes back 2.56 s. The clip goes on from a
// new origin, picture and sound alike: every frame of the second copy shows
// at its time, and each copy's tone is heard with its pictures, wherever the
// copy starts. That is where the stream that meets the jump first ended: the
// sound, decoded ahead, unless it runs on past the picture's last frame by
// more than it is decoded ahead, which then moves the sound with it. A sound
// that ends before its picture starts the second copy while the first one's
// last frames show: the second one's first frames are passed over.
TEST_F(MediaSoundTest, AClockThatJumpsBackStartsANewOrigin)
{
    // 64 frames, and the sound in MP2's frames of 1152 samples: 98 of them
    // last as long as the picture.
    constexpr double kFrame = 0.04, kPicture = 64 * kFrame, kSoundFrame = 1152 / 44100.0;
    struct Case
    {
        double sound, second; // the sound's length; where the second copy starts
    };
    for (const Case& c : {Case{kPicture, kPicture}, Case{kPicture - 12 * kSoundFrame, kPicture - 12 * kSoundFrame},
                          Case{kPicture + 12 * kSoundFrame, kPicture}}) {
        SCOPED_TRACE(c.sound);
        peak(10); // the output fades the clip before out
        {
            TempDir folder;
            ASSERT_TRUE(writeClip(folder.file("part.ts"),
                                  {.frames = 64, .container = "mpegts", .start = 1.4, .sound = ClipSound::Tone,
                                   .soundSeconds = c.sound, .toneSilence = kPicture / 2, .paint = paintCounted}));
            std::ifstream part(folder.file("part.ts"), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(part)), std::istreambuf_iterator<char>());
            documents_.write("joined.ts", bytes + bytes);
        }
        EXPECT_EQ(logOf("m:playVideo('|D|joined.ts')"), "");
        auto* picture = driver_.find<kitui::ImageView>("videoPicture");
        ASSERT_NE(picture, nullptr);
        // The output rendered in step with the clock, the picture looked at
        // half a frame into each frame's time; the spans the tone is loud in.
        constexpr int kStep = kAudioOutputLoopbackRate / 100;
        std::vector<int16_t> out(kStep * 2);
        std::vector<std::pair<double, double>> heard;
        int wrong = 0;
        double end = -1;
        for (int step = 0; step < 700 && end < 0; ++step) {
            const double at = step / 100.0;
            const bool overlap = at >= std::min(c.second, kPicture) && at < std::max(c.second, kPicture);
            const double inCopy = at < c.second ? at : at - c.second;
            const double inFrame = std::fmod(inCopy, kFrame);
            if (!overlap && inCopy < kPicture && std::abs(inFrame - kFrame / 2) < 0.006) {
                const int k = static_cast<int>(inCopy / kFrame);
                if (countedFrame(*picture) != k && ++wrong < 5)
                    ADD_FAILURE() << "at " << at << " s: frame " << countedFrame(*picture) << " in place of " << k;
            }
            ASSERT_TRUE(audiooutput_render(kStep, out.data()));
            const bool loud = std::any_of(out.begin(), out.end(), [](int16_t v) { return std::abs(v) > 4000; });
            if (loud && (heard.empty() || heard.back().second < at - 0.005))
                heard.emplace_back(at, at + 0.01);
            else if (loud)
                heard.back().second = at + 0.01;
            if (after(0.01) == "complete\n")
                end = at + 0.01;
        }
        EXPECT_EQ(wrong, 0);
        ASSERT_EQ(heard.size(), 2u);
        for (size_t copy = 0; copy < 2; ++copy) {
            const double from = copy ? c.second : 0;
            EXPECT_NEAR(heard[copy].first, from + kPicture / 2, 0.02) << "copy " << copy;
            EXPECT_NEAR(heard[copy].second, from + c.sound, 0.02) << "copy " << copy;
        }
        EXPECT_NEAR(end, c.second + std::max(c.sound, kPicture), 0.05);
    }
}

TEST_F(MediaSoundTest, DamagedFilesPlayWhatDecodesAndEndOnce)
{
    std::ifstream in(documents_.file("tone.avi"), std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string scrambled = whole;
    for (size_t i = scrambled.size() / 3; i < scrambled.size() * 2 / 3; i += 7)
        scrambled[i] = static_cast<char>(scrambled[i] ^ 0x5A);
    documents_.write("cut.avi", whole.substr(0, whole.size() / 2));
    documents_.write("scrambled.avi", scrambled);
    for (const char* file : {"cut.avi", "scrambled.avi"}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(run(std::string("m:playVideo('|D|") + file + "')"), "");
        EXPECT_TRUE(shown()) << file;
        std::string said;
        for (int step = 0; step < 30; ++step)
            said += after(0.05);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(said, "complete\n") << file;
        EXPECT_FALSE(shown()) << file;
    }
}

} // namespace

namespace {

// A frame of the decoder's, converted here: RGBA by the standard formulas
// of a colour matrix (its red and blue weights) and range, each pixel with
// the chroma of its 2 x 2 block.
struct DecodedFrame
{
    double time;
    int width, height;
    std::vector<uint8_t> rgba;
};

struct Conversion
{
    double kr, kb;
    bool fullRange;
};

constexpr Conversion kBT601{0.299, 0.114, false}, kBT709{0.2126, 0.0722, false};

std::vector<uint8_t> referenceRgba(const AVFrame& frame, Conversion c)
{
    std::vector<uint8_t> rgba(static_cast<size_t>(frame.width) * frame.height * 4);
    auto byte = [](double value) { return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L)); };
    const double kg = 1 - c.kr - c.kb;
    const double luma = c.fullRange ? 1 : 255.0 / 219, chroma = c.fullRange ? 1 : 255.0 / 224;
    const int black = c.fullRange ? 0 : 16;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const double l = luma * (frame.data[0][y * frame.linesize[0] + x] - black);
            const double u = chroma * (frame.data[1][y / 2 * frame.linesize[1] + x / 2] - 128);
            const double v = chroma * (frame.data[2][y / 2 * frame.linesize[2] + x / 2] - 128);
            uint8_t* out = &rgba[(static_cast<size_t>(y) * frame.width + x) * 4];
            out[0] = byte(l + 2 * (1 - c.kr) * v);
            out[1] = byte(l - 2 * c.kb * (1 - c.kb) / kg * u - 2 * c.kr * (1 - c.kr) / kg * v);
            out[2] = byte(l + 2 * (1 - c.kb) * u);
            out[3] = 255;
        }
    }
    return rgba;
}

std::vector<DecodedFrame> decodeReference(const std::string& path, Conversion conversion = kBT601)
{
    std::vector<DecodedFrame> frames;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return frames;
    const AVCodec* decoder = nullptr;
    const int index = avformat_find_stream_info(format, nullptr) >= 0
                          ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0)
                          : -1;
    AVCodecContext* codec = index >= 0 ? avcodec_alloc_context3(decoder) : nullptr;
    if (codec && avcodec_parameters_to_context(codec, format->streams[index]->codecpar) >= 0 &&
        avcodec_open2(codec, decoder, nullptr) >= 0) {
        const double timeBase = av_q2d(format->streams[index]->time_base);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        bool more = true;
        while (more) {
            more = av_read_frame(format, packet) >= 0;
            if (!more)
                avcodec_send_packet(codec, nullptr);
            else if (packet->stream_index == index)
                avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
            while (avcodec_receive_frame(codec, frame) == 0) {
                if (frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUVJ420P)
                    frames.push_back({static_cast<double>(frame->best_effort_timestamp) * timeBase, frame->width,
                                      frame->height, referenceRgba(*frame, conversion)});
                av_frame_unref(frame);
            }
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return frames;
}

// Widths whose last line the scaler writes in blocks past its end (2 to 72,
// 426) beside those it does not (416); H.264 in MP4, as a phone records. A
// picture of 1280 x 720 is decoded by the decoder's own threads, frames
// ahead of the one due, and still shows each frame at its time.
TEST(MediaVideoSizes, EachPlaysToItsEndAsDecodedWithinItsBuffers)
{
    struct Size
    {
        int width, height;
    };
    const Size sizes[] = {{2, 16},  {8, 16},    {24, 16},   {30, 32},
                          {58, 64}, {72, 16},   {426, 240}, {416, 240}, {1280, 720}};
    TempDir folder;
    for (const Size& size : sizes) {
        const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
        SCOPED_TRACE(name);
        const std::string path = folder.file(name + ".mp4");
        ASSERT_TRUE(writeClip(path, {.width = size.width, .height = size.height, .frames = 10, .container = "mp4",
                                     .codec = clipCommonCodec(), .paint = paintRamps}));
        const std::vector<DecodedFrame> reference = decodeReference(path);
        ASSERT_EQ(reference.size(), 10u);

        GMediaVideo video;
        std::string error;
        ASSERT_TRUE(video.open(path, &error)) << error;
        ASSERT_EQ(video.frameWidth(), size.width);
        ASSERT_EQ(video.frameHeight(), size.height);
        EXPECT_EQ(video.decoderThreads() > 1, size.width >= 1280 && sysconf(_SC_NPROCESSORS_ONLN) > 1);
        for (size_t k = 0; k < reference.size(); ++k) {
            // Half a frame into the frame's time.
            EXPECT_TRUE(video.advance(reference[k].time + 0.02)) << "frame " << k;
            EXPECT_TRUE(video.scalerGuardIntact()) << "frame " << k;
            const auto shown = video.takeFrame();
            ASSERT_NE(shown, nullptr) << "frame " << k;
            ASSERT_EQ(shown->rgba.size(), reference[k].rgba.size());
            int worst = 0;
            for (size_t i = 0; i < shown->rgba.size(); ++i)
                worst = std::max(worst, std::abs(shown->rgba[i] - reference[k].rgba[i]));
            EXPECT_LE(worst, 3) << "frame " << k;
        }
        EXPECT_FALSE(video.advance(reference.back().time + 1));
        EXPECT_TRUE(video.scalerGuardIntact());
        EXPECT_EQ(video.framesShown(), 10);
    }
}

} // namespace

namespace {

// Luma far from each pixel to the next across and down, chroma even: a
// picture in which a pixel out of place shows.
void paintScatter(AVFrame* frame, int k)
{
    for (int y = 0; y < frame->height; ++y)
        for (int x = 0; x < frame->width; ++x)
            frame->data[0][y * frame->linesize[0] + x] = static_cast<uint8_t>(16 + (x * 37 + y * 91 + k * 11) * 7 % 220);
    for (int y = 0; y < (frame->height + 1) / 2; ++y) {
        std::memset(frame->data[1] + y * frame->linesize[1], 100 + k, (frame->width + 1) / 2);
        std::memset(frame->data[2] + y * frame->linesize[2], 150 - k, (frame->width + 1) / 2);
    }
}

// Blocks of 16 x 16 in colours of their own: a picture whose parts can be
// told apart after scaling, away from the blocks' edges.
void paintBlocks(AVFrame* frame, int k)
{
    for (int y = 0; y < frame->height; ++y)
        for (int x = 0; x < frame->width; ++x)
            frame->data[0][y * frame->linesize[0] + x] = static_cast<uint8_t>(40 + (x / 16 * 3 + y / 16 * 5 + k) % 8 * 22);
    for (int y = 0; y < (frame->height + 1) / 2; ++y) {
        for (int x = 0; x < (frame->width + 1) / 2; ++x) {
            frame->data[1][y * frame->linesize[1] + x] = static_cast<uint8_t>(128 + ((x / 8 + y / 8 * 2) % 3 - 1) * 40);
            frame->data[2][y * frame->linesize[2] + x] = static_cast<uint8_t>(128 + ((x / 8 * 2 + y / 8) % 3 - 1) * 40);
        }
    }
}

// The same in blocks of 32 x 32: a picture made smaller gathers pixels, its
// chroma's twice as far, from further around.
void paintLargeBlocks(AVFrame* frame, int k)
{
    for (int y = 0; y < frame->height; ++y)
        for (int x = 0; x < frame->width; ++x)
            frame->data[0][y * frame->linesize[0] + x] =
                static_cast<uint8_t>(40 + (x / 32 * 3 + y / 32 * 5 + k) % 8 * 22);
    for (int y = 0; y < (frame->height + 1) / 2; ++y) {
        for (int x = 0; x < (frame->width + 1) / 2; ++x) {
            frame->data[1][y * frame->linesize[1] + x] =
                static_cast<uint8_t>(128 + ((x / 16 + y / 16 * 2) % 3 - 1) * 40);
            frame->data[2][y * frame->linesize[2] + x] =
                static_cast<uint8_t>(128 + ((x / 16 * 2 + y / 16) % 3 - 1) * 40);
        }
    }
}

const uint8_t* pixelAt(const DecodedFrame& frame, int x, int y)
{
    return &frame.rgba[(static_cast<size_t>(y) * frame.width + x) * 4];
}

// Whether the reference is one colour (within 2) for radius pixels around.
bool flatAround(const DecodedFrame& frame, int x, int y, int radius)
{
    const uint8_t* centre = pixelAt(frame, x, y);
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            const uint8_t* other = pixelAt(frame, std::clamp(x + dx, 0, frame.width - 1),
                                           std::clamp(y + dy, 0, frame.height - 1));
            for (int c = 0; c < 3; ++c)
                if (std::abs(other[c] - centre[c]) > 2)
                    return false;
        }
    }
    return true;
}

struct Where
{
    double x, y;
};

// Plays the clip to its end as playVideo does, comparing each frame shown
// with the reference's pixel at source(x, y) where the reference is flat
// for radius pixels around it; the worst difference and the pixels
// compared.
void playAgainst(const std::string& path, const std::vector<DecodedFrame>& reference, int shownWidth, int shownHeight,
                 Where (*source)(int x, int y), int radius, int boxWidth = 0, int boxHeight = 0)
{
    GMediaVideo video;
    std::string error;
    ASSERT_TRUE(video.open(path, &error, boxWidth, boxHeight)) << error;
    ASSERT_EQ(video.frameWidth(), shownWidth);
    ASSERT_EQ(video.frameHeight(), shownHeight);
    for (size_t k = 0; k < reference.size(); ++k) {
        EXPECT_TRUE(video.advance(reference[k].time + 0.02)) << "frame " << k;
        EXPECT_TRUE(video.scalerGuardIntact()) << "frame " << k;
        const auto shown = video.takeFrame();
        ASSERT_NE(shown, nullptr) << "frame " << k;
        ASSERT_EQ(shown->width, shownWidth);
        ASSERT_EQ(shown->height, shownHeight);
        ASSERT_EQ(shown->rgba.size(), static_cast<size_t>(shownWidth) * shownHeight * 4);
        int worst = 0, compared = 0;
        for (int y = 0; y < shownHeight; ++y) {
            for (int x = 0; x < shownWidth; ++x) {
                const Where where = source(x, y);
                const int sx = static_cast<int>(std::lround(where.x)), sy = static_cast<int>(std::lround(where.y));
                ASSERT_TRUE(sx >= 0 && sx < reference[k].width && sy >= 0 && sy < reference[k].height);
                if (radius > 0 && !flatAround(reference[k], sx, sy, radius))
                    continue;
                const uint8_t* want = pixelAt(reference[k], sx, sy);
                const uint8_t* got = &shown->rgba[(static_cast<size_t>(y) * shownWidth + x) * 4];
                for (int c = 0; c < 4; ++c)
                    worst = std::max(worst, std::abs(got[c] - want[c]));
                ++compared;
            }
        }
        EXPECT_LE(worst, 3) << "frame " << k;
        // Scaled pictures are compared inside their blocks only.
        EXPECT_GE(compared, shownWidth * shownHeight / 4) << "frame " << k;
    }
    EXPECT_FALSE(video.advance(reference.back().time + 1));
}

// A phone's portrait clip and PAL and NTSC DVD frames: each shown at its
// display size, pixel for pixel from the decoder's frame. The matrices are
// av_display_rotation_set's clockwise turns, mirrored left to right by
// av_display_matrix_flip.
TEST(MediaVideoPicture, TurnedAndAtItsPixelAspectAsTheFileSays)
{
    struct Case
    {
        const char* name;
        int width, height;
        double clockwise;
        bool mirrored;
        AVRational aspect;
        int shownWidth, shownHeight;
        Where (*source)(int x, int y); // in the 48 x 32 or 720-wide coded picture
    };
    const Case cases[] = {
        {"turned 90", 48, 32, 90, false, {0, 1}, 32, 48, [](int x, int y) { return Where{1.0 * y, 31.0 - x}; }},
        {"turned 180", 48, 32, 180, false, {0, 1}, 48, 32, [](int x, int y) { return Where{47.0 - x, 31.0 - y}; }},
        {"turned 270", 48, 32, 270, false, {0, 1}, 32, 48, [](int x, int y) { return Where{47.0 - y, 1.0 * x}; }},
        {"mirrored", 48, 32, 0, true, {0, 1}, 48, 32, [](int x, int y) { return Where{47.0 - x, 1.0 * y}; }},
        {"turned 90 and mirrored", 48, 32, 90, true, {0, 1}, 32, 48, [](int x, int y) { return Where{1.0 * y, 1.0 * x}; }},
        {"pixel aspect 64:45", 720, 576, 0, false, {64, 45}, 1024, 576,
         [](int x, int y) { return Where{(x + 0.5) * 720 / 1024 - 0.5, 1.0 * y}; }},
        {"pixel aspect 32:27", 720, 480, 0, false, {32, 27}, 853, 480,
         [](int x, int y) { return Where{(x + 0.5) * 720 / 853 - 0.5, 1.0 * y}; }},
        {"pixel aspect 2:1, turned 90", 48, 32, 90, false, {2, 1}, 32, 96,
         [](int x, int y) { return Where{(y + 0.5) / 2 - 0.5, 31.0 - x}; }},
    };
    TempDir folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t matrix[9];
        av_display_rotation_set(matrix, c.clockwise);
        av_display_matrix_flip(matrix, c.mirrored, 0);
        const bool turned = c.clockwise != 0 || c.mirrored;
        const bool scaled = c.aspect.num != 0;
        const std::string path = folder.file("clip.mp4");
        ASSERT_TRUE(writeClip(path, {.width = c.width, .height = c.height, .frames = 3, .container = "mp4",
                                     .codec = clipCommonCodec(), .paint = scaled ? paintBlocks : paintScatter,
                                     .displayMatrix = turned ? matrix : nullptr, .pixelAspect = c.aspect}));
        const std::vector<DecodedFrame> reference = decodeReference(path);
        ASSERT_EQ(reference.size(), 3u);
        playAgainst(path, reference, c.shownWidth, c.shownHeight, c.source, scaled ? 2 : 0);
    }
}

// The picture converted at the size it is shown at, fitted into the box (the
// screen's pixels) with its aspect, turn and pixel aspect kept, and never
// made larger than it is: each pixel the reference's colour at its place
// (made smaller, inside the blocks).
TEST(MediaVideoPicture, ConvertedAtTheSizeItIsShown)
{
    struct Case
    {
        const char* name;
        int width, height;
        double clockwise;
        AVRational aspect;
        int boxWidth, boxHeight;
        int shownWidth, shownHeight;
        Where (*source)(int x, int y);
    };
    const Case cases[] = {
        {"half", 192, 128, 0, {0, 1}, 96, 96, 96, 64, [](int x, int y) { return Where{x * 2 + 0.5, y * 2 + 0.5}; }},
        // Shown 128 x 192, a third of it: 43 x 64.
        {"turned 90, a third", 192, 128, 90, {0, 1}, 64, 64, 43, 64,
         [](int x, int y) { return Where{(y + 0.5) * 3 - 0.5, 127.5 - (x + 0.5) * 128 / 43}; }},
        {"pixel aspect 64:45, half", 720, 576, 0, {64, 45}, 512, 512, 512, 288,
         [](int x, int y) { return Where{(x + 0.5) * 720 / 512 - 0.5, y * 2 + 0.5}; }},
        {"smaller than the box", 48, 32, 0, {0, 1}, 320, 480, 48, 32,
         [](int x, int y) { return Where{1.0 * x, 1.0 * y}; }},
    };
    TempDir folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t matrix[9];
        av_display_rotation_set(matrix, c.clockwise);
        const bool smaller = c.shownWidth * c.shownHeight < c.width * c.height;
        const std::string path = folder.file("clip.mp4");
        ASSERT_TRUE(writeClip(path, {.width = c.width, .height = c.height, .frames = 3, .container = "mp4",
                                     .codec = clipCommonCodec(), .paint = smaller ? paintLargeBlocks : paintScatter,
                                     .displayMatrix = c.clockwise != 0 ? matrix : nullptr, .pixelAspect = c.aspect}));
        const std::vector<DecodedFrame> reference = decodeReference(path);
        ASSERT_EQ(reference.size(), 3u);
        playAgainst(path, reference, c.shownWidth, c.shownHeight, c.source, smaller ? 7 : 0, c.boxWidth, c.boxHeight);
    }
}

// The workers' stop (the run's end, os.exit) joins a video decoder's threads;
// the video then ends with what it decoded.
TEST(MediaVideoPicture, DecoderThreadsStopWithTheWorkers)
{
    if (sysconf(_SC_NPROCESSORS_ONLN) < 2)
        GTEST_SKIP() << "one processor: the decoder has no threads of its own";
    auto threads = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator());
    };
    TempDir folder;
    const std::string path = folder.file("clip.mp4");
    ASSERT_TRUE(writeClip(path, {.width = 1280, .height = 720, .frames = 20, .container = "mp4",
                                 .codec = clipCommonCodec()}));
    const auto before = threads();
    GMediaVideo video;
    std::string error;
    ASSERT_TRUE(video.open(path, &error)) << error;
    ASSERT_GT(video.decoderThreads(), 1);
    EXPECT_GE(threads(), before + video.decoderThreads());
    EXPECT_TRUE(video.advance(0.1));
    gworkers_stopAll();
    EXPECT_EQ(threads(), before);
    double at = 0.1;
    while (video.advance(at) && at < 2)
        at += 0.04;
    EXPECT_LT(at, 0.5) << "ended with what was decoded";
}

namespace {

// An address-space limit far above what the process maps, while it lives.
class AddressSpaceLimit
{
public:
    AddressSpaceLimit()
    {
        getrlimit(RLIMIT_AS, &old_);
        rlimit limit = old_;
        limit.rlim_cur = mapped() + (rlim_t(8) << 30);
        setrlimit(RLIMIT_AS, &limit);
    }
    ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &old_); }

private:
    static rlim_t mapped()
    {
        std::ifstream statm("/proc/self/statm");
        rlim_t pages = 0;
        statm >> pages;
        return pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    }
    rlimit old_{};
};

} // namespace

// Under an address-space limit a video stays within what the bound counts
// for it: decoded on the calling thread, converted at most at 1280 x 720
// pixels whatever the box, and a picture larger than 4096 x 2160 refused.
TEST(MediaVideoPicture, UnderAnAddressSpaceLimitAsTheBoundCounts)
{
    TempDir folder;
    const std::string large = folder.file("large.mp4"), huge = folder.file("huge.avi");
    ASSERT_TRUE(writeClip(large, {.width = 1920, .height = 1080, .frames = 2, .container = "mp4",
                                  .codec = clipCommonCodec()}));
    ASSERT_TRUE(writeClip(huge, {.width = 4096, .height = 2176, .frames = 1}));
    {
        GMediaVideo video;
        std::string error;
        ASSERT_TRUE(video.open(large, &error, 1920, 1080)) << error;
        EXPECT_EQ(video.decoderThreads() > 1, sysconf(_SC_NPROCESSORS_ONLN) > 1) << "without a limit";
        EXPECT_EQ(video.frameWidth(), 1920);
    }
    AddressSpaceLimit limit;
    GMediaVideo video;
    std::string error;
    ASSERT_TRUE(video.open(large, &error, 1920, 1080)) << error;
    EXPECT_EQ(video.decoderThreads(), 1);
    EXPECT_EQ(video.frameWidth(), 1280);
    EXPECT_EQ(video.frameHeight(), 720);
    EXPECT_TRUE(video.advance(0.02));
    const auto shown = video.takeFrame();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->width, 1280);
    GMediaVideo refused;
    EXPECT_FALSE(refused.open(huge, &error));
    EXPECT_EQ(error, "its picture of 4096 x 2176 at 8 bits is larger than a video may have under an address-space "
                     "limit (4096 x 2160 at 8 bits)");
}

// HD clips tagged BT.709 and full-range ones: converted by their tags, within
// 3 of the standard formulas. H.264 at full range comes from the decoder
// in the full-range pixel format of old; VP9 tags plain frames.
TEST(MediaVideoPicture, ColourMatrixAndRangeAsTagged)
{
    struct Case
    {
        const char* name;
        const char* container;
        AVCodecID codec;
        AVColorSpace space;
        AVColorRange range;
        Conversion conversion;
    };
    const Case cases[] = {
        {"BT.709", "mp4", AV_CODEC_ID_H264, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, kBT709},
        {"BT.709, range untagged", "mp4", AV_CODEC_ID_H264, AVCOL_SPC_BT709, AVCOL_RANGE_UNSPECIFIED, kBT709},
        {"full range H.264", "mp4", AV_CODEC_ID_H264, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_JPEG, {0.299, 0.114, true}},
        {"full range VP9", "webm", AV_CODEC_ID_VP9, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_JPEG, {0.299, 0.114, true}},
        {"BT.709 full range VP9", "webm", AV_CODEC_ID_VP9, AVCOL_SPC_BT709, AVCOL_RANGE_JPEG, {0.2126, 0.0722, true}},
        {"BT.601 VP9", "webm", AV_CODEC_ID_VP9, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG, kBT601},
    };
    TempDir folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file(std::string("clip.") + c.container);
        ASSERT_TRUE(writeClip(path, {.width = 64, .height = 48, .frames = 3, .container = c.container,
                                     .codec = c.codec, .paint = paintRamps, .colorSpace = c.space,
                                     .colorRange = c.range}));
        const std::vector<DecodedFrame> reference = decodeReference(path, c.conversion);
        ASSERT_EQ(reference.size(), 3u);
        playAgainst(path, reference, 64, 48, [](int x, int y) { return Where{1.0 * x, 1.0 * y}; }, 0);
    }
}

// FFmpeg's own lines, from any of its threads, stay off standard error once
// a video is open.
TEST(MediaVideoPicture, FFmpegLinesStayOffStandardError)
{
    TempDir folder;
    const std::string path = folder.file("clip.avi");
    ASSERT_TRUE(writeClip(path, {}));
    GMediaVideo video;
    std::string error;
    ASSERT_TRUE(video.open(path, &error)) << error;
    av_log_set_level(AV_LOG_INFO);
    testing::internal::CaptureStderr();
    av_log(nullptr, AV_LOG_ERROR, "error while decoding MB 1 2\n");
    std::thread([] { av_log(nullptr, AV_LOG_WARNING, "deprecated pixel format used\n"); }).join();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace

namespace {

// The view gets the picture as shown: at its pixel aspect, then turned.
TEST_F(MediaVideoTest, PictureReachesTheViewTurnedAtItsPixelAspect)
{
    int32_t matrix[9];
    av_display_rotation_set(matrix, 90);
    ASSERT_TRUE(writeClip(documents_.file("turned.mp4"), {.width = 48, .height = 32, .container = "mp4",
                                                          .codec = clipCommonCodec(), .displayMatrix = matrix,
                                                          .pixelAspect = {2, 1}}));
    EXPECT_EQ(run("m:playVideo('|D|turned.mp4')"), "");
    auto* picture = driver_.find<kitui::ImageView>("videoPicture");
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(picture->pixels(), nullptr);
    EXPECT_EQ(picture->pixels()->width, 32);
    EXPECT_EQ(picture->pixels()->height, 96);
}

} // namespace
