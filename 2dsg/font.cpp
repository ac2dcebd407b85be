#include "font.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

#include "application.h"
#include "defaultfontdata.h"
#include "dib.h"
#include "gimage.h"
#include "gprint.h"
#include "graphicsbase.h"
#include "gstatus.h"
#include "gvfs.h"
#include "gvfsread.h"
#include "texturemanager.h"
#include "velmoraexception.h"

namespace {

struct FileCloser
{
    void operator()(GFILE* file) const { gvfs_fclose(file); }
};
using FilePtr = std::unique_ptr<GFILE, FileCloser>;

// Values of glyph files are multiplied by 64 into 1/64 pixel: saturate
// rather than wrap.
int times64(long value)
{
    const long long v = static_cast<long long>(value) * 64;
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

// "key", optional white space, "=", optional white space, then a decimal
// integer ending at white space or the end of the line. The key is found at
// its first occurrence anywhere in the line.
bool getKeyValue(const std::string& line, const char* key, long* value)
{
    const char* p = std::strstr(line.c_str(), key);
    if (!p)
        return false;
    p += std::strlen(key);
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p != '=')
        return false;
    ++p;
    while (*p == ' ' || *p == '\t')
        ++p;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(p, &end, 10);
    if (end == p || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    if (*end != '\0' && *end != ' ' && *end != '\t' && *end != '\r' && *end != '\n' && *end != '\v' &&
        *end != '\f')
        return false;
    *value = v;
    return true;
}

bool lineIs(const std::string& line, const char* word)
{
    const size_t n = std::strlen(word);
    return line.size() > n && line.compare(0, n, word) == 0 &&
           (line[n] == ' ' || line[n] == '\t' || line[n] == '\v' || line[n] == '\f' || line[n] == '\r');
}

// The image a "page" line names (its quoted or bare "file" value), or
// "page N" when it names none.
std::string pageName(const std::string& line)
{
    const size_t key = line.find("file=");
    if (key == std::string::npos) {
        long id = 0;
        return "page " + std::to_string(getKeyValue(line, "id", &id) ? id : 0);
    }
    size_t start = key + 5, end;
    if (start < line.size() && line[start] == '"') {
        ++start;
        end = line.find('"', start);
    } else {
        end = line.find_first_of(" \t\r\v\f", start);
    }
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// One line of any length, without its line feed and a carriage return
// before it. False at the end of the file with nothing read.
bool readLine(GFILE* file, std::string* line)
{
    line->clear();
    char piece[256];
    bool any = false;
    while (gvfs_fgets(piece, sizeof(piece), file)) {
        any = true;
        const size_t n = std::strlen(piece);
        if (n > 0 && piece[n - 1] == '\n') {
            line->append(piece, n - 1);
            break;
        }
        line->append(piece, n);
    }
    if (!line->empty() && line->back() == '\r')
        line->pop_back();
    return any;
}

std::string sizeText(long long width, long long height)
{
    return std::to_string(width) + "x" + std::to_string(height);
}

// Every glyph is cut from the image given: a glyph file made for a larger
// page (an HD file beside the SD image) would draw pieces of other glyphs.
// The page it needs is the one it states, or the one its glyphs reach.
void checkPage(const BMGlyphTable& table, std::pair<long, long> stated, const char* glyphfile,
               const std::string& imagefile, int imageWidth, int imageHeight)
{
    long long width = stated.first, height = stated.second;
    for (const auto& entry : table.glyphs) {
        const BMGlyph& g = entry.second;
        if (g.width > 0 && g.height > 0) {
            // No tool writes these: a glyph cut from before the page's
            // corner would draw whatever lies there.
            if (g.x < 0 || g.y < 0)
                throw VelmoraException(GStatus(6016, glyphfile));
            width = std::max(width, static_cast<long long>(g.x) + g.width);
            height = std::max(height, static_cast<long long>(g.y) + g.height);
        }
    }
    if (width > imageWidth || height > imageHeight)
        throw VelmoraException(GStatus(6026, glyphfile, sizeText(width, height).c_str(), imagefile.c_str(),
                                       sizeText(imageWidth, imageHeight).c_str()));
}

// The file's pixel positions are the image's: a page of another size than
// the file states is either padded (which draws right) or made for another
// scale (an HD page beside the SD file, which draws pieces of the glyphs),
// and its size cannot tell which, so the load names both, once each time
// the font is loaded. An unstated side (0) is not compared.
void notePageSize(std::pair<long, long> stated, const char* glyphfile, const std::string& imagefile,
                  int imageWidth, int imageHeight)
{
    const bool width = stated.first > 0 && stated.first != imageWidth;
    const bool height = stated.second > 0 && stated.second != imageHeight;
    if (!width && !height)
        return;
    const auto side = [](long value) { return value > 0 ? std::to_string(value) : std::string("?"); };
    gprint_error("%s gives its page as %sx%s pixels but its image %s is %s: glyphs are cut at the file's pixel "
                 "positions, so an image made for another size (an HD page beside the SD file) draws pieces of them.",
                 glyphfile, side(stated.first).c_str(), side(stated.second).c_str(), imagefile.c_str(),
                 sizeText(imageWidth, imageHeight).c_str());
}

} // namespace

Font::Font(Application* application, const char* glyphfile, const char* imagefile, bool filtering,
           GStatus* status)
    : BMFontBase(application)
{
    try {
        load(glyphfile, imagefile, filtering);
    } catch (const VelmoraException& e) {
        if (status)
            *status = e.status();
    }
}

Font::Font(Application* application) : BMFontBase(application)
{
    const int columns = 9, cellWidth = 9, cellHeight = 11;
    Dib dib(application, 128, 128, false);
    dib.fill(255, 255, 255, 255); // dark on light, as the mask conversion wants

    // The space is an empty glyph of advance 5.
    BMGlyph space;
    space.chr = 32;
    space.x = space.y = 1;
    space.advancex = 320;
    table_.glyphs[32] = space;

    for (int i = 0; i < kDefaultFontGlyphCount; ++i) {
        const DefaultFontGlyph& d = kDefaultFontGlyphs[i];
        const int slot = static_cast<unsigned char>(d.chr) - 32;
        BMGlyph glyph;
        glyph.chr = static_cast<unsigned char>(d.chr);
        glyph.x = 1 + cellWidth * (slot % columns);
        glyph.y = 1 + cellHeight * (slot / columns);
        glyph.width = d.width;
        glyph.height = d.height;
        glyph.top = d.top;
        glyph.advancex = 384;
        table_.glyphs[static_cast<uint32_t>(glyph.chr)] = glyph;
        for (int r = 0; r < d.height; ++r)
            for (int c = 0; c < d.width; ++c)
                if (d.rows[r] & (1u << (d.width - 1 - c))) {
                    unsigned char* p = dib.data() + (static_cast<size_t>(glyph.y + r) * dib.paddedWidth() +
                                                     static_cast<size_t>(glyph.x + c)) * 4;
                    p[0] = p[1] = p[2] = 0;
                }
    }

    // Stated rather than derived from the glyphs (which would give 11).
    lineHeight_ = 10;
    ascender_ = 8;
    tintable_ = true;

    TextureParameters parameters;
    parameters.filtering = TextureParameters::eNearest;
    parameters.mask = true;
    data_ = application->getTextureManager()->createTextureFromDib(std::move(dib), parameters);
}

Font::~Font()
{
    if (data_)
        application_->getTextureManager()->destroyTexture(data_);
}

void Font::load(const char* glyphfile, const char* imagefile, bool filtering)
{
    float scale = 1;
    const char* suffix = application_->getImageSuffix(imagefile, &scale);
    std::string variant;
    if (suffix) {
        const char* dot = std::strrchr(glyphfile, '.');
        variant = dot ? std::string(glyphfile, dot) + suffix + dot : std::string(glyphfile) + suffix;
        if (GFILE* file = gvfs_fopen(variant.c_str(), "r"))
            gvfs_fclose(file);
        else
            variant.clear();
    }
    const char* source = variant.empty() ? glyphfile : variant.c_str();
    const GlyphFileKind kind = glyphFileKind(source);

    TextureParameters parameters;
    parameters.filtering = filtering ? TextureParameters::eLinear : TextureParameters::eNearest;
    parameters.mask = kind == eNumericList;
    data_ = application_->getTextureManager()->createTextureFromFile(imagefile, parameters);

    std::pair<long, long> stated{0, 0};
    if (kind == eNumericList) {
        readTextGlyphs(source);
    } else {
        stated = readBMFont(source);
        // The page is drawn as it is: its glyphs' shapes must be in its alpha.
        int components = 0;
        if (gimageio_parseImage(imagefile, nullptr, nullptr, &components) == GIMAGE_NO_ERROR &&
            (components == 1 || components == 3))
            gprint_error("%s: a font page without an alpha channel draws each glyph as an opaque box.", imagefile);
    }

    // A variant glyph file counts in the pixels of the image loaded, the
    // given one in those of the image named (a larger image the suffix rule
    // picked for the content scale stands in for it at its scale).
    std::string page = imagefile;
    int pageWidth = data_->baseWidth, pageHeight = data_->baseHeight;
    if (!variant.empty()) {
        const char* dot = std::strrchr(imagefile, '.');
        page = dot ? std::string(imagefile, dot) + suffix + dot : std::string(imagefile) + suffix;
        pageWidth = data_->width;
        pageHeight = data_->height;
    }
    checkPage(table_, stated, source, page, pageWidth, pageHeight);
    notePageSize(stated, source, page, pageWidth, pageHeight);

    if (!variant.empty()) {
        if (!(scale > 0))
            scale = 1;
        scales_.sx = scales_.sy = 1 / scale;
        scales_.uvx = scales_.uvy = 1;
    } else {
        scales_.sx = scales_.sy = 1;
        scales_.uvx = data_->baseWidth > 0 ? static_cast<float>(data_->width) / data_->baseWidth : 1;
        scales_.uvy = data_->baseHeight > 0 ? static_cast<float>(data_->height) / data_->baseHeight : 1;
    }
}

Font::GlyphFileKind Font::glyphFileKind(const char* glyphfile)
{
    FilePtr file(gvfs_fopen(glyphfile, "rt"));
    if (!file)
        throw VelmoraException(gvfs_openStatus(glyphfile, errno));
    int c = gvfs_fgetc(file.get());
    if (c == '0')
        return eNumericList;
    // The other forms of the BMFont format: the binary one ("BMF" and a
    // version), XML and JSON, after a byte-order mark and white space.
    if (c == 'B' && gvfs_fgetc(file.get()) == 'M' && gvfs_fgetc(file.get()) == 'F')
        throw VelmoraException(GStatus(6020, glyphfile, "binary"));
    if (c == 0xEF && gvfs_fgetc(file.get()) == 0xBB && gvfs_fgetc(file.get()) == 0xBF)
        c = gvfs_fgetc(file.get());
    while (c == ' ' || c == '\t' || c == '\r' || c == '\n')
        c = gvfs_fgetc(file.get());
    if (c == '<')
        throw VelmoraException(GStatus(6020, glyphfile, "XML"));
    if (c == '{')
        throw VelmoraException(GStatus(6020, glyphfile, "JSON"));
    return eBMFont;
}

void Font::readTextGlyphs(const char* glyphfile)
{
    FilePtr file(gvfs_fopen(glyphfile, "rt"));
    if (!file)
        throw VelmoraException(gvfs_openStatus(glyphfile, errno));

    int marker = 0;
    if (gvfs_fscanf(file.get(), "%d", &marker) == 0)
        throw VelmoraException(GStatus(6016, glyphfile));

    for (;;) {
        int v[9];
        int got = 0;
        for (; got < 9; ++got) {
            const int r = gvfs_fscanf(file.get(), "%d", &v[got]);
            if (r == 0) // a token that is not a number would never be consumed
                throw VelmoraException(GStatus(6016, glyphfile));
            if (r != 1)
                break;
        }
        if (got < 9)
            break; // end of file; a partial record is dropped
        BMGlyph glyph;
        glyph.chr = v[0];
        glyph.x = v[1];
        glyph.y = v[2];
        glyph.width = v[3];
        glyph.height = v[4];
        glyph.left = v[5];
        glyph.top = v[6];
        glyph.advancex = v[7];
        glyph.advancey = v[8];
        table_.glyphs[static_cast<uint32_t>(glyph.chr)] = glyph;
    }
    if (table_.glyphs.empty())
        throw VelmoraException(GStatus(6016, glyphfile));

    table_.kernings.clear();
    tintable_ = true;
    long long maxTop = 0, maxBelow = 0;
    for (const auto& entry : table_.glyphs) {
        maxTop = std::max<long long>(maxTop, entry.second.top);
        maxBelow = std::max<long long>(maxBelow, static_cast<long long>(entry.second.height) - entry.second.top);
    }
    const double top = static_cast<double>(maxTop) * 1.25;
    const double height = static_cast<double>(maxTop + maxBelow) * 1.25;
    ascender_ = top > INT_MAX ? INT_MAX : static_cast<int>(top);
    lineHeight_ = height > INT_MAX ? INT_MAX : static_cast<int>(height);
}

std::pair<long, long> Font::readBMFont(const char* glyphfile)
{
    FilePtr file(gvfs_fopen(glyphfile, "rt"));
    if (!file)
        throw VelmoraException(gvfs_openStatus(glyphfile, errno));

    std::string line;
    // Distinct pages in order of appearance: a page line said twice is one.
    std::vector<std::string> pages;
    std::set<std::string> named;
    std::pair<long, long> stated{0, 0};
    while (readLine(file.get(), &line)) {
        if (lineIs(line, "page")) {
            std::string name = pageName(line);
            if (named.insert(name).second)
                pages.push_back(std::move(name));
        } else if (lineIs(line, "common")) {
            long lineHeight, base;
            if (!getKeyValue(line, "lineHeight", &lineHeight) || !getKeyValue(line, "base", &base))
                throw VelmoraException(GStatus(6016, glyphfile));
            lineHeight_ = static_cast<int>(lineHeight);
            ascender_ = static_cast<int>(base);
            long w = 0, h = 0;
            stated = {getKeyValue(line, "scaleW", &w) ? w : 0, getKeyValue(line, "scaleH", &h) ? h : 0};
            long alpha, red, green, blue;
            tintable_ = getKeyValue(line, "alphaChnl", &alpha) && getKeyValue(line, "redChnl", &red) &&
                        getKeyValue(line, "greenChnl", &green) && getKeyValue(line, "blueChnl", &blue) &&
                        alpha == 0 && red == 4 && green == 4 && blue == 4;
        } else if (lineIs(line, "char")) {
            long id, x, y, width, height, xoffset, yoffset, xadvance;
            if (!getKeyValue(line, "id", &id) || !getKeyValue(line, "x", &x) || !getKeyValue(line, "y", &y) ||
                !getKeyValue(line, "width", &width) || !getKeyValue(line, "height", &height) ||
                !getKeyValue(line, "xoffset", &xoffset) || !getKeyValue(line, "yoffset", &yoffset) ||
                !getKeyValue(line, "xadvance", &xadvance))
                throw VelmoraException(GStatus(6016, glyphfile));
            BMGlyph glyph;
            glyph.chr = static_cast<int>(id);
            glyph.x = static_cast<int>(x);
            glyph.y = static_cast<int>(y);
            glyph.width = static_cast<int>(width);
            glyph.height = static_cast<int>(height);
            glyph.left = static_cast<int>(xoffset);
            const long long top = static_cast<long long>(ascender_) - yoffset;
            glyph.top = top > INT_MAX ? INT_MAX : top < INT_MIN ? INT_MIN : static_cast<int>(top);
            glyph.advancex = times64(xadvance);
            glyph.advancey = 0;
            table_.glyphs[static_cast<uint32_t>(glyph.chr)] = glyph;
        } else if (lineIs(line, "kerning")) {
            long first, second, amount;
            if (!getKeyValue(line, "first", &first) || !getKeyValue(line, "second", &second) ||
                !getKeyValue(line, "amount", &amount))
                throw VelmoraException(GStatus(6016, glyphfile));
            table_.kernings[{static_cast<uint32_t>(first), static_cast<uint32_t>(second)}] = times64(amount);
        }
    }
    // Every glyph is cut from the one image given: those of a second page
    // would show pieces of the first.
    if (pages.size() > 1) {
        std::string names;
        for (const std::string& page : pages)
            names += (names.empty() ? "" : ", ") + page;
        throw VelmoraException(GStatus(6025, glyphfile, std::to_string(pages.size()).c_str(), names.c_str()));
    }
    // A file with no character in it is not a font: it would draw nothing.
    if (table_.glyphs.empty())
        throw VelmoraException(GStatus(6016, glyphfile));
    return stated;
}

void Font::drawText(GraphicsBase* graphics, const uint32_t* text, float r, float g, float b, float letterSpacing)
{
    table_.layout(graphics, text, data_, scales_, letterSpacing / scales_.sx);
    if (!text[0])
        return;
    if (tintable_)
        graphics->setColor(r, g, b, 1);
    else
        graphics->setColor(1, 1, 1, 1);
}

void Font::getBounds(const char* text, float letterSpacing, float* minx, float* miny, float* maxx, float* maxy)
{
    const size_t n = bmglyph_decode(text, &scratch_);
    table_.bounds(scratch_.data(), n, scales_, letterSpacing / scales_.sx, minx, miny, maxx, maxy);
}

float Font::getAdvanceX(const char* text, float letterSpacing, int count)
{
    const size_t n = bmglyph_decode(text, &scratch_);
    return table_.advanceX(scratch_.data(), n, count, scales_, letterSpacing / scales_.sx);
}

float Font::getAscender()
{
    return scales_.sy * static_cast<float>(ascender_);
}

float Font::getLineHeight()
{
    return scales_.sy * static_cast<float>(lineHeight_);
}
