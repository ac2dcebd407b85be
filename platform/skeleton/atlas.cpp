// Texture atlases in the atlas text format. Pages do not load their image:
// the host's page callback gives each page the texture the caller passes,
// and its padded size is what region coordinates are computed against; a
// page may be given its own texture later (spAtlasPage_setTexture).

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "spine.h"

namespace {

// Parses atlas text into an spAtlas of singly linked pages and regions, or builds an atlas with
// one page and one region per name, with all memory going through spMalloc and spFree, which wrap
// operator new and delete. Reader hands readAtlas trimmed lines, "key: value" values and comma
// tuples. Each page and region is linked into the atlas before its lines are read, so abortAtlas
// can dispose of everything built when a line is malformed. Host callbacks kept in hostFunctions
// are reached only through the hook functions and do nothing until spHost_install sets them. The
// texture hook runs once a page's header is read, before its regions are measured, and the dispose
// hook runs for each page as the atlas is freed.
spHostFunctions hostFunctions{};

// A view into text owned elsewhere, from begin up to but not including end; nothing is copied
// until copy() makes a null-terminated string.
struct Str
{
    const char* begin;
    const char* end;
    bool empty() const { return begin == end; }
    int length() const { return static_cast<int>(end - begin); }
};

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Moves both ends inward past whitespace; an all-space view comes back empty with begin == end.
Str trim(Str s)
{
    while (s.begin < s.end && isSpace(*s.begin))
        ++s.begin;
    while (s.end > s.begin && isSpace(s.end[-1]))
        --s.end;
    return s;
}

class Reader
{
public:
    // Walks the text once through p_, and the text need not be null-terminated; a negative length
    // is taken as zero, so readLine finds no lines.
    Reader(const char* text, int length) : p_(text), end_(text + (length > 0 ? length : 0)) {}

    // The next line, trimmed; false at the end of the text.
    bool readLine(Str* line)
    {
        if (p_ >= end_)
            return false;
        const char* start = p_;
        while (p_ < end_ && *p_ != '\n')
            ++p_;
        line->begin = start;
        line->end = p_;
        // Steps past the newline so the next call starts on the following line; a CRLF ending
        // leaves a '\r' that trim removes.
        if (p_ < end_)
            ++p_;
        *line = trim(*line);
        return true;
    }

    // "key: value": the value, trimmed.
    bool readValue(Str* value)
    {
        Str line;
        // A line without a colon fails the read, so callers treat a missing key as malformed text.
        if (!readLine(&line))
            return false;
        const char* colon = static_cast<const char*>(std::memchr(line.begin, ':', line.length()));
        if (!colon)
            return false;
        *value = trim({colon + 1, line.end});
        return true;
    }

    // "key: a, b, c, d": up to four values; their count, 0 when malformed.
    int readTuple(Str tuple[4])
    {
        Str line;
        if (!readLine(&line))
            return 0;
        const char* colon = static_cast<const char*>(std::memchr(line.begin, ':', line.length()));
        if (!colon)
            return 0;
        Str rest{colon + 1, line.end};
        int i = 0;
        // Splits on at most three commas, so the fourth value keeps any text after it: "a, b, c,
        // d, e" gives "d, e" as its last item.
        for (; i < 3; ++i) {
            const char* comma = static_cast<const char*>(std::memchr(rest.begin, ',', rest.length()));
            if (!comma)
                break;
            tuple[i] = trim({rest.begin, comma});
            rest.begin = comma + 1;
        }
        tuple[i] = trim(rest);
        // A line with a colon always yields at least one value, possibly empty, so 0 means only a
        // missing line or a missing colon.
        return i + 1;
    }

private:
    const char* p_;
    const char* end_;
};

char* copy(Str s)
{
    // Bytes are copied as they stand and the result is freed with spFree.
    char* out = static_cast<char*>(spMalloc(static_cast<size_t>(s.length()) + 1));
    std::memcpy(out, s.begin, static_cast<size_t>(s.length()));
    out[s.length()] = '\0';
    return out;
}

// Decimal integer, clamped to int; anything unreadable is 0.
int toInt(Str s)
{
    // Only the first 31 characters are parsed, and strtoll stops at the first non-digit after an
    // optional sign, so "12px" reads 12 and "px" reads 0.
    char buffer[32];
    const size_t n = std::min<size_t>(static_cast<size_t>(s.length()), sizeof buffer - 1);
    std::memcpy(buffer, s.begin, n);
    buffer[n] = '\0';
    errno = 0;
    const long long v = std::strtoll(buffer, nullptr, 10);
    // Clamping keeps out-of-range values from wrapping when narrowed: "9999999999" becomes
    // INT_MAX.
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

bool equals(Str s, const char* text)
{
    const size_t n = std::strlen(text);
    // The whole view must match exactly and case-sensitively: "none" matches, "None" and
    // "nonexistent" do not.
    return static_cast<size_t>(s.length()) == n && std::memcmp(s.begin, text, n) == 0;
}

// Matched over the length of the value, from the last name to the first.
int indexOf(const char* const* names, int count, Str value)
{
    for (int i = count - 1; i >= 0; --i)
        if (std::strncmp(names[i], value.begin, static_cast<size_t>(value.length())) == 0 &&
            std::strlen(names[i]) >= static_cast<size_t>(value.length()))
            return i;
    return -1;
}

// Positions in these tables are the values stored in page->format and the filter fields; a name
// not found gives -1.
const char* const kFormatNames[] = {"Alpha", "Intensity", "LuminanceAlpha", "RGB565",
                                    "RGBA4444", "RGB888", "RGBA8888"};
const char* const kFilterNames[] = {"Nearest", "Linear", "MipMap", "MipMapNearestNearest",
                                    "MipMapLinearNearest", "MipMapNearestLinear", "MipMapLinearLinear"};

float ratio(long long a, int b)
{
    // Divides in double and gives 0 for a zero page size, so regions on a page whose size is still
    // zero get zero coordinates until measured again.
    return b != 0 ? static_cast<float>(static_cast<double>(a) / b) : 0.0f;
}

// Texture coordinates of the region against its page's size.
void measure(spAtlasRegion* region)
{
    // Uses the page size as it stands when called; for example, x 64 and width 32 on a 256-wide
    // page give u 0.25 and u2 0.375.
    const spAtlasPage* page = region->page;
    const long long x = region->x, y = region->y;
    region->u = ratio(x, page->width);
    region->v = ratio(y, page->height);
    // A rotated region is stored turned on its page, so its height spans u and its width spans v.
    if (region->rotate) {
        region->u2 = ratio(x + region->height, page->width);
        region->v2 = ratio(y + region->width, page->height);
    } else {
        region->u2 = ratio(x + region->width, page->width);
        region->v2 = ratio(y + region->height, page->height);
    }
}

spAtlas* abortAtlas(spAtlas* atlas)
{
    // Disposes of the atlas along with every page and region linked into it so far, so each format
    // error in readAtlas is a single return.
    spAtlas_dispose(atlas);
    return nullptr;
}

} // namespace

// Through operator new: running out of memory is the engine's usual
// std::bad_alloc (and its new handler), never an abort.
void* spMalloc(size_t size)
{
    return ::operator new(size ? size : 1);
}

void* spCalloc(size_t count, size_t size)
{
    // Rejects a count * size that would wrap size_t, so the zeroed block is never shorter than
    // asked: count SIZE_MAX with size 2 throws.
    if (size && count > SIZE_MAX / size)
        throw std::bad_alloc();
    const size_t n = count * size;
    void* p = spMalloc(n);
    // Also clears the one byte spMalloc gives for a zero-size request.
    std::memset(p, 0, n ? n : 1);
    return p;
}

// Null is allowed, since operator delete ignores it; region disposal relies on this for regions
// without splits or pads.
void spFree(void* ptr)
{
    ::operator delete(ptr);
}

char* spStrdup(const char* text)
{
    // Copies the terminator along with the text; text must not be null.
    const size_t n = std::strlen(text);
    char* out = static_cast<char*>(spMalloc(n + 1));
    std::memcpy(out, text, n + 1);
    return out;
}

void spHost_install(const spHostFunctions& functions)
{
    // Only non-null members replace the installed ones, so a partial table adds to what is already
    // installed and cannot remove a callback.
    if (functions.createTexture)
        hostFunctions.createTexture = functions.createTexture;
    if (functions.disposeTexture)
        hostFunctions.disposeTexture = functions.disposeTexture;
    if (functions.readFile)
        hostFunctions.readFile = functions.readFile;
}

void _spAtlasPage_createTextureHook(spAtlasPage* page, void* texture, void* application)
{
    // With no host texture callback installed, the page keeps the size the atlas text gave it, or
    // zero.
    if (hostFunctions.createTexture)
        hostFunctions.createTexture(page, texture, application);
}

void _spAtlasPage_disposeTextureHook(spAtlasPage* page)
{
    if (hostFunctions.disposeTexture)
        hostFunctions.disposeTexture(page);
}

char* _spUtil_readFileHook(const char* path, int* length)
{
    *length = 0;
    return hostFunctions.readFile ? hostFunctions.readFile(path, length) : nullptr;
}

spAtlasPage* spAtlasPage_create(spAtlas* atlas, const char* name)
{
    // The zeroed allocation leaves every field other than atlas and name at zero until the reader
    // or the host fills it.
    auto* page = static_cast<spAtlasPage*>(spCalloc(1, sizeof(spAtlasPage)));
    page->atlas = atlas;
    page->name = spStrdup(name);
    return page;
}

void spAtlasPage_dispose(spAtlasPage* page)
{
    // The host releases its texture before the page memory goes; next is not followed, so callers
    // walk the list themselves.
    _spAtlasPage_disposeTextureHook(page);
    spFree(page->name);
    spFree(page);
}

spAtlasRegion* spAtlasRegion_create()
{
    auto* region = static_cast<spAtlasRegion*>(spCalloc(1, sizeof(spAtlasRegion)));
    // -1 marks a region whose index line was never read, as in atlases built from names.
    region->index = -1;
    return region;
}

void spAtlasRegion_dispose(spAtlasRegion* region)
{
    // splits and pads stay null unless the text had those lines.
    spFree(region->name);
    spFree(region->splits);
    spFree(region->pads);
    spFree(region);
}

namespace {

// Reads the text into the empty atlas; null (the atlas disposed) when the
// text breaks the format.
spAtlas* readAtlas(spAtlas* atlas, const char* text, int length, void* texture, void* application)
{
    // Missing text counts as malformed: the empty atlas is freed and null returned.
    if (!text)
        return abortAtlas(atlas);

    Reader reader(text, length);
    spAtlasPage* page = nullptr;
    spAtlasPage* lastPage = nullptr;
    spAtlasRegion* lastRegion = nullptr;
    Str line;
    Str tuple[4];
    // Each page block is a name line and header lines, followed by its regions (one per name
    // line), until a blank line ends the block.
    while (reader.readLine(&line)) {
        if (line.empty()) {
            // A blank line closes the page, so the next non-empty line names a new page.
            page = nullptr;
            continue;
        }
        if (!page) {
            // The name is copied out because spAtlasPage_create takes a null-terminated string,
            // which it duplicates again.
            char* name = copy(line);
            page = spAtlasPage_create(atlas, name);
            spFree(name);
            // Linked before its header is parsed, so an abort below still frees it.
            if (lastPage)
                lastPage->next = page;
            else
                atlas->pages = page;
            lastPage = page;

            // The first header line holds either the size (two values) or the format (one value):
            // "size: 512, 256" sets the size, and the format line is read next.
            int count = reader.readTuple(tuple);
            if (count == 0)
                return abortAtlas(atlas);
            if (count == 2) {
                // The size line is optional.
                page->width = toInt(tuple[0]);
                page->height = toInt(tuple[1]);
                if (reader.readTuple(tuple) == 0)
                    return abortAtlas(atlas);
            }
            // Only the first value of the format line is looked up, so a longer tuple still
            // passes.
            page->format = indexOf(kFormatNames, 7, tuple[0]);

            // The filter line must give exactly min and mag, as in "filter: Linear, Linear".
            if (reader.readTuple(tuple) != 2)
                return abortAtlas(atlas);
            page->minFilter = indexOf(kFilterNames, 7, tuple[0]);
            page->magFilter = indexOf(kFilterNames, 7, tuple[1]);

            Str value;
            if (!reader.readValue(&value))
                return abortAtlas(atlas);
            // With "none", both wraps keep their zeroed value; otherwise only the first letter
            // counts: "x" gives uWrap repeat and vWrap clamp-to-edge, "y" the reverse, and a value
            // starting with neither letter repeats both.
            if (!equals(value, "none")) {
                page->uWrap = !value.empty() && *value.begin == 'y' ? SP_ATLAS_CLAMPTOEDGE : SP_ATLAS_REPEAT;
                page->vWrap = !value.empty() && *value.begin == 'x' ? SP_ATLAS_CLAMPTOEDGE : SP_ATLAS_REPEAT;
            }
            // The hook runs after the header and before this page's regions, so a size it sets is
            // the one measure uses for them.
            _spAtlasPage_createTextureHook(page, texture, application);
            continue;
        }

        // Reached only while a page is open, so every region read here has a page.
        spAtlasRegion* region = spAtlasRegion_create();
        // Linked before its lines are read, so an abort frees it with the rest.
        if (lastRegion)
            lastRegion->next = region;
        else
            atlas->regions = region;
        lastRegion = region;
        region->page = page;
        region->name = copy(line);

        Str value;
        if (!reader.readValue(&value))
            return abortAtlas(atlas);
        // Only the exact value "true" rotates; "false", "yes" or an empty value do not.
        region->rotate = equals(value, "true");

        if (reader.readTuple(tuple) != 2)
            return abortAtlas(atlas);
        region->x = toInt(tuple[0]);
        region->y = toInt(tuple[1]);

        if (reader.readTuple(tuple) != 2)
            return abortAtlas(atlas);
        region->width = toInt(tuple[0]);
        region->height = toInt(tuple[1]);

        // Measured as soon as position and size are known; spAtlasPage_setTexture measures again
        // if the page size changes later.
        measure(region);

        // The optional lines after the size are told apart by value count: four values are splits,
        // a second line of four is pads, and two values are the original size.
        int count = reader.readTuple(tuple);
        if (count == 0)
            return abortAtlas(atlas);
        if (count == 4) {
            region->splits = static_cast<int*>(spMalloc(4 * sizeof(int)));
            for (int i = 0; i < 4; ++i)
                region->splits[i] = toInt(tuple[i]);
            count = reader.readTuple(tuple);
            if (count == 0)
                return abortAtlas(atlas);
            if (count == 4) {
                region->pads = static_cast<int*>(spMalloc(4 * sizeof(int)));
                for (int i = 0; i < 4; ++i)
                    region->pads[i] = toInt(tuple[i]);
                count = reader.readTuple(tuple);
            }
        }
        // A line with one value where the original size belongs breaks the format; a three- or
        // four-value line passes and uses its first two values.
        if (count < 2)
            return abortAtlas(atlas);
        region->originalWidth = toInt(tuple[0]);
        region->originalHeight = toInt(tuple[1]);

        if (reader.readTuple(tuple) != 2)
            return abortAtlas(atlas);
        region->offsetX = toInt(tuple[0]);
        region->offsetY = toInt(tuple[1]);

        if (!reader.readValue(&value))
            return abortAtlas(atlas);
        // The index replaces the -1 set at creation; a value that doesn't parse gives 0.
        region->index = toInt(value);
    }
    return atlas;
}

} // namespace

spAtlas* spAtlas_create(const char* text, int length, void* rendererObject, void* texture, void* application)
{
    // Returns null, with nothing left allocated, when the text breaks the format; the caller owns
    // a non-null result and frees it with spAtlas_dispose.
    auto* atlas = static_cast<spAtlas*>(spCalloc(1, sizeof(spAtlas)));
    atlas->rendererObject = rendererObject;
    // readAtlas already disposes of the atlas on a format error, so only the exception path frees
    // it here, rethrowing to the caller.
    try {
        return readAtlas(atlas, text, length, texture, application);
    } catch (...) {
        spAtlas_dispose(atlas); // out of memory: what was built goes
        throw;
    }
}

spAtlas* spAtlas_createFromFile(const char* path, void* rendererObject, void* texture, void* application)
{
    int length = 0;
    // Null when no file reader is installed or the reader gives no text; no atlas is allocated
    // then.
    char* text = _spUtil_readFileHook(path, &length);
    if (!text)
        return nullptr;
    // Frees the file text on every exit, including when spAtlas_create throws; the atlas keeps no
    // pointer into it, since names are copied.
    const std::unique_ptr<char, void (*)(void*)> hold(text, spFree);
    return spAtlas_create(text, length, rendererObject, texture, application);
}

spAtlas* spAtlas_createFromNames(void* rendererObject, const char* const* names, int count)
{
    // Builds one page named name + ".png" and one region covering it for each name, without
    // calling the texture hook. Page and image sizes are both 1, so each region spans 0 to 1 (u2 =
    // ratio(1, 1) = 1). A count of zero or less gives an empty atlas.
    auto* atlas = static_cast<spAtlas*>(spCalloc(1, sizeof(spAtlas)));
    atlas->rendererObject = rendererObject;
    spAtlasPage* lastPage = nullptr;
    spAtlasRegion* lastRegion = nullptr;
    for (int i = 0; i < count; ++i) {
        std::string pageName = std::string(names[i]) + ".png";
        spAtlasPage* page = spAtlasPage_create(atlas, pageName.c_str());
        page->format = SP_ATLAS_RGBA8888;
        page->minFilter = page->magFilter = SP_ATLAS_LINEAR;
        page->uWrap = page->vWrap = SP_ATLAS_CLAMPTOEDGE;
        page->width = page->height = 1;
        page->imageWidth = page->imageHeight = 1;
        if (lastPage)
            lastPage->next = page;
        else
            atlas->pages = page;
        lastPage = page;

        spAtlasRegion* region = spAtlasRegion_create();
        region->name = spStrdup(names[i]);
        region->page = page;
        region->width = region->originalWidth = page->imageWidth;
        region->height = region->originalHeight = page->imageHeight;
        region->u2 = ratio(page->imageWidth, page->width);
        region->v2 = ratio(page->imageHeight, page->height);
        if (lastRegion)
            lastRegion->next = region;
        else
            atlas->regions = region;
        lastRegion = region;
    }
    return atlas;
}

void spAtlasPage_setTexture(spAtlasPage* page, void* texture, void* application)
{
    // Runs the host hook first, which may change the page size, and then recomputes u, v, u2 and
    // v2 for every region on that page by scanning all of the atlas's regions.
    _spAtlasPage_createTextureHook(page, texture, application);
    for (spAtlasRegion* r = page->atlas->regions; r; r = r->next)
        if (r->page == page)
            measure(r);
}

spAtlasRegion* spAtlas_findRegion(const spAtlas* atlas, const char* name)
{
    // Scans in file order and returns the first region whose name matches exactly; a null atlas
    // finds nothing, and name must not be null.
    for (spAtlasRegion* r = atlas ? atlas->regions : nullptr; r; r = r->next)
        if (std::strcmp(r->name, name) == 0)
            return r;
    return nullptr;
}

void spAtlas_dispose(spAtlas* atlas)
{
    // Null is ignored. Pages go first, each through the host dispose hook, and then regions; next
    // is read before each free because the node's memory is gone afterwards.
    if (!atlas)
        return;
    for (spAtlasPage* page = atlas->pages; page;) {
        spAtlasPage* next = page->next;
        spAtlasPage_dispose(page);
        page = next;
    }
    for (spAtlasRegion* region = atlas->regions; region;) {
        spAtlasRegion* next = region->next;
        spAtlasRegion_dispose(region);
        region = next;
    }
    spFree(atlas);
}
