/*
 * Tests texture packing at two levels. First the rectangle packer alone: the texture size it
 * picks, where it places each rectangle, and how it fails. Then TexturePack, built either from an
 * index text file read against an image, or from a list of image files packed into one texture.
 * The fixture writes images and text into the scene's resource folder and builds packs. It reads
 * regions back by index or by name, and draws a region as a Bitmap so single pixels can be
 * checked. Every region is eight ints: x, y, width, height and the four dx/dy values.
 */
#include "bitmap.h"
#include "bitmapdata.h"
#include "mytexturepacker.h"
#include "texturepack.h"
#include "velmoraexception.h"

#include "bitmap_testutil.h"
#include "refptr.h"

#include <climits>
#include <memory>

namespace {

using Location = std::vector<int>; // x, y, width, height, dx1, dy1, dx2, dy2

// Returns all eight values of the region at an index, or an empty vector when the lookup refuses
// it. One EXPECT_EQ can then check a whole region or its absence.
Location locationAt(const TexturePack& pack, int index)
{
    // Starts every field at -7 rather than zero, so a field the lookup leaves unwritten shows up
    // plainly in a failure message.
    Location l(8, -7);
    if (!pack.getLocationByIndex(index, &l[0], &l[1], &l[2], &l[3], &l[4], &l[5], &l[6], &l[7]))
        return {};
    return l;
}

// Same as locationAt, but looks the region up by name; an unknown name gives an empty vector.
Location locationOf(const TexturePack& pack, const char* name)
{
    Location l(8, -7);
    if (!pack.getLocationByName(name, &l[0], &l[1], &l[2], &l[3], &l[4], &l[5], &l[6], &l[7]))
        return {};
    return l;
}

// One packer run as the tests compare it: the chosen texture size, the placements in the order the
// rectangles were added, and whether packing succeeded.
struct Packed
{
    int width = 0, height = 0;
    std::vector<Location> rects; // x, y, width, height
    bool ok = false;
};

// Runs a fresh MyTexturePacker once, then reads placements back until getRectangle refuses an
// index. The failure test relies on index 0 being refused after a failed pack, which leaves rects
// empty.
Packed pack(const std::vector<std::pair<int, int>>& sizes, int padding, bool square = false)
{
    MyTexturePacker packer;
    // The packer is told how many rectangles are coming before the first one is added.
    packer.reset(static_cast<int>(sizes.size()));
    for (const auto& s : sizes)
        packer.addRectangle(s.first, s.second);
    Packed out;
    out.ok = packer.packRectangles(&out.width, &out.height, padding, square);
    // The loop has no bound of its own; it ends only at the first index getRectangle refuses.
    for (int i = 0;; ++i) {
        Location r(4);
        if (!packer.getRectangle(i, &r[0], &r[1], &r[2], &r[3]))
            break;
        out.rects.push_back(r);
    }
    return out;
}

} // namespace

// Each case pins the exact size and placements the packer's search settles on, so any change to
// the search order shows up here. Every expected size in these cases is a power of two.
TEST(TexturePacker, PlacesAFixedSetWhereTheSearchFindsIt)
{
    struct Case
    {
        std::vector<std::pair<int, int>> sizes;
        int padding;
        int width, height;
        std::vector<Location> rects;
    };
    // Worked example for padding: one 10 x 10 rectangle with padding 2 sits at (2, 2), so the
    // padding is added before it as well. In the padded three-rectangle case, 32 x 16 sits at (1,
    // 1) and 16 x 32 at (35, 1), because 1 + 32 + 2 = 35: one pixel after the first rectangle and
    // one before the second. The third sits at y = 35 for the same reason.
    const Case cases[] = {
        {{{10, 10}}, 0, 16, 16, {{0, 0, 10, 10}}},
        {{{10, 10}}, 2, 16, 16, {{2, 2, 10, 10}}},
        // 32 x 32 fails the area test; the wider of the two halves comes first.
        {{{32, 32}, {32, 32}}, 0, 64, 32, {{0, 0, 32, 32}, {32, 0, 32, 32}}},
        {{{32, 16}, {16, 32}, {16, 16}}, 0, 64, 32, {{0, 0, 32, 16}, {32, 0, 16, 32}, {0, 16, 16, 16}}},
        // Grown to 34 high, nothing of area 2048 holds them.
        {{{32, 16}, {16, 32}, {16, 16}}, 1, 64, 64, {{1, 1, 32, 16}, {35, 1, 16, 32}, {1, 35, 16, 16}}},
        {{{2048, 1}}, 0, 2048, 1, {{0, 0, 2048, 1}}},
    };
    // Case has no name, so each failure message names the case by its rectangle count and padding.
    for (const Case& c : cases) {
        const Packed p = pack(c.sizes, c.padding);
        EXPECT_TRUE(p.ok);
        EXPECT_EQ(p.width, c.width) << c.sizes.size() << " rectangles, padding " << c.padding;
        EXPECT_EQ(p.height, c.height) << c.sizes.size() << " rectangles, padding " << c.padding;
        EXPECT_EQ(p.rects, c.rects) << c.sizes.size() << " rectangles, padding " << c.padding;
    }
}

// Two 32 x 32 rectangles fit in 64 x 32 without the flag, as the fixed set shows. With square set
// to true the result must be 64 x 64.
TEST(TexturePacker, SquareOnlyTriesSquares)
{
    const Packed p = pack({{32, 32}, {32, 32}}, 0, true);
    EXPECT_EQ(p.width, 64);
    EXPECT_EQ(p.height, 64);
}

// Nothing up to 2048 x 2048 holds them: no size and no placement to read.
TEST(TexturePacker, ReportsFailureWithNoResults)
{
    // The first two inputs are 2049 in one dimension, one past the 2048 limit. Two 2000 x 2000
    // rectangles cannot share a 2048 x 2048 texture. An INT_MAX width must fail in the same way as
    // the others.
    const std::vector<std::vector<std::pair<int, int>>> inputs = {
        {{2049, 1}},
        {{1, 2049}},
        {{2000, 2000}, {100, 100}, {2000, 2000}},
        {{INT_MAX, 1}},
    };
    // A failed pack leaves the size at 0 x 0 and no placement to read back.
    for (const auto& sizes : inputs) {
        const Packed p = pack(sizes, 0);
        EXPECT_FALSE(p.ok) << sizes[0].first << "x" << sizes[0].second;
        EXPECT_EQ(p.width, 0);
        EXPECT_EQ(p.height, 0);
        EXPECT_TRUE(p.rects.empty());
    }
    // 2046 + 2 + 2 = 2050, which is over 2048, so padding on both sides counts against the limit.
    EXPECT_FALSE(pack({{2046, 1}}, 2).ok) << "the padding counts";
    // Even a 1 x 1 rectangle fails when the padding is INT_MAX.
    EXPECT_FALSE(pack({{1, 1}}, INT_MAX).ok);
}

namespace {

// Fixture on the "texturepack" BitmapScene. Its helpers write the test images and build packs with
// nearest filtering, clamping and RGBA8888, the same for every test.
class TexturePackTest : public BitmapScene
{
protected:
    TexturePackTest() : BitmapScene("texturepack") {}

    // A 16 x 8 image in four 4-wide colour columns (red, green, blue, white).
    void writeColumns(const char* name = "pack.png")
    {
        writeImage(name, 16, 8,
                   {{0, 0, 4, 8, 255, 0, 0}, {4, 0, 4, 8, 0, 255, 0}, {8, 0, 4, 8, 0, 0, 255},
                    {12, 0, 4, 8, 255, 255, 255}});
    }

    // The caller owns the returned reference. The tests adopt it, unref it, or give it to a
    // unique_ptr that unrefs it.
    TexturePack* fromIndex(const char* index, const char* image = "pack.png")
    {
        return new TexturePack(&app, index, image, TextureParameters::eNearest, TextureParameters::eClamp,
                               TextureParameters::eRGBA8888, false, 0);
    }

    // The constructor takes a null-terminated array of file names, so nullptr is appended to this
    // by-value copy. An empty list becomes just {nullptr}.
    TexturePack* fromList(std::vector<const char*> files, int padding)
    {
        files.push_back(nullptr);
        return new TexturePack(&app, files.data(), padding, TextureParameters::eNearest, TextureParameters::eClamp,
                               TextureParameters::eRGBA8888, false, 0);
    }

    // Draws a bitmap of the pack's region at the origin.
    void drawRegion(TexturePack* pack, const Location& l)
    {
        // The eight location values go to BitmapData in the same order getLocation* returns them.
        BitmapData* region = new BitmapData(pack, l[0], l[1], l[2], l[3], l[4], l[5], l[6], l[7]);
        Bitmap* bitmap = new Bitmap(&app, region);
        // The region's reference is released once the Bitmap has been made from it, and the
        // bitmap's once it has been rendered.
        region->unref();
        render(bitmap);
        bitmap->unref();
    }
};

} // namespace

// Each case is an index file read against the same image; want lists the
// regions by index, or error the status the constructor throws.
TEST_F(TexturePackTest, IndexFileCases)
{
    // Every case below reads the same 16 x 8 image; only pack.txt changes between cases.
    writeColumns();
    struct Case
    {
        const char* what;
        std::string text;
        std::vector<Location> want;
        int error;
    };
    // A name of 1100 characters, used to check that a long line is still read as one region.
    const std::string longName(1100, 'n');
    // Worked readings. "8 fields skipped" has only seven numbers, so that line is dropped and the
    // next one is kept. In "atoi reading", "12abc" gives 12, "x" 0, "+4" 4, "0x10" 0, an empty
    // field 0, " 7 7" gives 7 and "1e3" gives 1. In "clamped", 99999999999 and 2147483648 read as
    // INT_MAX. A blank line stops the reading, so a blank first line leaves no region and the 6008
    // error follows. The NUL case passes its length of 22 so the NUL really is in the file.
    const Case cases[] = {
        {"plain", "a,0,0,4,8,1,2,3,4\nb,4,0,4,8,0,0,0,0\n", {{0, 0, 4, 8, 1, 2, 3, 4}, {4, 0, 4, 8, 0, 0, 0, 0}}, 0},
        {"no final newline", "a,1,2,3,4,5,6,7,8", {{1, 2, 3, 4, 5, 6, 7, 8}}, 0},
        {"crlf", "a,1,2,3,4,5,6,7,8\r\nb,8,7,6,5,4,3,2,1\r\n", {{1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}}, 0},
        {"8 fields skipped", "a,1,2,3,4,5,6,7\nb,1,1,1,1,1,1,1,1\n", {{1, 1, 1, 1, 1, 1, 1, 1}}, 0},
        {"10 fields", "a,1,2,3,4,5,6,7,8,99\n", {{1, 2, 3, 4, 5, 6, 7, 8}}, 0},
        {"white space", " a , 1 ,\t2, 3 ,4,5,6,7, 8 \n", {{1, 2, 3, 4, 5, 6, 7, 8}}, 0},
        {"blank line ends", "a,1,1,1,1,1,1,1,1\n\nb,2,2,2,2,2,2,2,2\n", {{1, 1, 1, 1, 1, 1, 1, 1}}, 0},
        {"spaces are no blank line", "   \na,1,1,1,1,1,1,1,1\n", {{1, 1, 1, 1, 1, 1, 1, 1}}, 0},
        {"atoi reading", "a,12abc,x,-3,+4,0x10,, 7 7,1e3\n", {{12, 0, -3, 4, 0, 0, 7, 1}}, 0},
        {"clamped", "a,99999999999,-99999999999,2147483647,-2147483648,2147483648,0,0,0\n",
         {{INT_MAX, INT_MIN, INT_MAX, INT_MIN, INT_MAX, 0, 0, 0}}, 0},
        {"long line continues", longName + ",1,2,3,4,5,6,7,8\n", {{1, 2, 3, 4, 5, 6, 7, 8}}, 0},
        {"long line of commas", std::string(3000, ','), {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0},
                                                         {0, 0, 0, 0, 0, 0, 0, 0}}, 0},
        {"NUL cuts the line", std::string("a,1,2\0,3,4,5,6,7,8,9\n", 22), {}, 6008},
        {"empty first line", "\na,1,1,1,1,1,1,1,1\n", {}, 6008},
        {"empty file", "", {}, 6008},
        {"only short lines", "a,1,2\nb\n", {}, 6008},
    };
    // Each case rewrites pack.txt and builds a new pack from it.
    for (const Case& c : cases) {
        writeText("pack.txt", c.text);
        // Releases the pack with unref at the end of each pass, even after a failed EXPECT. It
        // stays null when the constructor throws.
        std::unique_ptr<TexturePack, void (*)(TexturePack*)> pack(nullptr, [](TexturePack* p) { p->unref(); });
        int error = 0;
        std::string message;
        try {
            pack.reset(fromIndex("pack.txt"));
        } catch (const VelmoraException& e) {
            // Both the status code and the message are kept, since the error cases check both.
            error = e.status().errorCode();
            message = e.what();
        }
        EXPECT_EQ(error, c.error) << c.what;
        // A failed construction has no regions to read, so the region check is skipped.
        if (error) {
            EXPECT_EQ(message, "pack.txt: File does not contain texture region information.") << c.what;
            continue;
        }
        std::vector<Location> got;
        // Regions are read by index, so got lists them in file order.
        for (int i = 0; i < pack->regionCount(); ++i)
            got.push_back(locationAt(*pack, i));
        EXPECT_EQ(got, c.want) << c.what;
    }
}

TEST_F(TexturePackTest, NamesAndOutOfRangeLookups)
{
    writeColumns();
    // "red" appears twice, with a region with an empty name between them, giving three regions at
    // indexes 0 to 2.
    writeText("pack.txt", "red,0,0,4,8,0,0,0,0\n,4,0,4,8,0,0,0,0\nred,8,0,4,8,1,1,1,1\n");
    auto pack = adoptRef<TexturePack>(fromIndex("pack.txt"));
    // For a duplicated name, the name lookup returns the later line, while index 0 still holds the
    // earlier one.
    EXPECT_EQ(locationOf(*pack, "red"), (Location{8, 0, 4, 8, 1, 1, 1, 1})) << "the later line wins";
    EXPECT_EQ(locationAt(*pack, 0), (Location{0, 0, 4, 8, 0, 0, 0, 0})) << "the earlier stays by index";
    // The empty name is a real key: it finds the middle line.
    EXPECT_EQ(locationOf(*pack, ""), (Location{4, 0, 4, 8, 0, 0, 0, 0})) << "an empty name is a name";
    EXPECT_EQ(locationOf(*pack, "blue"), Location{});

    // 42 is a marker: the refused lookups below must not write to x.
    int x = 42;
    EXPECT_FALSE(pack->getLocationByIndex(-1, &x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(pack->getLocationByIndex(3, &x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    // Index -1 and index 3 (one past the last) both return false and leave x alone.
    EXPECT_EQ(x, 42) << "nothing written";
}

// A missing index or image throws status 6000 with a message that names the missing file. When
// both are missing the index is named, so the index is opened first.
TEST_F(TexturePackTest, MissingFilesNameTheFile)
{
    writeColumns();
    struct Case { const char* index; const char* image; const char* message; };
    const Case cases[] = {
        {"none.txt", "pack.png", "none.txt: No such file or directory."},
        {"pack.txt", "none.png", "none.png: No such file or directory."},
        {"none.txt", "none.png", "none.txt: No such file or directory."}, // the index is looked for first
    };
    // pack.txt exists for the cases that name it, so only the file called "none" is missing.
    writeText("pack.txt", "a,0,0,4,8,0,0,0,0\n");
    for (const Case& c : cases) {
        try {
            // The constructor should throw; the unref and ADD_FAILURE run only if it does not.
            fromIndex(c.index, c.image)->unref();
            ADD_FAILURE() << c.index << " " << c.image << " loaded";
        } catch (const VelmoraException& e) {
            EXPECT_EQ(e.status().errorCode(), 6000);
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// Blue's region has dx1 = 2 and dy1 = 3. Its 4 x 8 pixels are drawn from (2, 3) to (2 + 4 - 1, 3 +
// 8 - 1) = (5, 10), so (1, 2) and (6, 10) stay black and the offset area is not painted.
TEST_F(TexturePackTest, IndexRegionsDrawTheirPixels)
{
    writeColumns();
    writeText("pack.txt", "green,4,0,4,8,0,0,0,0\nblue,8,0,4,8,2,3,0,0\n");
    auto pack = adoptRef<TexturePack>(fromIndex("pack.txt"));
    // A plain image with no variant gives size and texture-coordinate scales of 1.
    EXPECT_FLOAT_EQ(pack->sizeScaleX, 1);
    EXPECT_FLOAT_EQ(pack->uvScaleX, 1);
    // Green is 4 x 8 at offset zero, so pixels (0, 0) to (3, 7) are green and (4, 0) is black.
    drawRegion(pack, locationOf(*pack, "green"));
    EXPECT_TRUE(pixelIs(0, 0, 0, 255, 0));
    EXPECT_TRUE(pixelIs(3, 7, 0, 255, 0));
    EXPECT_TRUE(pixelIs(4, 0, 0, 0, 0));
    drawRegion(pack, locationOf(*pack, "blue"));
    // Inside the dx/dy offset, so nothing is drawn there.
    EXPECT_TRUE(pixelIs(1, 2, 0, 0, 0)) << "padding is not drawn";
    EXPECT_TRUE(pixelIs(2, 3, 0, 0, 255));
    EXPECT_TRUE(pixelIs(5, 10, 0, 0, 255));
    EXPECT_TRUE(pixelIs(6, 10, 0, 0, 0));
}

// With a high-resolution image and its own index, the index counts in the
// variant's pixels and the pack draws at half size.
TEST_F(TexturePackTest, HighResolutionIndexVariant)
{
    // With these settings the loader picks the @2x files, as the region values below show.
    app.setImageScales({{"@2x", 2.0f}});
    app.setLogicalScaleMode(5);
    app.setResolution(640, 960);
    writeColumns("pack.png");
    writeImage("pack@2x.png", 32, 16,
               {{0, 0, 8, 16, 255, 0, 0}, {8, 0, 8, 16, 0, 255, 0}, {16, 0, 8, 16, 0, 0, 255},
                {24, 0, 8, 16, 255, 255, 255}});
    writeText("pack.txt", "blue,8,0,4,8,0,0,0,0\n");
    writeText("pack@2x.txt", "blue,16,0,8,16,0,0,0,0\n");

    TexturePack* pack = fromIndex("pack.txt");
    EXPECT_EQ(locationOf(*pack, "blue"), (Location{16, 0, 8, 16, 0, 0, 0, 0}));
    // Half, because the variant is twice the size of the plain image.
    EXPECT_FLOAT_EQ(pack->sizeScaleX, 0.5f);
    EXPECT_FLOAT_EQ(pack->sizeScaleY, 0.5f);
    EXPECT_FLOAT_EQ(pack->uvScaleX, 1);
    drawRegion(pack, locationOf(*pack, "blue"));
    EXPECT_TRUE(pixelIs(0, 0, 0, 0, 255));
    EXPECT_TRUE(pixelIs(3, 7, 0, 0, 255));
    EXPECT_TRUE(pixelIs(4, 0, 0, 0, 0));
    EXPECT_TRUE(pixelIs(0, 8, 0, 0, 0));
    pack->unref();

    // Without the variant index the plain one is read in logical units.
    std::filesystem::remove(drives.resource("pack@2x.txt"));
    pack = fromIndex("pack.txt");
    EXPECT_EQ(locationOf(*pack, "blue"), (Location{8, 0, 4, 8, 0, 0, 0, 0}));
    EXPECT_FLOAT_EQ(pack->sizeScaleX, 1);
    EXPECT_FLOAT_EQ(pack->uvScaleX, 2);
    drawRegion(pack, locationOf(*pack, "blue"));
    EXPECT_TRUE(pixelIs(0, 0, 0, 0, 255));
    EXPECT_TRUE(pixelIs(3, 7, 0, 0, 255));
    EXPECT_TRUE(pixelIs(4, 0, 0, 0, 0));
    pack->unref();
}

// The same three sizes and padding 1 as the packer's fixed case, so the texture is 64 x 64 and the
// placements match: (1, 1), (35, 1) and (1, 35). Each region is named after its file.
TEST_F(TexturePackTest, PackedFromAListOfImages)
{
    writeImage("a.png", 32, 16, {{0, 0, 32, 16, 255, 0, 0}});
    writeImage("b.png", 16, 32, {{0, 0, 16, 32, 0, 255, 0}});
    writeImage("c.png", 16, 16, {{0, 0, 16, 16, 0, 0, 255}});
    TexturePack* pack = fromList({"a.png", "b.png", "c.png"}, 1);
    ASSERT_EQ(pack->regionCount(), 3);
    // The packed texture's own size, read from the pack's data.
    EXPECT_EQ(pack->data->width, 64);
    EXPECT_EQ(pack->data->height, 64);
    EXPECT_EQ(locationOf(*pack, "a.png"), (Location{1, 1, 32, 16, 0, 0, 0, 0}));
    EXPECT_EQ(locationOf(*pack, "b.png"), (Location{35, 1, 16, 32, 0, 0, 0, 0}));
    EXPECT_EQ(locationAt(*pack, 2), (Location{1, 35, 16, 16, 0, 0, 0, 0}));

    drawRegion(pack, locationOf(*pack, "b.png"));
    EXPECT_TRUE(pixelIs(0, 0, 0, 255, 0));
    EXPECT_TRUE(pixelIs(15, 31, 0, 255, 0));
    EXPECT_TRUE(pixelIs(16, 0, 0, 0, 0));
    drawRegion(pack, locationOf(*pack, "c.png"));
    EXPECT_TRUE(pixelIs(0, 0, 0, 0, 255));
    EXPECT_TRUE(pixelIs(15, 15, 0, 0, 255));
    EXPECT_TRUE(pixelIs(0, 16, 0, 0, 0));
    pack->unref();

    // An empty list builds a pack with no texture data and no regions; a Bitmap on it still
    // renders, and draws nothing.
    auto empty = adoptRef<TexturePack>(fromList({}, 2));
    EXPECT_EQ(empty->data, nullptr);
    EXPECT_EQ(empty->regionCount(), 0);
    // The Bitmap is built on the whole pack, not on one region.
    auto bitmap = adoptRef(new Bitmap(&app, empty));
    render(bitmap);
    EXPECT_TRUE(pixelIs(0, 0, 0, 0, 0)) << "an empty pack draws nothing";
}

// 2046 + 2 × 2 = 2050 is over 2048, so the image is refused by name, with the 2048 x 2048 limit in
// the message.
TEST_F(TexturePackTest, ImagesTooLargeForOneTexture)
{
    // Only the size matters here, so the image is written with no coloured rectangles.
    writeImage("wide.png", 2046, 1, {});
    try {
        fromList({"wide.png"}, 2)->unref();
        ADD_FAILURE() << "packed";
    } catch (const VelmoraException& e) {
        EXPECT_STREQ(e.what(), "wide.png: the image does not fit in one texture of at most 2048x2048 pixels.");
    }
    try {
        // At padding 0 wide.png fits, so the only failure left is the missing second file, named
        // in the message.
        fromList({"wide.png", "missing.png"}, 0)->unref();
        ADD_FAILURE() << "packed";
    } catch (const VelmoraException& e) {
        EXPECT_STREQ(e.what(), "missing.png: No such file or directory.");
    }
}
