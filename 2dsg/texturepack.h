#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "texturebase.h"

// Many images in one texture, each reachable by index and by name as a
// region with trim margins. Made from a prepared image and its text index,
// or packed at load time from a list of image files.
class TexturePack : public TextureBase
{
public:
    using Rect = TextureRegion;

    // Throws VelmoraException: the image's errors, 6000 or 6024 when the
    // index cannot be opened, 6008 when it lists no region.
    TexturePack(Application* application, const char* indexFile, const char* imageFile, int filtering, int wrap,
                int format, bool maketransparent, unsigned int transparentcolor);
    // files ends with a null entry. Throws the images' errors, and an error
    // of its own when they do not fit the largest texture.
    TexturePack(Application* application, const char* const* files, int padding, int filtering, int wrap,
                int format, bool maketransparent, unsigned int transparentcolor);
    ~TexturePack() override = default;

    // False, writing nothing, for an index outside the regions or an unknown
    // name. Each out-parameter may be null.
    bool getLocationByIndex(int index, int* x, int* y, int* width, int* height, int* dx1, int* dy1, int* dx2,
                            int* dy2) const;
    bool getLocationByName(const char* name, int* x, int* y, int* width, int* height, int* dx1, int* dy1,
                           int* dx2, int* dy2) const;

    int regionCount() const { return static_cast<int>(regions_.size()); }

    using NameMap = std::map<std::string, int, std::less<>>; // looked up by C string without a copy

    // Reads an index file into regions and names (both cleared first).
    // Throws VelmoraException 6000 or 6024 when it cannot be opened, 6008 when it
    // lists no region.
    static void readIndex(const char* indexFile, std::vector<Rect>* regions, NameMap* names);

private:
    std::vector<Rect> regions_;
    NameMap names_;
};
