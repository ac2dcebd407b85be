/*
 * Wraps FreeType for the text renderers. One process-wide library handle is created lazily by a
 * function-local static. FreeTypeFace opens faces from a whole font file read into memory through
 * the engine's virtual file system. open must succeed before glyphBox or kerning give results; on
 * a closed face they return false or 0. The byte buffer must outlive the face because FreeType
 * reads glyph data from it, so close releases the face before the buffer. freetype_coverage turns
 * a rendered glyph bitmap in any of the handled pixel layouts into 0..255 coverage.
 */
#include "freetypelibrary.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include FT_OUTLINE_H

#include "gstatus.h"
#include "gvfs.h"
#include "gvfsread.h"
#include "velmoraexception.h"

namespace {

struct Library
{
    Library() { FT_Init_FreeType(&library); }
    ~Library() { FT_Done_FreeType(library); }
    FT_Library library = nullptr;
};

} // namespace

FT_Library FreeTypeLibrary::instance()
{
    // Built on the first call, with initialisation made thread-safe by the C++ rules for local
    // statics, and released by the destructor at program exit.
    static Library library;
    return library.library;
}

void FreeTypeFace::open(const char* filename, float size, float scaleX, float scaleY)
{
    // Closing first lets one FreeTypeFace be reopened, and any failure below leaves it closed
    // rather than holding the previous font.
    close();
    GFILE* file = gvfs_fopen(filename, "rb");
    if (!file)
        throw VelmoraException(gvfs_openStatus(filename, errno));
    // length stays -1 when seeking to the end fails; that makes read false and leads to the
    // not-a-font error.
    long length = -1;
    if (gvfs_fseek(file, 0, SEEK_END) == 0)
        length = gvfs_ftell(file);
    gvfs_fseek(file, 0, SEEK_SET);
    // A file too large to hold is one that cannot be read, not a script out
    // of memory.
    unsigned char first = 0;
    // Reading one byte first shows the stream delivers data before a buffer of length bytes is
    // allocated, and the seek returns to the start for the full read; an empty file fails here
    // too.
    bool read = length > 0 && gvfs_fread(&first, 1, 1, file) == 1 && gvfs_fseek(file, 0, SEEK_SET) == 0;
    if (read) {
        try {
            // resize may throw bad_alloc or length_error for a huge length; both become a read
            // failure, so the caller gets a font status instead of a memory exception.
            bytes_.resize(static_cast<size_t>(length));
            read = gvfs_fread(bytes_.data(), 1, bytes_.size(), file) == bytes_.size();
        } catch (const std::bad_alloc&) {
            read = false;
        } catch (const std::length_error&) {
            read = false;
        }
    }
    gvfs_fclose(file);
    // FreeType reads the face from bytes_ in place, which is why the buffer is kept until close;
    // face index 0 is the first face of a collection.
    if (!read || FT_New_Memory_Face(FreeTypeLibrary::instance(), bytes_.data(), static_cast<FT_Long>(bytes_.size()),
                                    0, &face_) != 0) {
        // Clearing face_ first keeps close from calling FT_Done_Face on a face that was not
        // created, while close still frees the bytes.
        face_ = nullptr;
        close();
        throw VelmoraException(GStatus(6012, filename));
    }

    // Sizes that do not fit FreeType's 26.6 numbers are refused rather than
    // wrapped.
    const double height = std::floor(static_cast<double>(size) * 64 + 0.5);
    const double hres = std::floor(static_cast<double>(scaleX) * 72 + 0.5);
    const double vres = std::floor(static_cast<double>(scaleY) * 72 + 0.5);
    // Both values are rounded to the nearest unit: size 12.5 gives 800 in 26.6, and scale 2 gives
    // 144 dpi. A NaN or infinite value, a negative resolution or one of 65536 or more takes the
    // error path.
    const bool representable = std::isfinite(height) && std::fabs(height) < 2147483647.0 && std::isfinite(hres) &&
                               hres >= 0 && hres < 65536 && std::isfinite(vres) && vres >= 0 && vres < 65536;
    // A char width of 0 tells FreeType to use the height for the width as well.
    if (!representable || FT_Set_Char_Size(face_, 0, static_cast<FT_F26Dot6>(height), static_cast<FT_UInt>(hres),
                                           static_cast<FT_UInt>(vres)) != 0) {
        // A font without outlines has glyphs at its strikes' sizes only:
        // say so rather than blame the size asked for.
        const bool bitmapOnly = !FT_IS_SCALABLE(face_) && face_->num_fixed_sizes > 0;
        const bool colour = FT_HAS_COLOR(face_);
        std::string sizes;
        // Lists at most 16 strike sizes, each y_ppem rounded from 26.6 to whole pixels: 864 (13.5
        // px) gives (864+32)>>6 = 14.
        for (int i = 0; bitmapOnly && i < face_->num_fixed_sizes && i < 16; ++i)
            sizes += (i ? ", " : "") + std::to_string((face_->available_sizes[i].y_ppem + 32) >> 6);
        // The face is closed only after its flags and sizes have been read, since close frees the
        // structure they come from.
        close();
        if (bitmapOnly && colour)
            throw VelmoraException(GStatus(6018, filename));
        if (bitmapOnly)
            throw VelmoraException(GStatus(6019, filename, sizes.c_str()));
        throw VelmoraException(GStatus(6017));
    }
    // Colour bitmap strikes of a face with outlines are taken in grey by
    // FreeType; a colour-only face at a size it has is still refused, as its
    // glyphs are pictures that coverage cannot show.
    if (!FT_IS_SCALABLE(face_) && FT_HAS_COLOR(face_)) {
        close();
        throw VelmoraException(GStatus(6018, filename));
    }
}

void FreeTypeFace::close()
{
    // On a closed face only the empty buffer is cleared, so the destructor and open can both call
    // close safely.
    if (face_) {
        FT_Done_Face(face_);
        face_ = nullptr;
    }
    bytes_.clear();
    // Asks the vector to give back the file's memory instead of keeping the capacity until the
    // next open.
    bytes_.shrink_to_fit();
}

bool FreeTypeFace::glyphBox(FT_ULong chr, Box* box) const
{
    if (!face_)
        return false;
    const FT_UInt index = FT_Get_Char_Index(face_, chr);
    // Index 0 is FreeType's missing-glyph index, so characters the face lacks are skipped rather
    // than drawn as its notdef glyph.
    if (index == 0)
        return false;
    // Loading does not render: outline glyphs stay outlines here, and only faces without outlines
    // give a bitmap slot.
    if (FT_Load_Glyph(face_, index, FT_LOAD_DEFAULT) != 0)
        return false;
    const FT_GlyphSlot slot = face_->glyph;
    if (slot->format == FT_GLYPH_FORMAT_BITMAP) {
        box->left = slot->bitmap_left;
        box->top = slot->bitmap_top;
        box->width = static_cast<int>(slot->bitmap.width);
        box->height = static_cast<int>(slot->bitmap.rows);
    } else if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_BBox cbox;
        FT_Outline_Get_CBox(&slot->outline, &cbox);
        // Floors the minimum edges and ceils the maximum edges to whole pixels in 26.6. For
        // example, xMin -70 becomes -128 (-2 px) and xMax 650 becomes 704 (11 px), so width is 13.
        const FT_Pos xMin = cbox.xMin & ~63, yMin = cbox.yMin & ~63;
        const FT_Pos xMax = (cbox.xMax + 63) & ~63, yMax = (cbox.yMax + 63) & ~63;
        box->width = static_cast<int>((xMax - xMin) / 64);
        box->height = static_cast<int>((yMax - yMin) / 64);
        box->left = static_cast<int>(xMin >> 6);
        // top is the ceiled upper edge in pixels above the baseline, matching bitmap_top in the
        // bitmap branch.
        box->top = static_cast<int>(yMax >> 6);
    } else {
        return false;
    }
    box->index = index;
    // Advances stay in 1/64 pixel, unlike the box, which is in whole pixels.
    box->advancex = slot->advance.x;
    box->advancey = slot->advance.y;
    return true;
}

long FreeTypeFace::kerning(FT_UInt previous, FT_UInt index) const
{
    // A closed face, a face without kerning data and a failed lookup all give 0, so callers can
    // always add the result.
    if (!face_ || !FT_HAS_KERNING(face_))
        return 0;
    FT_Vector delta;
    if (FT_Get_Kerning(face_, previous, index, FT_KERNING_DEFAULT, &delta) != 0)
        return 0;
    return delta.x;
}

int freetype_coverage(const FT_Bitmap& bitmap, int column, int row)
{
    // A negative pitch stores rows bottom-up, so row r starts (rows-1-r)*|pitch| bytes into the
    // buffer; the long long product keeps row times pitch from overflowing int.
    const unsigned char* line = bitmap.pitch >= 0
                                    ? bitmap.buffer + static_cast<long long>(row) * bitmap.pitch
                                    : bitmap.buffer + static_cast<long long>(bitmap.rows - 1 - row) * -bitmap.pitch;
    switch (bitmap.pixel_mode) {
    case FT_PIXEL_MODE_GRAY:
        // Other level counts are stretched to 0..255: with 16 greys, level 15 gives 255 and level
        // 7 gives 7*255/15 = 119. Below 2 levels the byte is returned unscaled, which avoids
        // dividing by zero.
        if (bitmap.num_grays == 256 || bitmap.num_grays < 2)
            return line[column];
        return std::min(255, line[column] * 255 / (bitmap.num_grays - 1));
    // Mono packs 8 pixels per byte, most significant bit first: column 10 reads bit 0x20 of byte
    // 1.
    case FT_PIXEL_MODE_MONO: return (line[column >> 3] & (0x80 >> (column & 7))) ? 255 : 0;
    // BGRA has 4 bytes per pixel with alpha last; the colour channels are not used for coverage.
    case FT_PIXEL_MODE_BGRA: return line[column * 4 + 3];
    default: return 0;
    }
}
