/*
 * Reads pixels back from the current GL framebuffer and saves them as PNG files, beside a
 * whole-word extension-list search and a malloc tuning call. gl_readPixels fills a top-to-bottom
 * GLImage, and GLSurface::readFramebuffer binds the surface's framebuffer around that read.
 * gl_writePng hands the PNG encoding to storefile_replace through writePngStream. libpng's error
 * callback long-jumps back into writePngStream with its message kept in a PngWriteState.
 */
#include "glsurface.h"

#include "gloes.h"
#include "memoryrelease.h"
#include "storefile.h"

#include <malloc.h>
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Far beyond any framebuffer GL gives us; keeps the byte counts in range.
constexpr int kMaxReadSize = 16384;

// A null error pointer means the caller does not want the reason.
void setError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

// Shared by writePngStream and pngError through libpng's error pointer: the jump target and the
// text of the last fatal error.
struct PngWriteState
{
    std::jmp_buf jump;
    char message[256] = {};
};

// libpng's fatal-error handler must not return: it copies the message, cut to 255 characters, and
// jumps back to the setjmp in writePngStream.
void pngError(png_structp png, png_const_charp message)
{
    auto* state = static_cast<PngWriteState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof(state->message), "%s", message);
    std::longjmp(state->jump, 1);
}

// Warnings are dropped; only fatal errors fail the write.
void pngWarning(png_structp, png_const_charp)
{
}

// Kept free of C++ objects with destructors: it long-jumps out on errors.
bool writePngStream(FILE* file, const GLImage& image, const png_bytep* rows, PngWriteState* state)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, state, pngError, pngWarning);
    if (!png) {
        std::snprintf(state->message, sizeof(state->message), "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(state->message, sizeof(state->message), "out of memory");
        return false;
    }
    // Set only after both structs exist, so the error path can destroy both; any later libpng
    // failure lands here with state->message filled.
    if (setjmp(state->jump)) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // rows holds one pointer per image row, top to bottom as PNG stores them; the cast only
    // satisfies the non-const prototype.
    png_write_image(png, const_cast<png_bytepp>(rows));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

// Packs the four bytes from high to low: bytes 0x12, 0x34, 0x56, 0x78 give 0x12345678.
uint32_t GLImage::rgbaAt(int x, int y) const
{
    const uint8_t* p = pixel(x, y);
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Matches whole words only. In "GL_OES_foo_bar GL_OES_foo" the first hit of GL_OES_foo is followed
// by '_' and skipped, and the scan moves on by the name's length. The hit at offset 15 has a space
// before it and the end of the string after it, so the answer is true.
bool gl_hasExtension(const char* list, const char* name)
{
    const size_t length = std::strlen(name);
    for (const char* at = list; at && (at = std::strstr(at, name)); at += length)
        if ((at == list || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0'))
            return true;
    return false;
}

bool gl_readPixels(int x, int y, int width, int height, GLImage* image)
{
    // Emptied first, so every false return leaves the image empty.
    image->width = 0;
    image->height = 0;
    image->rgba.clear();
    if (width <= 0 || height <= 0 || width > kMaxReadSize || height > kMaxReadSize)
        return false;

    const size_t rowBytes = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> bottomUp(rowBytes * static_cast<size_t>(height));

    // Drains errors left by earlier calls so the check after glReadPixels sees only its own.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLint packAlignment = 4;
    // The caller's pack alignment is saved and put back whether or not the read fails.
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 4); // RGBA rows are always a multiple of 4 bytes
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    const GLenum err = glGetError();
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    if (err != GL_NO_ERROR)
        return false;

    image->width = width;
    image->height = height;
    image->rgba.resize(bottomUp.size());
    // GL returns the bottom row first: image row r comes from buffer row height-1-r, e.g. with
    // height 3, row 0 takes buffer row 2.
    for (int row = 0; row < height; ++row)
        std::memcpy(&image->rgba[static_cast<size_t>(row) * rowBytes],
                    &bottomUp[static_cast<size_t>(height - 1 - row) * rowBytes], rowBytes);
    return true;
}

bool gl_writePng(const std::string& path, const GLImage& image, std::string* error)
{
    // The buffer must hold exactly width*height*4 bytes, e.g. 24 for a 2x3 image, since rows are
    // addressed from that size alone.
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4) {
        setError(error, "image is empty or inconsistent");
        return false;
    }

    // Written beside the target and renamed, so a failure leaves no half file.
    std::vector<png_bytep> rows(static_cast<size_t>(image.height));
    for (int row = 0; row < image.height; ++row)
        rows[row] = const_cast<png_bytep>(&image.rgba[static_cast<size_t>(row) * image.width * 4]);

    PngWriteState state;
    const StoreReplace result = storefile_replace(path, 0644, [&](FILE* file) {
        return writePngStream(file, image, rows.data(), &state);
    });
    // libpng's recorded message names the failure when there is one; any other result but Done is
    // described by errno.
    if (result == StoreReplace::WriteFailed) {
        setError(error, path + ": " + (state.message[0] ? state.message : "write failed"));
        return false;
    }
    if (result != StoreReplace::Done) {
        setError(error, path + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

bool GLSurface::readFramebuffer(GLImage* image)
{
    // Takes the context for the calling thread only when it is not current there already.
    if (!isCurrent() && !makeCurrent())
        return false;
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &previous);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffer());
    const bool ok = gl_readPixels(0, 0, framebufferWidth(), framebufferHeight(), image);
    // The caller's binding is put back even when the read failed.
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, static_cast<GLuint>(previous));
    return ok;
}

bool GLSurface::writeFramebufferPng(const std::string& path, std::string* error)
{
    GLImage image;
    if (!readFramebuffer(&image)) {
        setError(error, "cannot read the framebuffer");
        return false;
    }
    return gl_writePng(path, image, error);
}

void glsurface_keepFreedMemory()
{
    // Setting the trim threshold also stops glibc raising its large-block
    // threshold as large blocks are freed, so that is set too: blocks from
    // 4 MB (a 1024x1024 image) still get pages of their own, handed back
    // when freed.
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(kMemoryKeptFreed));
    // 4 << 20 is 4,194,304 bytes, a 1024x1024 image at 4 bytes a pixel.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
}
