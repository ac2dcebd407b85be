#include "gimage.h"

#include "gvfs.h"
#include "stringutil.h"

#include <cstdio> // jpeglib.h needs FILE
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// The decoders report errors by long-jumping back into the functions below,
// so those functions hold only plain pointers and values: no C++ object with
// a destructor may be skipped by the jump.

namespace {

uint32_t nextPowerOfTwo(uint32_t n)
{
    n--;
    n |= n >> 1;
    n |= n >> 2;
    n |= n >> 4;
    n |= n >> 8;
    n |= n >> 16;
    return n + 1;
}

bool sizeMatches(size_t width, size_t height, size_t comp, size_t bufsize)
{
    // width and height are capped, so the product cannot overflow.
    return width * height * comp == bufsize;
}

// --- PNG --------------------------------------------------------------------

void pngRead(png_structp png, png_bytep data, png_size_t length)
{
    auto* file = static_cast<GFILE*>(png_get_io_ptr(png));
    // A short read is a truncated file: stop rather than decode garbage.
    if (gvfs_fread(data, 1, length, file) != length)
        png_error(png, "unexpected end of file");
}

// libpng prints every error and warning unless its handlers are replaced;
// an error must still leave through the jump buffer.
void pngSilentError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void pngSilentWarning(png_structp, png_const_charp)
{
}

struct PngInfo
{
    png_uint_32 width;
    png_uint_32 height;
    int channels;
};

// Reads the header and sets the transforms; the caller owns the structures.
// False, with nothing allocated for the pixels, when the image is too large.
bool pngReadInfo(png_structp png, png_infop info, PngInfo* out)
{
    png_set_sig_bytes(png, 8);
    // Any size the format allows passes the header, so that a large one is
    // told apart from a broken one below, before anything is allocated.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (width > GIMAGE_MAX_DIMENSION || height > GIMAGE_MAX_DIMENSION ||
        !gimageio_sizeAllowed(static_cast<int>(width), static_cast<int>(height)))
        return false;
    png_set_strip_16(png);
    png_set_packing(png);
    png_set_expand(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    out->width = png_get_image_width(png, info);
    out->height = png_get_image_height(png, info);
    out->channels = png_get_channels(png, info);
    return true;
}

bool pngSignatureOk(GFILE* file)
{
    png_byte header[8];
    return gvfs_fread(header, 1, 8, file) == 8 && png_sig_cmp(header, 0, 8) == 0;
}

int pngDecode(const char* pathname, int* width, int* height, int* comp, void* buf, size_t bufsize)
{
    GFILE* file = gvfs_fopen(pathname, "rb");
    if (!file)
        return GIMAGE_CANNOT_OPEN_FILE;
    if (!pngSignatureOk(file)) {
        gvfs_fclose(file);
        return GIMAGE_UNRECOGNIZED_FORMAT;
    }

    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngSilentError, pngSilentWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        gvfs_fclose(file);
        return GIMAGE_ERROR_WHILE_READING;
    }
    png_bytep* volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        std::free(rows);
        png_destroy_read_struct(&png, &info, nullptr);
        gvfs_fclose(file);
        return GIMAGE_ERROR_WHILE_READING;
    }
    png_set_read_fn(png, file, pngRead);

    PngInfo header;
    if (!pngReadInfo(png, info, &header)) {
        png_destroy_read_struct(&png, &info, nullptr);
        gvfs_fclose(file);
        return GIMAGE_TOO_LARGE;
    }
    if (width)
        *width = static_cast<int>(header.width);
    if (height)
        *height = static_cast<int>(header.height);
    if (comp)
        *comp = header.channels;

    if (buf) {
        if (!sizeMatches(header.width, header.height, header.channels, bufsize) ||
            png_get_rowbytes(png, info) != static_cast<size_t>(header.width) * header.channels)
            png_error(png, "image size changed");
        rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * header.height));
        if (!rows)
            png_error(png, "out of memory");
        const size_t stride = static_cast<size_t>(header.width) * header.channels;
        for (png_uint_32 i = 0; i < header.height; ++i)
            rows[i] = static_cast<png_bytep>(buf) + i * stride;
        png_read_image(png, rows);
        png_read_end(png, nullptr);
        std::free(rows);
        rows = nullptr;
    }

    png_destroy_read_struct(&png, &info, nullptr);
    gvfs_fclose(file);
    return GIMAGE_NO_ERROR;
}

// --- JPEG -------------------------------------------------------------------

constexpr size_t kJpegBufferSize = 4096;

// Real progressive files have a dozen scans or so; each scan walks the whole
// image, so a file that repeats one for ever would hold the caller for
// minutes.
constexpr int kJpegMostScans = 300;

struct JpegError
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void jpegErrorExit(j_common_ptr cinfo)
{
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// Warnings (a cut file, stray bytes) are counted, not printed: the file
// decodes all the same.
void jpegQuietMessage(j_common_ptr cinfo, int level)
{
    if (level < 0)
        cinfo->err->num_warnings++;
}

// Called between the input's rows and markers while the scans are read.
void jpegCountScans(j_common_ptr cinfo)
{
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kJpegMostScans)
        std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// Print tools save CMYK JPEGs. Photoshop's (those with Adobe's marker: all
// that libjpeg writes, too) store each ink inverted, 255 meaning none; the
// others store the ink itself. Converted without a colour profile.
void cmykToRgb(const JSAMPLE* inks, JSAMPLE* rgb, JDIMENSION width, bool inverted)
{
    for (JDIMENSION i = 0; i < width; ++i, inks += 4, rgb += 3) {
        const unsigned k = inverted ? inks[3] : 255u - inks[3];
        for (int c = 0; c < 3; ++c) {
            const unsigned ink = inverted ? inks[c] : 255u - inks[c];
            rgb[c] = static_cast<JSAMPLE>((ink * k + 127) / 255);
        }
    }
}

// Source manager over an engine file stream.
struct JpegSource
{
    jpeg_source_mgr pub;
    GFILE* file;
    JOCTET* buffer;
    boolean startOfFile;
};

void jpegInitSource(j_decompress_ptr cinfo)
{
    reinterpret_cast<JpegSource*>(cinfo->src)->startOfFile = TRUE;
}

boolean jpegFillInputBuffer(j_decompress_ptr cinfo)
{
    auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
    size_t count = gvfs_fread(src->buffer, 1, kJpegBufferSize, src->file);
    if (count == 0) {
        if (src->startOfFile)
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        // A fake end of image lets a cut file decode what it has.
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        count = 2;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = count;
    src->startOfFile = FALSE;
    return TRUE;
}

void jpegSkipInputData(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
    while (count > static_cast<long>(src->pub.bytes_in_buffer)) {
        count -= static_cast<long>(src->pub.bytes_in_buffer);
        jpegFillInputBuffer(cinfo);
    }
    src->pub.next_input_byte += count;
    src->pub.bytes_in_buffer -= static_cast<size_t>(count);
}

void jpegTermSource(j_decompress_ptr)
{
}

void jpegStreamSource(j_decompress_ptr cinfo, GFILE* file)
{
    auto* src = static_cast<JpegSource*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegSource)));
    src->buffer = static_cast<JOCTET*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kJpegBufferSize));
    src->file = file;
    src->startOfFile = TRUE;
    src->pub.init_source = jpegInitSource;
    src->pub.fill_input_buffer = jpegFillInputBuffer;
    src->pub.skip_input_data = jpegSkipInputData;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = jpegTermSource;
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
    cinfo->src = &src->pub;
}

int jpegDecode(const char* pathname, int* width, int* height, int* comp, void* buf, size_t bufsize)
{
    GFILE* file = gvfs_fopen(pathname, "rb");
    if (!file)
        return GIMAGE_CANNOT_OPEN_FILE;

    jpeg_decompress_struct cinfo;
    JpegError jerr;
    cinfo.err = jpeg_std_error(&jerr.pub);
    jerr.pub.error_exit = jpegErrorExit;
    jerr.pub.emit_message = jpegQuietMessage;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = jpegCountScans;
    if (setjmp(jerr.jump)) {
        jpeg_destroy_decompress(&cinfo);
        gvfs_fclose(file);
        return GIMAGE_ERROR_WHILE_READING;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.progress = &progress;
    jpegStreamSource(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);

    if (cinfo.jpeg_color_space == JCS_UNKNOWN) {
        jpeg_destroy_decompress(&cinfo);
        gvfs_fclose(file);
        return GIMAGE_UNSUPPORTED_COLOR_SPACE;
    }
    const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    const int components = grey ? 1 : 3;
    if (!gimageio_sizeAllowed(static_cast<int>(std::min<JDIMENSION>(cinfo.image_width, GIMAGE_MAX_DIMENSION + 1)),
                              static_cast<int>(std::min<JDIMENSION>(cinfo.image_height, GIMAGE_MAX_DIMENSION + 1)))) {
        jpeg_destroy_decompress(&cinfo);
        gvfs_fclose(file);
        return GIMAGE_TOO_LARGE;
    }
    if (width)
        *width = static_cast<int>(cinfo.image_width);
    if (height)
        *height = static_cast<int>(cinfo.image_height);
    if (comp)
        *comp = components;

    if (buf) {
        if (!sizeMatches(cinfo.image_width, cinfo.image_height, components, bufsize))
            ERREXIT(&cinfo, JERR_BUFFER_SIZE);
        cinfo.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
        jpeg_start_decompress(&cinfo);
        if (cinfo.output_width != cinfo.image_width || cinfo.output_height != cinfo.image_height ||
            cinfo.output_components != (cmyk ? 4 : components))
            ERREXIT(&cinfo, JERR_BUFFER_SIZE);
        const size_t stride = static_cast<size_t>(cinfo.output_width) * components;
        // CMYK rows are read into the decoder's own pool, freed with it.
        JSAMPARRAY inks = cmyk ? (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                             cinfo.output_width * 4, 1)
                               : nullptr;
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = static_cast<JSAMPROW>(buf) + cinfo.output_scanline * stride;
            if (!cmyk) {
                jpeg_read_scanlines(&cinfo, &row, 1);
                continue;
            }
            jpeg_read_scanlines(&cinfo, inks, 1);
            cmykToRgb(inks[0], row, cinfo.output_width, cinfo.saw_Adobe_marker);
        }
        jpeg_finish_decompress(&cinfo);
    }

    jpeg_destroy_decompress(&cinfo);
    gvfs_fclose(file);
    return GIMAGE_NO_ERROR;
}

int decode(const char* pathname, int* width, int* height, int* comp, void* buf, size_t bufsize)
{
    GFILE* file = gvfs_fopen(pathname, "rb");
    if (!file)
        return GIMAGE_CANNOT_OPEN_FILE;
    gvfs_fclose(file);

    switch (gimageio_imageTypeFromName(pathname)) {
    case GIMAGE_PNG:
        return pngDecode(pathname, width, height, comp, buf, bufsize);
    case GIMAGE_JPG:
        return jpegDecode(pathname, width, height, comp, buf, bufsize);
    default:
        return GIMAGE_UNRECOGNIZED_FORMAT;
    }
}

} // namespace

int gimageio_imageTypeFromName(const char* pathname)
{
    const std::string ext = lowerExtension(pathname);
    if (ext == "png")
        return GIMAGE_PNG;
    if (ext == "jpg" || ext == "jpeg")
        return GIMAGE_JPG;
    return GIMAGE_UNKNOWN;
}

bool gimageio_sizeAllowed(int width, int height)
{
    if (width < 1 || height < 1 || width > GIMAGE_MAX_DIMENSION || height > GIMAGE_MAX_DIMENSION)
        return false;
    const uint64_t padded = uint64_t(nextPowerOfTwo(uint32_t(width))) * nextPowerOfTwo(uint32_t(height));
    return padded <= GIMAGE_MAX_PIXELS;
}

int gimageio_parseImage(const char* pathname, int* width, int* height, int* comp)
{
    return decode(pathname, width, height, comp, nullptr, 0);
}

int gimageio_loadImage(const char* pathname, void* buf, size_t bufsize)
{
    if (!buf)
        return GIMAGE_ERROR_WHILE_READING;
    return decode(pathname, nullptr, nullptr, nullptr, buf, bufsize);
}

void gimageio_premultiplyAlpha(int width, int height, void* data)
{
    if (width < 1 || height < 1)
        return;
    auto* p = static_cast<uint8_t*>(data);
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < count; ++i, p += 4) {
        const unsigned a = p[3] + 1u;
        p[0] = static_cast<uint8_t>((p[0] * a) >> 8);
        p[1] = static_cast<uint8_t>((p[1] * a) >> 8);
        p[2] = static_cast<uint8_t>((p[2] * a) >> 8);
    }
}
