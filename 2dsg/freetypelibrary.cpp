#include "freetypelibrary.h"

#include <cmath>
#include <cstring>

#include FT_OUTLINE_H

#include "gstatus.h"
#include "gvfs.h"
#include "velmoraexception.h"

namespace {

struct Library
{
    Library() { FT_Init_FreeType(&library); }
    ~Library() { FT_Done_FreeType(library); }
    FT_Library library = nullptr;
};

unsigned long streamRead(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count)
{
    auto* file = static_cast<GFILE*>(stream->descriptor.pointer);
    if (!file)
        return 0;
    // A read of 0 bytes is a seek: FreeType takes a non-zero answer as an
    // error there.
    if (gvfs_fseek(file, static_cast<long>(offset), SEEK_SET) != 0)
        return count == 0 ? 1 : 0;
    if (count == 0)
        return 0;
    return gvfs_fread(buffer, 1, count, file);
}

void streamClose(FT_Stream stream)
{
    if (auto* file = static_cast<GFILE*>(stream->descriptor.pointer))
        gvfs_fclose(file);
    stream->descriptor.pointer = nullptr;
}

} // namespace

FT_Library FreeTypeLibrary::instance()
{
    static Library library;
    return library.library;
}

void FreeTypeFace::open(const char* filename, float size, float scaleX, float scaleY)
{
    close();
    GFILE* file = gvfs_fopen(filename, "rb");
    if (!file)
        throw VelmoraException(GStatus(6000, filename));
    long length = -1;
    if (gvfs_fseek(file, 0, SEEK_END) == 0)
        length = gvfs_ftell(file);
    gvfs_fseek(file, 0, SEEK_SET);
    if (length < 0) {
        gvfs_fclose(file);
        throw VelmoraException(GStatus(6012, filename));
    }

    stream_ = std::make_unique<FT_StreamRec>();
    std::memset(stream_.get(), 0, sizeof(FT_StreamRec));
    stream_->size = static_cast<unsigned long>(length);
    stream_->descriptor.pointer = file;
    stream_->read = streamRead;
    stream_->close = streamClose;

    FT_Open_Args args;
    std::memset(&args, 0, sizeof(args));
    args.flags = FT_OPEN_STREAM;
    args.stream = stream_.get();
    // A failed open closes the stream itself.
    if (FT_Open_Face(FreeTypeLibrary::instance(), &args, 0, &face_) != 0) {
        face_ = nullptr;
        streamClose(stream_.get());
        stream_.reset();
        throw VelmoraException(GStatus(6012, filename));
    }

    // Sizes that do not fit FreeType's 26.6 numbers are refused rather than
    // wrapped.
    const double height = std::floor(static_cast<double>(size) * 64 + 0.5);
    const double hres = std::floor(static_cast<double>(scaleX) * 72 + 0.5);
    const double vres = std::floor(static_cast<double>(scaleY) * 72 + 0.5);
    const bool representable = std::isfinite(height) && std::fabs(height) < 2147483647.0 && std::isfinite(hres) &&
                               hres >= 0 && hres < 65536 && std::isfinite(vres) && vres >= 0 && vres < 65536;
    if (!representable || FT_Set_Char_Size(face_, 0, static_cast<FT_F26Dot6>(height), static_cast<FT_UInt>(hres),
                                           static_cast<FT_UInt>(vres)) != 0) {
        close();
        throw VelmoraException(GStatus(6017));
    }
}

void FreeTypeFace::close()
{
    if (face_) {
        FT_Done_Face(face_);
        face_ = nullptr;
    }
    stream_.reset();
}

bool FreeTypeFace::glyphBox(FT_ULong chr, Box* box) const
{
    if (!face_)
        return false;
    const FT_UInt index = FT_Get_Char_Index(face_, chr);
    if (index == 0)
        return false;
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
        const FT_Pos xMin = cbox.xMin & ~63, yMin = cbox.yMin & ~63;
        const FT_Pos xMax = (cbox.xMax + 63) & ~63, yMax = (cbox.yMax + 63) & ~63;
        box->width = static_cast<int>((xMax - xMin) / 64);
        box->height = static_cast<int>((yMax - yMin) / 64);
        box->left = static_cast<int>(xMin >> 6);
        box->top = static_cast<int>(yMax >> 6);
    } else {
        return false;
    }
    box->index = index;
    box->advancex = slot->advance.x;
    box->advancey = slot->advance.y;
    return true;
}

long FreeTypeFace::kerning(FT_UInt previous, FT_UInt index) const
{
    if (!face_ || !FT_HAS_KERNING(face_))
        return 0;
    FT_Vector delta;
    if (FT_Get_Kerning(face_, previous, index, FT_KERNING_DEFAULT, &delta) != 0)
        return 0;
    return delta.x;
}
