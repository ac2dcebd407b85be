/*
 * Supplies the Spine runtime with host hooks, installed together by spinevelmora_install: atlas
 * pages take their sizes from a TextureBase, page disposal does nothing, and files are read
 * through the virtual file system into a buffer from spMalloc.
 */
#include "spinevelmora.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "gvfsread.h"
#include "spine.h"
#include "texturebase.h"

void _spAtlasPage_createTexture(spAtlasPage* page, void* texture, void*)
{
    auto* t = static_cast<TextureBase*>(texture);
    // Stored even when null; the sizes are copied only when the texture has data.
    page->rendererObject = t;
    if (!t || !t->data)
        return;
    // The page takes the padded size, while the image size keeps the texture's own width and
    // height.
    page->width = t->data->paddedWidth;
    page->height = t->data->paddedHeight;
    page->imageWidth = t->data->width;
    page->imageHeight = t->data->height;
}

void _spAtlasPage_disposeTexture(spAtlasPage*)
{
}

char* _spUtil_readFile(const char* path, int* length)
{
    *length = 0;
    // Only a regular file: a FIFO would hold the main thread for ever.
    const int fd = gvfs_openForReading(path, O_RDONLY | O_CLOEXEC);
    FILE* file = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (!file) {
        if (fd >= 0)
            close(fd);
        return nullptr;
    }
    char* buffer = nullptr;
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        size = std::ftell(file);
    // A size that cannot be found or exceeds SP_MAX_FILE_BYTES returns null with length 0.
    if (size >= 0 && size <= SP_MAX_FILE_BYTES && std::fseek(file, 0, SEEK_SET) == 0) {
        try {
            buffer = static_cast<char*>(spMalloc(static_cast<size_t>(size)));
        } catch (...) {
            std::fclose(file); // out of memory: the caller's to report
            throw;
        }
        const size_t read = std::fread(buffer, 1, static_cast<size_t>(size), file);
        *length = static_cast<int>(read);
    }
    std::fclose(file);
    return buffer;
}

void spinevelmora_install()
{
    spHost_install({_spAtlasPage_createTexture, _spAtlasPage_disposeTexture, _spUtil_readFile});
}
