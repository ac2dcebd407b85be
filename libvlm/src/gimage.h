#pragma once

// Image files: the size of a PNG or JPEG file and its decoded pixels, read
// through the engine's file streams (drive paths, scrambled assets). The
// decoder is chosen by the file name's last extension: "png", "jpg" or "jpeg"
// in any case.
//
// Pixels come back with 1 (grey), 2 (grey + alpha), 3 (RGB) or 4 (RGBA)
// bytes each, rows top to bottom, back to back. A CMYK (or YCCK) JPEG comes
// back as RGB; one whose colour space libjpeg cannot name is refused
// (GIMAGE_UNSUPPORTED_COLOR_SPACE).
//
// Failures are result codes. libpng's own messages and libjpeg's warnings
// are not printed; libjpeg's error message is, on standard error. A JPEG of
// more than 300 scans is refused (GIMAGE_ERROR_WHILE_READING, nothing
// printed): each scan walks the whole image.

#include <cstddef>

enum
{
    GIMAGE_NO_ERROR = 0,
    GIMAGE_CANNOT_OPEN_FILE = 1, // errno says why (gvfs_openStatus)
    GIMAGE_UNRECOGNIZED_FORMAT = 2,
    GIMAGE_ERROR_WHILE_READING = 3,
    GIMAGE_UNSUPPORTED_COLOR_SPACE = 4,
    // Larger than gimageio_sizeAllowed takes; nothing was decoded.
    GIMAGE_TOO_LARGE = 5,
};

enum
{
    GIMAGE_UNKNOWN = 0,
    GIMAGE_PNG = 1,
    GIMAGE_JPG = 2,
};

// Images are refused above these sizes before anything is allocated for
// them (a few bytes of header can claim gigabytes).
enum
{
    GIMAGE_MAX_DIMENSION = 8192,
    GIMAGE_MAX_PIXELS = 4096 * 4096,
};

int gimageio_imageTypeFromName(const char* pathname);

// width, height and comp may each be null.
int gimageio_parseImage(const char* pathname, int* width, int* height, int* comp);

// Decodes into buf, which holds bufsize bytes. The image must be exactly
// width x height x comp = bufsize bytes as parsed; a file that changed in
// between gives GIMAGE_ERROR_WHILE_READING and nothing is written past buf.
int gimageio_loadImage(const char* pathname, void* buf, size_t bufsize);

// RGBA in place: each colour byte := c * (a + 1) >> 8.
void gimageio_premultiplyAlpha(int width, int height, void* data);

// True when width and height are in range and their product, and that of
// their next powers of two, stays within GIMAGE_MAX_PIXELS.
bool gimageio_sizeAllowed(int width, int height);
