/*
 * Builds texture atlases in two ways: from a prepared image plus a text index of named regions, or
 * by packing a null-terminated list of image files into one texture at load time. Both ways fill
 * regions_ in index order and names_ from name to index, and set the inherited data through the
 * texture manager. The two lookups read only those members. readIndex parses the comma-separated
 * index lines, using parseInt for their numbers so that long digit runs cannot overflow.
 */
#include "texturepack.h"

#include "application.h"
#include "dib.h"
#include "gstatus.h"
#include "gvfs.h"
#include "gvfsread.h"
#include "mytexturepacker.h"
#include "stringutil.h"
#include "texturemanager.h"
#include "velmoraexception.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <utility>

namespace {

// atoi's reading (leading white space, a sign, the digits up to the first
// other character, 0 when there are none), clamped to the int range where
// atoi itself would overflow.
int parseInt(const std::string& text)
{
    // The characters skipped here are the space and '\t' through '\r' (tab, line feed, vertical
    // tab, form feed, carriage return), which is the C locale's white space.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // The value is capped at INT_MAX + 1 so the long long never overflows. After negation that
        // cap is exactly INT_MIN, and otherwise it clamps to INT_MAX below. For example,
        // "-2147483648" ends at 2147483648 and is negated to INT_MIN, while "99999999999" stops at
        // 2147483648 and returns INT_MAX.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1; // stays past either limit
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// This is the deleter for the unique_ptr in readIndex, so the index file is closed on every way
// out of that function, exceptions included.
struct FileCloser
{
    void operator()(GFILE* file) const { gvfs_fclose(file); }
};

} // namespace

TexturePack::TexturePack(Application* application, const char* indexFile, const char* imageFile, int filtering,
                         int wrap, int format, bool maketransparent, unsigned int transparentcolor)
    : TextureBase(application)
{
    float scale = 1;
    // getImageSuffix may also write the image's scale into scale. Without an application there is
    // no suffix and scale stays 1.
    const char* suffix = application ? application->getImageSuffix(imageFile, &scale) : nullptr;
    const char* dot = std::strrchr(indexFile, '.');
    const std::string stem = dot ? std::string(indexFile, dot) : std::string(indexFile);
    // The suffix goes in before the extension: index "pack.txt" with suffix S gives "packS.txt". A
    // name without a dot gets the suffix at its end.
    const std::string variant = stem + (suffix ? suffix : "") + (dot ? dot : "");

    // The index is looked for first: a pack without one fails naming it,
    // whether or not its image is there.
    bool highResolution = false;
    // Each probe closes its file at once, and readIndex opens the chosen file again later. The
    // final branch takes errno from the failed open of the plain index name.
    if (GFILE* file = gvfs_fopen(variant.c_str(), "r")) {
        gvfs_fclose(file);
        highResolution = true;
    } else if (GFILE* file = gvfs_fopen(indexFile, "r")) {
        gvfs_fclose(file);
    } else {
        throw VelmoraException(gvfs_openStatus(indexFile, errno));
    }

    // The image is loaded only after an index has been found. Image errors throw from here, so the
    // index is never read for a broken image.
    data = textureManager(application)->createTextureFromFile(
        imageFile, textureParameters(filtering, wrap, format, maketransparent, transparentcolor));
    updateUvScales();

    // The high-resolution index counts in pixels of the larger image. 1 / scale maps those pixels
    // back to logical size, so scale 2 gives 0.5. The uv scales computed above are then
    // overwritten with 1.
    if (highResolution) {
        readIndex(variant.c_str(), &regions_, &names_);
        // The variant counts in pixels of the high-resolution image.
        if (!(scale > 0))
            scale = 1;
        sizeScaleX = sizeScaleY = 1 / scale;
        uvScaleX = uvScaleY = 1;
    } else {
        readIndex(indexFile, &regions_, &names_);
    }
}

TexturePack::TexturePack(Application* application, const char* const* files, int padding, int filtering, int wrap,
                         int format, bool maketransparent, unsigned int transparentcolor)
    : TextureBase(application)
{
    std::vector<std::unique_ptr<Dib>> images;
    // Each name maps to its position in files. If a file is listed twice, its name points to the
    // later index.
    for (int i = 0; files[i]; ++i) {
        images.push_back(std::make_unique<Dib>(application, files[i], true, false, maketransparent,
                                               transparentcolor));
        names_[files[i]] = i;
    }
    // An empty list creates no texture and no regions, so every lookup then fails.
    if (images.empty())
        return;

    // An image too large on its own is named; a set that fails together is not.
    const int64_t limit = MyTexturePacker::kMaxSize;
    // The check runs only for a padding between 0 and limit. The padding is widened to 64 bits so
    // that 2 * padding cannot overflow int.
    for (size_t i = 0; i < images.size() && padding >= 0 && padding <= limit; ++i) {
        if (images[i]->width() + 2 * int64_t{padding} > limit || images[i]->height() + 2 * int64_t{padding} > limit)
            throw VelmoraException(GStatus(1, (std::string(files[i]) +
                                               ": the image does not fit in one texture of at most 2048x2048 pixels.")
                                                  .c_str()));
    }

    MyTexturePacker packer;
    packer.reset(static_cast<int>(images.size()));
    for (const auto& image : images)
        packer.addRectangle(image->width(), image->height());
    int width = 0, height = 0;
    if (!packer.packRectangles(&width, &height, padding, false))
        throw VelmoraException(GStatus(1, "The images do not fit in one texture of at most 2048x2048 pixels."));

    Dib atlas(application, width, height, false);
    regions_.reserve(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        Rect region{0, 0, 0, 0, 0, 0, 0, 0};
        // The trim offsets stay 0 because each region is a whole image.
        packer.getRectangle(static_cast<int>(i), &region.x, &region.y, &region.width, &region.height);
        const Dib& image = *images[i];
        // Rows are copied one at a time, 4 bytes a pixel, using the atlas's padded width as the
        // stride. A region at x=10, y=20 in an atlas padded to 256 starts at byte (20*256+10)*4 =
        // 20520.
        for (int row = 0; row < region.height; ++row)
            std::memcpy(atlas.data() + (static_cast<size_t>(region.y + row) * atlas.paddedWidth() + region.x) * 4,
                        image.pixel(0, row), static_cast<size_t>(region.width) * 4);
        regions_.push_back(region);
        // Each source image is freed as soon as it has been copied, so the atlas and all the
        // originals are never held at once.
        images[i].reset();
    }

    // Colour keying was done per image.
    data = textureManager(application)->createTextureFromDib(std::move(atlas),
                                                              textureParameters(filtering, wrap, format));
}

void TexturePack::readIndex(const char* indexFile, std::vector<Rect>* regions, NameMap* names)
{
    std::unique_ptr<GFILE, FileCloser> file(gvfs_fopen(indexFile, "rt"));
    if (!file)
        throw VelmoraException(gvfs_openStatus(indexFile, errno));

    // The outputs are cleared only after the open has succeeded, so a failed open leaves them
    // unchanged.
    regions->clear();
    names->clear();

    char line[1024];
    std::vector<std::string> fields;
    while (gvfs_fgets(line, sizeof(line), file.get())) {
        // Removing the line feed and then the carriage return lets files with CRLF line endings
        // parse the same as files with LF endings.
        if (char* lf = std::strrchr(line, '\n'))
            *lf = '\0';
        if (char* cr = std::strrchr(line, '\r'))
            *cr = '\0';
        // The first empty line ends the index, and anything after it is ignored.
        if (line[0] == '\0')
            break;

        splitString(line, fields, ",", -1);
        // A line with fewer than nine fields is skipped silently.
        if (fields.size() < 9)
            continue;
        for (std::string& field : fields)
            field = stripString(field, "");
        // The field order is name, x, y, width, height, dx1, dy1, dx2, dy2, the same order as
        // Rect::get. A field with no digits reads as 0.
        const Rect region{parseInt(fields[1]), parseInt(fields[2]), parseInt(fields[3]), parseInt(fields[4]),
                          parseInt(fields[5]), parseInt(fields[6]), parseInt(fields[7]), parseInt(fields[8])};
        // If a name appears twice, both regions stay in the list but the name points to the later
        // one.
        regions->push_back(region);
        (*names)[fields[0]] = static_cast<int>(regions->size()) - 1;
    }
    // The file is closed here, before the emptiness check that may throw.
    file.reset();

    if (regions->empty())
        throw VelmoraException(GStatus(6008, indexFile));
}

bool TexturePack::getLocationByIndex(int index, int* x, int* y, int* width, int* height, int* dx1, int* dy1,
                                     int* dx2, int* dy2) const
{
    // An index outside the list returns false and writes none of the outputs.
    if (index < 0 || index >= static_cast<int>(regions_.size()))
        return false;
    regions_[static_cast<size_t>(index)].get(x, y, width, height, dx1, dy1, dx2, dy2);
    return true;
}

bool TexturePack::getLocationByName(const char* name, int* x, int* y, int* width, int* height, int* dx1, int* dy1,
                                    int* dx2, int* dy2) const
{
    // NameMap's transparent comparator finds the C string without building a std::string.
    const auto it = names_.find(name);
    if (it == names_.end())
        return false;
    return getLocationByIndex(it->second, x, y, width, height, dx1, dy1, dx2, dy2);
}
