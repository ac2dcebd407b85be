// The editable image class "Media" over CImg. Files are read by the engine's
// own decoders (their size limits) and written only as PNG or JPEG through
// libpng and libjpeg: CImg must never start an outside program.
#define cimg_display 0
#define cimg_use_png
#define cimg_use_jpeg
// Keeps CImg from printing its own messages; failures still arrive as CImgException, which guarded
// turns into a Lua error.
#define cimg_verbosity 0
#include <CImg.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "binderutil.h"
#include "glsurface.h"
#include "gmedia.h"
#include "gpath.h"
#include "gproxy.h"
#include "gvfs.h"
#include "storefile.h"
#include "stringutil.h"

namespace {

using Image = cimg_library::CImg<unsigned char>;

// One Lua "Media" object: the pixels, the file that save writes, and the running rotation. Most
// methods first check their arguments and then return doing nothing when the image has no pixels.
class GMedia : public GProxy
{
public:
    GMedia() : GProxy(GTYPE_OBJECT) {}
    // Set once by create: the unique "|D|" name for a blank image, or the native path of the
    // working copy for one read from a file. getPath returns it and save writes to it; copy never
    // changes it.
    std::string path;
    // The sum of every angle given to setRotation, never reduced modulo 360. The pixels themselves
    // are rotated on each call, so this is only reported back.
    float rotation = 0;
    // Four channels (RGBA) of one depth slice in CImg's planar layout: each channel is a whole
    // width x height plane.
    Image image;

    bool empty() const { return image.is_empty(); }
};

GMedia* checkMedia(lua_State* L, int index = 1)
{
    return static_cast<GMedia*>(binderutil_checkInstance(L, "Media", index));
}

int toInt(lua_Number value)
{
    return binderutil_clampInt(value);
}

int checkInt(lua_State* L, int index)
{
    return toInt(binderutil_checkNumber(L, index));
}

// NaN (value != value) and magnitudes of 9.2e18 or more give 0, because converting them to int64
// would be undefined. Otherwise the low byte of the truncated value is used: 300 gives 44, and -1
// gives 255 through two's complement.
unsigned char colourByte(lua_Number value)
{
    if (!(value == value) || std::fabs(value) >= 9.2e18)
        return 0;
    return static_cast<unsigned char>(static_cast<uint64_t>(static_cast<int64_t>(value)) & 0xFF);
}

// 0xRRGGBB with an alpha byte.
void colourOf(lua_Number colour, unsigned char alpha, unsigned char rgba[4])
{
    int64_t value = 0;
    if (colour == colour && std::fabs(colour) < 9.2e18)
        value = static_cast<int64_t>(colour);
    const uint64_t bits = static_cast<uint64_t>(value);
    rgba[0] = static_cast<unsigned char>((bits >> 16) & 0xFF);
    rgba[1] = static_cast<unsigned char>((bits >> 8) & 0xFF);
    rgba[2] = static_cast<unsigned char>(bits & 0xFF);
    rgba[3] = alpha;
}

// Scales 0..1 to a byte by truncation: 0.5 gives 127.5, which becomes 127. NaN and values of 0 or
// less give 0; 1 or more gives 255.
unsigned char alphaByte(float alpha)
{
    const float scaled = alpha * 255.0f;
    if (!(scaled > 0))
        return 0;
    return scaled >= 255.0f ? 255 : static_cast<unsigned char>(scaled);
}

// The drawing colour and opacity of the blend flag: blended, the colour is
// opaque and drawn with the alpha as opacity; otherwise it carries the alpha
// and replaces the pixels.
float drawColour(lua_Number colour, float alpha, bool blend, unsigned char rgba[4])
{
    colourOf(colour, blend ? 255 : alphaByte(alpha), rgba);
    return blend ? alpha : 1.0f;
}


// Raises a Lua error instead of returning, so callers may cast the sizes to int after it.
void checkSize(lua_State* L, double width, double height)
{
    if (!gmedia_sizeAllowed(width, height))
        binderutil_raiseText(L, "image size out of range: " + std::to_string(static_cast<long long>(width)) + " x " +
                     std::to_string(static_cast<long long>(height)) + " (1 to 8192 a side, at most 4096 x 4096 pixels)");
}

// Converts the decoder's interleaved RGBA (pixel i, channel c at i*4+c) into planes (c*plane+i). A
// 2x1 image R0G0B0A0R1G1B1A1 becomes R0R1 G0G1 B0B1 A0A1. On failure, image is left untouched and
// error holds the decoder's reason.
bool loadImage(const std::string& path, Image* image, std::string* error)
{
    GLImage decoded;
    if (!gmedia_decodeFile(path, &decoded, error))
        return false;
    image->assign(decoded.width, decoded.height, 1, 4);
    const size_t plane = static_cast<size_t>(decoded.width) * decoded.height;
    unsigned char* data = image->data();
    for (size_t i = 0; i < plane; ++i)
        for (size_t c = 0; c < 4; ++c)
            data[c * plane + i] = decoded.rgba[i * 4 + c];
    return true;
}

// PNG with four channels, JPEG with three; written beside the target and
// renamed, so a failure leaves no half file.
bool saveImage(const Image& image, const std::string& path, std::string* error)
{
    const std::string extension = lowerExtension(path);
    const bool jpeg = extension == "jpg" || extension == "jpeg";
    if (!jpeg && extension != "png") {
        *error = "cannot save " + path + ": only png, jpg and jpeg files are written";
        return false;
    }
    if (image.is_empty()) {
        *error = "cannot save " + path + ": the image has no pixels";
        return false;
    }
    // The project folder is read-only for every writer, however it is named.
    if (gvfs_isReadOnlyPath(path.c_str(), false)) {
        *error = "cannot save " + path + ": " + std::strerror(EACCES);
        return false;
    }
    const StoreReplace done = storefile_replace(path, 0644, [&](std::FILE* file) {
        try {
            // JPEG gets a shared view of channels 0..2, dropping alpha without copying, at quality
            // 100. The exception is caught inside the writer, so storefile_replace sees only a
            // false result.
            if (jpeg)
                image.get_shared_channels(0, 2).save_jpeg(file, 100);
            else
                image.save_png(file);
        } catch (const cimg_library::CImgException& e) {
            *error = "cannot save " + path + ": " + e.what();
            return false;
        }
        return true;
    });
    if (done == StoreReplace::Done)
        return true;
    // An empty message means the failure came from storefile_replace itself rather than from CImg.
    // errno is reported then, or EIO if errno was left at 0.
    if (error->empty())
        *error = "cannot save " + path + ": " + std::strerror(errno ? errno : EIO);
    return false;
}

// The instance must be on the stack before mapping, because gmedia_mapObject is given index -1.
void pushMedia(lua_State* L, GMedia* media)
{
    binder_pushInstance(L, "Media", media);
    gmedia_mapObject(L, media, -1);
}

// ---- the class -----------------------------------------------------------------

int create(lua_State* L)
{
    // Two numbers make a blank, fully transparent black image that exists on disk only after save.
    // Anything else is read as a path to an existing PNG or JPEG file.
    if (lua_type(L, 1) == LUA_TNUMBER && lua_type(L, 2) == LUA_TNUMBER) {
        // Fractions are dropped before the size check (10.9 becomes 10), so the int casts below
        // are in range.
        const double width = std::trunc(lua_tonumber(L, 1));
        const double height = std::trunc(lua_tonumber(L, 2));
        checkSize(L, width, height);
        auto* media = new GMedia;
        media->image.assign(static_cast<int>(width), static_cast<int>(height), 1, 4, 0);
        media->path = gmedia_uniquePath("|D|", gmedia_timeStamp("%Y%m%d_%I%M%S"), "_velmora.png");
        pushMedia(L, media);
        return 1;
    }
    const char* path = binderutil_checkString(L, 1);
    // The existence check comes first, so a missing file gives this fixed message instead of a
    // decoder error.
    if (!gmedia_fileExists(gpath_getNativePath(path)))
        binderutil_raiseText(L, "File does not exist");
    std::string working, error;
    Image image;
    // A resource file is first copied to "|D|", so later saves write the copy and never the
    // resource.
    if (!gmedia_copyResourceToDocuments(path, &working, &error) || !loadImage(working, &image, &error))
        binderutil_raiseText(L, error);
    auto* media = new GMedia;
    // Swapping moves the decoded buffer into the object without copying the pixels.
    media->image.swap(image);
    media->path = gpath_getNativePath(working.c_str());
    pushMedia(L, media);
    return 1;
}

int getPath(lua_State* L)
{
    lua_pushstring(L, checkMedia(L)->path.c_str());
    return 1;
}

// Pixel access is 1-based and clamped to the nearest edge pixel.
void pixelAt(const GMedia* media, lua_Number x, lua_Number y, int* column, int* row)
{
    *column = std::min(std::max(toInt(x) - 1 < 0 ? 0 : toInt(x) - 1, 0), media->image.width() - 1);
    *row = std::min(std::max(toInt(y) - 1 < 0 ? 0 : toInt(y) - 1, 0), media->image.height() - 1);
}

// Returns r, g and b as 0..255 and alpha as 0..1. Coordinates are 1-based and clamped: x of 1
// reads column 0, 0 or below also reads column 0, and anything past the width reads the last
// column. An empty image gives four zeros.
int getPixel(lua_State* L)
{
    GMedia* media = checkMedia(L);
    const lua_Number x = binderutil_checkNumber(L, 2);
    const lua_Number y = binderutil_checkNumber(L, 3);
    if (media->empty()) {
        for (int i = 0; i < 4; ++i)
            lua_pushnumber(L, 0);
        return 4;
    }
    int column, row;
    pixelAt(media, x, y, &column, &row);
    for (int c = 0; c < 3; ++c)
        lua_pushnumber(L, media->image(column, row, 0, c));
    lua_pushnumber(L, static_cast<float>(media->image(column, row, 0, 3)) / 255.0f);
    return 4;
}

// Two forms: (x, y, r, g, b, [alpha], [blend]) or (x, y, 0xRRGGBB, [alpha], [blend]). The alpha
// defaults to 1.
int setPixel(lua_State* L)
{
    GMedia* media = checkMedia(L);
    const lua_Number x = binderutil_checkNumber(L, 2);
    const lua_Number y = binderutil_checkNumber(L, 3);
    unsigned char rgba[4];
    float alpha;
    bool blend;
    if (lua_isnumber(L, 4) && lua_isnumber(L, 5) && lua_isnumber(L, 6)) {
        alpha = static_cast<float>(binderutil_optNumber(L, 7, 1));
        blend = lua_toboolean(L, 8) != 0;
        rgba[0] = colourByte(lua_tonumber(L, 4));
        rgba[1] = colourByte(lua_tonumber(L, 5));
        rgba[2] = colourByte(lua_tonumber(L, 6));
    } else if (lua_isnumber(L, 4)) {
        alpha = static_cast<float>(binderutil_optNumber(L, 5, 1));
        blend = lua_toboolean(L, 6) != 0;
        colourOf(lua_tonumber(L, 4), 0, rgba);
    } else {
        // Arguments matching neither form are ignored without an error.
        return 0;
    }
    if (media->empty())
        return 0;
    int column, row;
    pixelAt(media, x, y, &column, &row);
    // Blended, CImg mixes the opaque colour into the pixel with alpha as opacity. Otherwise all
    // four channels are overwritten, including the alpha byte.
    if (blend) {
        rgba[3] = 255;
        media->image.draw_point(column, row, rgba, alpha);
    } else {
        rgba[3] = alphaByte(alpha);
        for (int c = 0; c < 4; ++c)
            media->image(column, row, 0, c) = rgba[c];
    }
    return 0;
}

// An empty image answers 0.
int getWidth(lua_State* L)
{
    lua_pushinteger(L, checkMedia(L)->image.width());
    return 1;
}

int getHeight(lua_State* L)
{
    lua_pushinteger(L, checkMedia(L)->image.height());
    return 1;
}

// The -100 values keep 100% of the depth and of the four channels; interpolation 5 is CImg's
// cubic.
void resizeTo(lua_State* L, GMedia* media, double width, double height)
{
    checkSize(L, width, height);
    media->image.resize(static_cast<int>(width), static_cast<int>(height), -100, -100, 5);
}

// Resizes one side to the argument; the other keeps the ratio (integer
// division) or its size.
int resizeSide(lua_State* L, bool width)
{
    GMedia* media = checkMedia(L);
    const double side = std::trunc(binderutil_checkNumber(L, 2));
    const bool keepRatio = lua_isnoneornil(L, 3) || lua_toboolean(L, 3);
    if (media->empty())
        return 0;
    const double given = width ? media->image.width() : media->image.height();
    const double other = width ? media->image.height() : media->image.width();
    const double kept = keepRatio ? std::floor(side * other / given) : other;
    resizeTo(L, media, width ? side : kept, width ? kept : side);
    return 0;
}

int resizeWidth(lua_State* L)
{
    return resizeSide(L, true);
}

int resizeHeight(lua_State* L)
{
    return resizeSide(L, false);
}

// fill defaults to true and keepRatio to false. With the ratio kept and fill on, the image is
// scaled to cover w x h and then its centre is cropped; with fill off, it is scaled to fit inside.
int resize(lua_State* L)
{
    GMedia* media = checkMedia(L);
    const double w = std::trunc(binderutil_checkNumber(L, 2));
    const double h = std::trunc(binderutil_checkNumber(L, 3));
    const bool fill = lua_isnoneornil(L, 4) || lua_toboolean(L, 4);
    const bool keepRatio = lua_toboolean(L, 5) != 0;
    if (media->empty())
        return 0;
    checkSize(L, w, h);
    if (!keepRatio) {
        resizeTo(L, media, w, h);
        return 0;
    }
    const double W = media->image.width(), H = media->image.height();
    const double keptHeight = std::trunc(w / W * H);
    const double keptWidth = std::trunc(W * h / H);
    // Example: 400x200 to 100x100. keptHeight = 50 < 100, so the image is resized to 200x100. Then
    // x0 = 50 and the crop keeps columns 50..149, giving exactly 100x100.
    if (fill) {
        if (keptHeight >= h)
            resizeTo(L, media, w, keptHeight);
        else
            resizeTo(L, media, keptWidth, h);
        const int x0 = static_cast<int>(std::fabs(w - media->image.width()) * 0.5);
        const int y0 = static_cast<int>(std::fabs(h - media->image.height()) * 0.5);
        media->image.crop(x0, y0, x0 + static_cast<int>(w) - 1, y0 + static_cast<int>(h) - 1, 0);
    } else if (keptHeight > h) {
        resizeTo(L, media, keptWidth, h);
    } else {
        resizeTo(L, media, w, keptHeight);
    }
    return 0;
}

// CImg's rotate enlarges the image to the rotated bounding box, so that box is checked first. A
// 100x100 image at 45 degrees becomes round(141.4) = 141 on each side. A rejected size leaves both
// the pixels and rotation unchanged.
int setRotation(lua_State* L)
{
    GMedia* media = checkMedia(L);
    const float angle = static_cast<float>(binderutil_checkNumber(L, 2));
    if (!std::isfinite(angle))
        binderutil_raiseText(L, "rotation angle must be a finite number");
    if (media->empty())
        return 0;
    // The whole rotated image must fit the size limits.
    const double radians = static_cast<double>(cimg_library::cimg::mod(angle, 360.0f)) * M_PI / 180.0;
    const double c = std::fabs(std::cos(radians)), s = std::fabs(std::sin(radians));
    const double W = media->image.width(), H = media->image.height();
    checkSize(L, std::round(W * c + H * s), std::round(W * s + H * c));
    media->rotation += angle;
    media->image.rotate(angle, 0, 1);
    return 0;
}

int getRotation(lua_State* L)
{
    lua_pushnumber(L, checkMedia(L)->rotation);
    return 1;
}

// With a colour, border rows and columns whose four channels all equal that colour with alpha 255
// are removed. Without one, a null colour leaves the choice to CImg.
int trim(lua_State* L)
{
    GMedia* media = checkMedia(L);
    const bool withColour = !lua_isnoneornil(L, 2);
    const lua_Number colour = withColour ? binderutil_checkNumber(L, 2) : 0;
    if (media->empty())
        return 0;
    if (withColour) {
        unsigned char rgba[4];
        colourOf(colour, 255, rgba);
        media->image.autocrop(rgba, "zyx");
    } else {
        media->image.autocrop(static_cast<const unsigned char*>(nullptr), "zyx");
    }
    return 0;
}

// Unlike pixel access, x and y here are 0-based: crop(0, 0, 10, 10) keeps the top-left 10x10.
// Parts of the rectangle outside the image come out as 0, which is transparent black.
int crop(lua_State* L)
{
    GMedia* media = checkMedia(L);
    const int x = checkInt(L, 2);
    const int y = checkInt(L, 3);
    const double w = std::trunc(binderutil_checkNumber(L, 4));
    const double h = std::trunc(binderutil_checkNumber(L, 5));
    if (media->empty())
        return 0;
    checkSize(L, w, h);
    const long long W = media->image.width(), H = media->image.height();
    if (x >= W || y >= H || x + static_cast<long long>(w) <= 0 || y + static_cast<long long>(h) <= 0) {
        // Wholly outside: all of it becomes 0, and the corner arithmetic
        // stays clear of the int range's ends.
        media->image.assign(static_cast<int>(w), static_cast<int>(h), 1, 4, 0);
        return 0;
    }
    media->image.crop(x, y, static_cast<int>(x + w - 1), static_cast<int>(y + h - 1), 0);
    return 0;
}

// Writes to another file without changing path. The extension is checked before the empty test, so
// a bad name raises even for an empty image, and an empty image writes nothing.
int copy(lua_State* L)
{
    GMedia* media = checkMedia(L);
    const std::string path = gpath_getNativePath(binderutil_checkString(L, 2));
    const std::string extension = lowerExtension(path);
    if (extension != "png" && extension != "jpg" && extension != "jpeg")
        binderutil_raiseText(L, "cannot save " + path + ": only png, jpg and jpeg files are written");
    std::string error;
    if (!media->empty() && !saveImage(media->image, path, &error))
        binderutil_raiseText(L, error);
    return 0;
}

// Writes over the file recorded by create; an empty image writes nothing.
int save(lua_State* L)
{
    GMedia* media = checkMedia(L);
    std::string error;
    if (!media->empty() && !saveImage(media->image, media->path, &error))
        binderutil_raiseText(L, error);
    return 0;
}

int flipHorizontal(lua_State* L)
{
    GMedia* media = checkMedia(L);
    if (!media->empty())
        media->image.mirror('x');
    return 0;
}

int flipVertical(lua_State* L)
{
    GMedia* media = checkMedia(L);
    if (!media->empty())
        media->image.mirror('y');
    return 0;
}

// Standard "over": the source, with its alpha times the opacity, over the
// destination.
void compositeOver(Image& dst, const Image& src, int x0, int y0, float opacity)
{
    opacity = std::min(std::max(opacity, 0.0f), 1.0f);
    // In 64 bits: the position may be anywhere in the int range.
    const long long X0 = x0, Y0 = y0;
    const int sx0 = static_cast<int>(std::min<long long>(src.width(), std::max(0LL, -X0)));
    const int sy0 = static_cast<int>(std::min<long long>(src.height(), std::max(0LL, -Y0)));
    const int sx1 = static_cast<int>(std::max(0LL, std::min<long long>(src.width(), dst.width() - X0)));
    const int sy1 = static_cast<int>(std::max(0LL, std::min<long long>(src.height(), dst.height() - Y0)));
    for (int y = sy0; y < sy1; ++y) {
        for (int x = sx0; x < sx1; ++x) {
            const int dx = x + x0, dy = y + y0;
            const float sa = src(x, y, 0, 3) / 255.0f * opacity;
            const float da = dst(dx, dy, 0, 3) / 255.0f;
            const float oa = sa + da * (1 - sa);
            for (int c = 0; c < 3; ++c) {
                // An opaque source at opacity 0.5 over an opaque pixel gives sa = 0.5, da = 1 and
                // oa = 1, so each channel is the average of the two. A result with oa of 0 becomes
                // 0.
                const float value = oa > 0 ? (src(x, y, 0, c) * sa + dst(dx, dy, 0, c) * da * (1 - sa)) / oa : 0;
                dst(dx, dy, 0, c) = static_cast<unsigned char>(std::min(255.0f, std::round(value)));
            }
            dst(dx, dy, 0, 3) = static_cast<unsigned char>(std::min(255.0f, std::round(oa * 255)));
        }
    }
}

// The fourth argument is a file path or another Media, and the alpha defaults to 1. A missing file
// draws nothing and raises nothing.
int drawImage(lua_State* L)
{
    GMedia* media = checkMedia(L);
    const int x = checkInt(L, 2);
    const int y = checkInt(L, 3);
    const float alpha = static_cast<float>(binderutil_optNumber(L, 5, 1));
    Image loaded;
    const Image* source = nullptr;
    if (lua_type(L, 4) == LUA_TSTRING) {
        const char* path = lua_tostring(L, 4);
        if (!gmedia_fileExists(gpath_getNativePath(path)))
            return 0;
        std::string working, error;
        if (!gmedia_copyResourceToDocuments(path, &working, &error) || !loadImage(working, &loaded, &error))
            binderutil_raiseText(L, error);
        source = &loaded;
    } else {
        source = &checkMedia(L, 4)->image;
    }
    if (media->empty() || source->is_empty())
        return 0;
    // Drawing an image onto itself reads a copy, because compositeOver would otherwise read pixels
    // it has already overwritten.
    if (source == &media->image) {
        loaded = *source;
        source = &loaded;
    }
    compositeOver(media->image, *source, x, y, alpha);
    return 0;
}

// Arguments: x, y, text, colour (black by default), size (20), alpha (1). The size is checked
// before the empty test, so it raises even on an empty image.
int drawText(lua_State* L)
{
    GMedia* media = checkMedia(L);
    const int x = checkInt(L, 2);
    const int y = checkInt(L, 3);
    const char* text = binderutil_checkString(L, 4);
    const lua_Number colour = binderutil_optNumber(L, 5, 0);
    const double size = std::trunc(binderutil_optNumber(L, 6, 20));
    const float alpha = static_cast<float>(binderutil_optNumber(L, 7, 1));
    // Glyphs are scaled copies of the built-in font: bound their size.
    if (!(size >= 1 && size <= 1024))
        binderutil_raiseText(L, "text size must be 1 to 1024");
    if (media->empty())
        return 0;
    // Text starting past the image, or ending before it (no glyph is wider
    // or taller than the size), draws nothing; what is left keeps CImg's
    // position arithmetic within the int range.
    const double extent = (static_cast<double>(std::strlen(text)) + 1) * size;
    if (x >= media->image.width() || y >= media->image.height() || x + extent <= 0 || y + extent <= 0)
        return 0;
    unsigned char rgba[4];
    colourOf(colour, 255, rgba);
    // The text is an argument, never the format.
    media->image.draw_text(x, y, "%s", rgba, 0, alpha, static_cast<unsigned int>(size), text);
    return 0;
}

// The colour, alpha and blend arguments of a drawing method: the drawing
// colour into rgba, the opacity returned.
float checkBrush(lua_State* L, int colourIndex, int alphaIndex, int blendIndex, unsigned char rgba[4])
{
    const lua_Number colour = binderutil_optNumber(L, colourIndex, 0);
    const float alpha = static_cast<float>(binderutil_optNumber(L, alphaIndex, 1));
    return drawColour(colour, alpha, lua_toboolean(L, blendIndex) != 0, rgba);
}

// Clips the segment to the image and a one-pixel border around it (in
// double precision; Liang-Barsky). CImg's line steps multiply the spans, so
// they must stay within a few image sides. False when nothing is left.
bool clipLine(double x1, double y1, double x2, double y2, int width, int height, int out[4])
{
    const double dx = x2 - x1, dy = y2 - y1;
    double t0 = 0, t1 = 1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x1 + 1, width - x1, y1 + 1, height - y1};
    for (int i = 0; i < 4; ++i) {
        // A segment parallel to this edge lies wholly outside it when q is negative, and is
        // otherwise unaffected by it.
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    out[0] = static_cast<int>(std::lround(x1 + t0 * dx));
    out[1] = static_cast<int>(std::lround(y1 + t0 * dy));
    out[2] = static_cast<int>(std::lround(x1 + t1 * dx));
    out[3] = static_cast<int>(std::lround(y1 + t1 * dy));
    return true;
}

// Endpoints are 0-based. Rounding the clipped ends can shift the slope by under a pixel.
int drawLine(lua_State* L)
{
    GMedia* media = checkMedia(L);
    const int x1 = checkInt(L, 2), y1 = checkInt(L, 3), x2 = checkInt(L, 4), y2 = checkInt(L, 5);
    unsigned char rgba[4];
    const float opacity = checkBrush(L, 6, 7, 8, rgba);
    if (media->empty())
        return 0;
    int clipped[4];
    if (clipLine(x1, y1, x2, y2, media->image.width(), media->image.height(), clipped))
        media->image.draw_line(clipped[0], clipped[1], clipped[2], clipped[3], rgba, opacity);
    return 0;
}

// For example, x = -5000 is passed to CImg as -1, which covers the same pixels.
int drawFill(lua_State* L)
{
    GMedia* media = checkMedia(L);
    const int x = checkInt(L, 2), y = checkInt(L, 3);
    const int w = checkInt(L, 4), h = checkInt(L, 5);
    unsigned char rgba[4];
    const float opacity = checkBrush(L, 6, 7, 8, rgba);
    if (media->empty())
        return 0;
    // Corners clamped to just outside the image: the same pixels, and CImg's
    // corner arithmetic stays within the int range.
    const long long W = media->image.width(), H = media->image.height();
    const auto clampTo = [](long long v, long long limit) { return static_cast<int>(std::clamp(v, -1LL, limit)); };
    const long long x1 = static_cast<long long>(x) + w, y1 = static_cast<long long>(y) + h;
    media->image.draw_rectangle(clampTo(x, W), clampTo(y, H), clampTo(x1, W), clampTo(y1, H), rgba, opacity);
    return 0;
}

// The argument order differs from the other brushes: x, y, colour, alpha, tolerance, blend. The
// final false asks CImg for 4-connected filling.
int floodFill(lua_State* L)
{
    GMedia* media = checkMedia(L);
    const int x = checkInt(L, 2), y = checkInt(L, 3);
    const float tolerance = static_cast<float>(binderutil_optNumber(L, 6, 0));
    unsigned char rgba[4];
    const float opacity = checkBrush(L, 4, 5, 7, rgba);
    if (media->empty())
        return 0;
    media->image.draw_fill(x, y, rgba, opacity, tolerance, false);
    return 0;
}

// CImg reports bad requests by exception; they become Lua errors after the
// C++ frames have unwound.
template <lua_CFunction F>
int guarded(lua_State* L)
{
    std::string message;
    try {
        return F(L);
    } catch (const cimg_library::CImgException& e) {
        message = e.what();
    } catch (const std::bad_alloc&) {
        message = "out of memory";
    }
    binderutil_raiseText(L, std::move(message));
}

} // namespace

// Every method and the constructor go through guarded. The class has no parent, and
// binderutil_unrefFinalizer releases the GMedia when Lua collects it.
void gmedia_createImageClass(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"getPath", guarded<getPath>},
        {"getPixel", guarded<getPixel>},
        {"setPixel", guarded<setPixel>},
        {"getWidth", guarded<getWidth>},
        {"getHeight", guarded<getHeight>},
        {"resizeWidth", guarded<resizeWidth>},
        {"resizeHeight", guarded<resizeHeight>},
        {"resize", guarded<resize>},
        {"setRotation", guarded<setRotation>},
        {"getRotation", guarded<getRotation>},
        {"trim", guarded<trim>},
        {"crop", guarded<crop>},
        {"copy", guarded<copy>},
        {"save", guarded<save>},
        {"flipHorizontal", guarded<flipHorizontal>},
        {"flipVertical", guarded<flipVertical>},
        {"drawImage", guarded<drawImage>},
        {"drawText", guarded<drawText>},
        {"drawLine", guarded<drawLine>},
        {"drawFill", guarded<drawFill>},
        {"floodFill", guarded<floodFill>},
        {nullptr, nullptr},
    };
    binder_createClass(L, "Media", nullptr, guarded<create>, binderutil_unrefFinalizer, functions);
}
