#include "gtexture.h"

#include "gassert.h"
#include "glcontext.h"
#include "gloes.h"
#include "gprint.h"

#include <GLES/gl.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace g_private {

struct CommonElement
{
    int refcount = 1;
    int width = 0;
    int height = 0;
    int format = 0;
    int type = 0;
    int wrap = 0;
    int filter = 0;
    GLuint internalId = 0;

    void setLayout(int width, int height, int format, int type, int wrap, int filter)
    {
        this->width = width;
        this->height = height;
        this->format = format;
        this->type = type;
        this->wrap = wrap;
        this->filter = filter;
    }
};

struct TextureElement : CommonElement
{
    int memory = 0;
    std::string signature; // caller's bytes + format, type, wrap, filter
    void* userdata = nullptr;
};

struct RenderTargetElement : CommonElement
{
    GLuint framebuffer = 0;
    int memory = 0;
    void* userdata = nullptr;
};

class TextureManager
{
public:
    struct TempTextureElement
    {
        int refcount = 1;
        int width = 0;
        int height = 0;
        GLuint internalId = 0;
    };

    TextureManager() = default;
    ~TextureManager();

    gtexture_id create(int width, int height, int format, int type, int wrap, int filter, const void* pixels,
                       const void* signature, size_t siglength);
    gtexture_id createDelayed(int width, int height, int format, int type, int wrap, int filter,
                              const void* signature, size_t siglength);
    void load(gtexture_id id, int width, int height, int format, int type, int wrap, int filter, const void* pixels);
    void update(gtexture_id id, int x, int y, int width, int height, const void* pixels);
    gtexture_id reuse(int format, int type, int wrap, int filter, const void* signature, size_t siglength);
    int deleteTexture(gtexture_id id);
    unsigned int getInternalId(gtexture_id id) const;
    void setUserData(gtexture_id id, void* userdata);
    void* getUserData(gtexture_id id) const;
    void copyContentFromTo(gtexture_id from, gtexture_id to);

    gtexture_id RenderTargetCreate(int width, int height, int wrap, int filter);
    unsigned int RenderTargetGetFBO(gtexture_id id) const;

    gtexture_id TempTextureCreate(int width, int height);
    void TempTextureDelete(gtexture_id id);
    unsigned int TempTextureGetName(gtexture_id id) const;

    int getMemoryUsage() const;
    int textureCount() const;
    int renderTargetCount() const { return static_cast<int>(renderTargets_.size()); }
    int tempTextureCount() const;

private:
    static void genAndUploadTexture(CommonElement* element, const void* pixels);
    GLuint createNullTexture();
    // Registers the element under its signature (if any) and a new id.
    gtexture_id addTexture(TextureElement* element, const void* signature, size_t siglength);
    void addMemory(long long bytes) { memory_ += bytes; }
    double memoryKB() const { return static_cast<double>(static_cast<unsigned>(getMemoryUsage())) / 1024.0; }

    std::map<gtexture_id, TempTextureElement*> tempTextures_;
    long long nullTexture_ = -1;
    gtexture_id nextId_ = 1;
    std::map<gtexture_id, TextureElement*> textures_;
    std::map<std::string, TextureElement*> signatureMap_;
    std::map<gtexture_id, RenderTargetElement*> renderTargets_;
    long long memory_ = 0;
};

} // namespace g_private

namespace {

g_private::TextureManager* s_manager = nullptr;

GLenum glFormat(int format)
{
    static const GLenum formats[] = {GL_ALPHA, GL_RGB, GL_RGBA, GL_LUMINANCE, GL_LUMINANCE_ALPHA};
    return format >= 0 && format <= 4 ? formats[format] : 0;
}

GLenum glType(int type)
{
    static const GLenum types[] = {GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT_5_6_5, GL_UNSIGNED_SHORT_4_4_4_4,
                                   GL_UNSIGNED_SHORT_5_5_5_1};
    return type >= 0 && type <= 3 ? types[type] : 0;
}

int bytesPerPixel(int format, int type)
{
    if (type >= 1 && type <= 3)
        return 2;
    if (type != 0)
        return 0;
    static const int bytes[] = {1, 3, 4, 1, 2};
    return format >= 0 && format <= 4 ? bytes[format] : 0;
}

std::string makeKey(const void* signature, size_t siglength, int format, int type, int wrap, int filter)
{
    std::string key(static_cast<const char*>(signature), siglength);
    for (int value : {format, type, wrap, filter}) {
        const uint32_t v = static_cast<uint32_t>(value);
        const char bytes[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char((v >> 24) & 0xff)};
        key.append(bytes, 4);
    }
    return key;
}

// The key's leading text (callers start their signature with a file name);
// bounded by the key, which need not hold a terminator.
int keyTextLength(const std::string& key)
{
    const size_t nul = key.find('\0');
    return static_cast<int>(nul == std::string::npos ? key.size() : nul);
}

// Pixels read back as RGBA bytes, repacked for a texture of another layout.
std::vector<uint8_t> repack(const std::vector<uint8_t>& rgba, int count, int format, int type)
{
    if (format == GTEXTURE_RGBA && type == GTEXTURE_UNSIGNED_BYTE)
        return rgba;
    const int bpp = bytesPerPixel(format, type);
    std::vector<uint8_t> out(static_cast<size_t>(count) * bpp);
    for (int i = 0; i < count; ++i) {
        const uint8_t r = rgba[i * 4], g = rgba[i * 4 + 1], b = rgba[i * 4 + 2], a = rgba[i * 4 + 3];
        uint8_t* p = &out[static_cast<size_t>(i) * bpp];
        uint16_t v = 0;
        switch (type) {
        case GTEXTURE_UNSIGNED_SHORT_5_6_5:
        case GTEXTURE_UNSIGNED_SHORT_4_4_4_4:
        case GTEXTURE_UNSIGNED_SHORT_5_5_5_1:
            v = gtexture_packPixel(type, r, g, b, a);
            break;
        default:
            switch (format) {
            case GTEXTURE_ALPHA: p[0] = a; break;
            case GTEXTURE_RGB: p[0] = r; p[1] = g; p[2] = b; break;
            case GTEXTURE_LUMINANCE: p[0] = r; break;
            case GTEXTURE_LUMINANCE_ALPHA: p[0] = r; p[1] = a; break;
            }
            continue;
        }
        std::memcpy(p, &v, 2);
    }
    return out;
}

} // namespace

namespace g_private {

void TextureManager::genAndUploadTexture(CommonElement* element, const void* pixels)
{
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glGenTextures(1, &element->internalId);
    glBindTexture(GL_TEXTURE_2D, element->internalId);

    if (element->wrap == GTEXTURE_REPEAT || element->wrap == GTEXTURE_CLAMP) {
        const GLint wrap = element->wrap == GTEXTURE_REPEAT ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    }
    if (element->filter == GTEXTURE_NEAREST || element->filter == GTEXTURE_LINEAR) {
        const GLint filter = element->filter == GTEXTURE_NEAREST ? GL_NEAREST : GL_LINEAR;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    }

    // Rows are packed back to back; GL's default alignment of 4 would read
    // past narrow RGB and 16-bit rows.
    GLint unpack = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const GLenum format = glFormat(element->format);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), element->width, element->height, 0, format,
                 glType(element->type), pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpack);

    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
}

void TextureManager::update(gtexture_id id, int x, int y, int width, int height, const void* pixels)
{
    auto iter = textures_.find(id);
    const GLuint nullTexture = createNullTexture();
    if (iter == textures_.end() || iter->second->internalId == nullTexture) {
        gprint_error("gtexture_update failed. Given id is not found or has no pixels yet.");
        return;
    }
    const TextureElement* element = iter->second;
    if (x < 0 || y < 0 || width < 0 || height < 0 || width > element->width - x || height > element->height - y) {
        gprint_error("gtexture_update failed. The rectangle is outside the texture.");
        return;
    }
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, element->internalId);
    GLint unpack = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, glFormat(element->format), glType(element->type), pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpack);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
}

GLuint TextureManager::createNullTexture()
{
    if (nullTexture_ != -1)
        return static_cast<GLuint>(nullTexture_);
    static const uint8_t zeros[4 * 4 * 4] = {};
    CommonElement element;
    element.setLayout(4, 4, GTEXTURE_RGBA, GTEXTURE_UNSIGNED_BYTE, GTEXTURE_CLAMP, GTEXTURE_NEAREST);
    genAndUploadTexture(&element, zeros);
    nullTexture_ = element.internalId;
    return element.internalId;
}

TextureManager::~TextureManager()
{
    while (!textures_.empty())
        deleteTexture(textures_.begin()->first);
    if (nullTexture_ != -1) {
        const GLuint name = static_cast<GLuint>(nullTexture_);
        glDeleteTextures(1, &name);
    }
    // Render targets and scratch textures still alive at teardown are freed
    // with their GL objects too.
    for (auto& [id, element] : renderTargets_) {
        glDeleteFramebuffersOES(1, &element->framebuffer);
        glDeleteTextures(1, &element->internalId);
        delete element;
    }
    for (auto& [id, element] : tempTextures_) {
        if (--element->refcount == 0) {
            glDeleteTextures(1, &element->internalId);
            delete element;
        }
    }
}

gtexture_id TextureManager::create(int width, int height, int format, int type, int wrap, int filter,
                                   const void* pixels, const void* signature, size_t siglength)
{
    auto* element = new TextureElement;
    element->setLayout(width, height, format, type, wrap, filter);
    genAndUploadTexture(element, pixels);
    element->memory = gtexture_memorySize(width, height, format, type);
    addMemory(element->memory);

    const gtexture_id id = addTexture(element, signature, siglength);
    if (element->signature.empty())
        gprint_verbose("Creating texture %s. Total memory is %g KB.", "*unnamed*", memoryKB());
    else
        gprint_verbose("Creating texture %.*s. Total memory is %g KB.", keyTextLength(element->signature),
                       element->signature.data(), memoryKB());
    return id;
}

gtexture_id TextureManager::createDelayed(int width, int height, int format, int type, int wrap, int filter,
                                          const void* signature, size_t siglength)
{
    auto* element = new TextureElement;
    element->setLayout(width, height, format, type, wrap, filter);
    element->internalId = createNullTexture();
    element->memory = gtexture_memorySize(width, height, format, type);
    return addTexture(element, signature, siglength);
}

gtexture_id TextureManager::addTexture(TextureElement* element, const void* signature, size_t siglength)
{
    if (siglength > 0) {
        element->signature =
            makeKey(signature, siglength, element->format, element->type, element->wrap, element->filter);
        G_ASSERT(signatureMap_.find(element->signature) == signatureMap_.end());
        signatureMap_[element->signature] = element;
    }
    const gtexture_id id = nextId_++;
    textures_[id] = element;
    return id;
}

void TextureManager::load(gtexture_id id, int width, int height, int format, int type, int wrap, int filter,
                          const void* pixels)
{
    auto iter = textures_.find(id);
    if (iter == textures_.end()) {
        gprint_error("gtexture_load failed. Given id is not found.");
        return;
    }
    TextureElement* element = iter->second;
    const GLuint nullTexture = createNullTexture();

    if (element->internalId != nullTexture && !element->signature.empty()) {
        // New content under an old key would hand these pixels to the next
        // load of the original file.
        if (element->refcount > 1) {
            element->refcount--;
            gprint_verbose("Decreasing refcount of %.*s. New refcount is %d.", keyTextLength(element->signature),
                           element->signature.data(), element->refcount);
            element = new TextureElement;
            element->internalId = nullTexture; // nothing of its own to free yet
            iter->second = element;
        } else {
            signatureMap_.erase(element->signature);
            element->signature.clear();
        }
    }

    if (element->internalId != nullTexture) {
        addMemory(-element->memory);
        glDeleteTextures(1, &element->internalId);
    }
    element->setLayout(width, height, format, type, wrap, filter);
    genAndUploadTexture(element, pixels);
    element->memory = gtexture_memorySize(width, height, format, type);
    addMemory(element->memory);
}

gtexture_id TextureManager::reuse(int format, int type, int wrap, int filter, const void* signature,
                                  size_t siglength)
{
    if (siglength == 0)
        return 0;
    auto iter = signatureMap_.find(makeKey(signature, siglength, format, type, wrap, filter));
    if (iter == signatureMap_.end())
        return 0;
    TextureElement* element = iter->second;
    element->refcount++;
    const gtexture_id id = nextId_++;
    textures_[id] = element;
    gprint_verbose("Increasing refcount of %.*s. New refcount is %d.", keyTextLength(element->signature),
                   element->signature.data(), element->refcount);
    return id;
}

int TextureManager::deleteTexture(gtexture_id id)
{
    auto iter = textures_.find(id);
    if (iter != textures_.end()) {
        TextureElement* element = iter->second;
        const char* name = element->signature.empty() ? "*unnamed*" : element->signature.data();
        const int nameLength = element->signature.empty() ? 9 : keyTextLength(element->signature);
        if (--element->refcount == 0) {
            // A delayed texture that never got pixels is freed too; it only
            // borrowed the placeholder.
            if (element->internalId != createNullTexture()) {
                addMemory(-element->memory);
                glDeleteTextures(1, &element->internalId);
            }
            gprint_verbose("Deleting texture %.*s. Total memory is %g KB.", nameLength, name, memoryKB());
            if (!element->signature.empty())
                signatureMap_.erase(element->signature);
            delete element;
            textures_.erase(iter);
            return 1;
        }
        gprint_verbose("Decreasing refcount of %.*s. New refcount is %d.", nameLength, name, element->refcount);
        textures_.erase(iter);
        return 0;
    }

    auto rt = renderTargets_.find(id);
    if (rt != renderTargets_.end()) {
        RenderTargetElement* element = rt->second;
        addMemory(-element->memory);
        gprint_verbose("Deleting render target. Total memory is %g KB.", memoryKB());
        glDeleteFramebuffersOES(1, &element->framebuffer);
        glDeleteTextures(1, &element->internalId);
        delete element;
        renderTargets_.erase(rt);
        return 1;
    }
    return 0;
}

unsigned int TextureManager::getInternalId(gtexture_id id) const
{
    auto iter = textures_.find(id);
    if (iter != textures_.end())
        return iter->second->internalId;
    auto rt = renderTargets_.find(id);
    if (rt != renderTargets_.end())
        return rt->second->internalId;
    return 0;
}

void TextureManager::setUserData(gtexture_id id, void* userdata)
{
    auto iter = textures_.find(id);
    if (iter != textures_.end()) {
        iter->second->userdata = userdata;
        return;
    }
    auto rt = renderTargets_.find(id);
    if (rt != renderTargets_.end())
        rt->second->userdata = userdata;
}

void* TextureManager::getUserData(gtexture_id id) const
{
    auto iter = textures_.find(id);
    if (iter != textures_.end())
        return iter->second->userdata;
    auto rt = renderTargets_.find(id);
    if (rt != renderTargets_.end())
        return rt->second->userdata;
    return nullptr;
}

// Messages go to standard error: standard output belongs to the scripts.
void TextureManager::copyContentFromTo(gtexture_id from, gtexture_id to)
{
    auto toIter = textures_.find(to);
    if (toIter == textures_.end()) {
        std::fprintf(stderr, "gtexture_copyContentFromTo failed. textureElement[idTo(%d)] is null.\n", int(to));
        return;
    }
    TextureElement* toElement = toIter->second;
    const GLuint nullTexture = createNullTexture();
    if (toElement->internalId != nullTexture) {
        std::fprintf(stderr, "gtexture_copyContentFromTo failed. toElement has not null texture content.\n");
        return;
    }
    std::fprintf(stderr, "gtexture_copyContentFromTo. old texture index(%d).\n", int(toElement->internalId));

    auto fromIter = textures_.find(from);
    if (fromIter == textures_.end()) {
        std::fprintf(stderr, "gtexture_copyContentFromTo failed. textureElement[idFrom(%d)] is null.\n", int(from));
        return;
    }
    std::fprintf(stderr, "gtexture_copyContentFromTo. fromElement buffer size(%d), output_length(%d).\n", 0, 0);
    TextureElement* fromElement = fromIter->second;
    if (fromElement->internalId == nullTexture) {
        std::fprintf(stderr, "gtexture_copyContentFromTo failed. textureElement[idFrom(%d)] is nulltexture.\n",
                     int(from));
        return;
    }

    const int width = fromElement->width;
    const int height = fromElement->height;
    if (width <= 0 || height <= 0 || gtexture_memorySize(width, height, GTEXTURE_RGBA, GTEXTURE_UNSIGNED_BYTE) == 0)
        return;

    GLint previousFramebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &previousFramebuffer);
    GLuint framebuffer = 0;
    glGenFramebuffersOES(1, &framebuffer);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffer);
    glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, fromElement->internalId, 0);

    // Only colour-renderable layouts can be read back; leave the
    // destination untouched otherwise.
    const bool readable = glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES) == GL_FRAMEBUFFER_COMPLETE_OES;
    std::vector<uint8_t> rgba;
    if (readable) {
        rgba.resize(static_cast<size_t>(width) * height * 4);
        GLint pack = 4;
        glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glPixelStorei(GL_PACK_ALIGNMENT, pack);
    }
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, static_cast<GLuint>(previousFramebuffer));
    glDeleteFramebuffersOES(1, &framebuffer);
    if (!readable) {
        std::fprintf(stderr, "gtexture_copyContentFromTo failed. textureElement[idFrom(%d)] cannot be read.\n",
                     int(from));
        return;
    }

    toElement->width = width;
    toElement->height = height;
    // The read-back is RGBA; store it in the destination's own layout.
    genAndUploadTexture(toElement, repack(rgba, width * height, toElement->format, toElement->type).data());
    toElement->memory = gtexture_memorySize(width, height, toElement->format, toElement->type);
    std::fprintf(stderr, "gtexture_copyContentFromTo. new texture index(%d).\n", int(toElement->internalId));
    addMemory(toElement->memory);
}

gtexture_id TextureManager::RenderTargetCreate(int width, int height, int wrap, int filter)
{
    auto* element = new RenderTargetElement;
    element->setLayout(width, height, GTEXTURE_RGBA, GTEXTURE_UNSIGNED_BYTE, wrap, filter);
    element->memory = gtexture_memorySize(width, height, GTEXTURE_RGBA, GTEXTURE_UNSIGNED_BYTE);
    {
        // Starts transparent black; a size too large to count gets no pixels
        // (GL refuses it anyway).
        std::vector<uint8_t> zeros(static_cast<size_t>(element->memory));
        genAndUploadTexture(element, zeros.empty() ? nullptr : zeros.data());
    }
    addMemory(element->memory);
    gprint_verbose("Creating render target. Total memory is %g KB.", memoryKB());

    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &previous);
    glGenFramebuffersOES(1, &element->framebuffer);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, element->framebuffer);
    glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, element->internalId, 0);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, static_cast<GLuint>(previous));

    const gtexture_id id = nextId_++;
    renderTargets_[id] = element;
    return id;
}

unsigned int TextureManager::RenderTargetGetFBO(gtexture_id id) const
{
    auto iter = renderTargets_.find(id);
    return iter == renderTargets_.end() ? 0 : iter->second->framebuffer;
}

gtexture_id TextureManager::TempTextureCreate(int width, int height)
{
    TempTextureElement* match = nullptr;
    for (auto& [id, element] : tempTextures_) {
        if (element->width == width && element->height == height) {
            match = element;
            break;
        }
    }
    if (match) {
        match->refcount++;
    } else {
        match = new TempTextureElement;
        match->width = width;
        match->height = height;
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glGenTextures(1, &match->internalId);
        glBindTexture(GL_TEXTURE_2D, match->internalId);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    }
    const gtexture_id id = nextId_++;
    tempTextures_[id] = match;
    return id;
}

void TextureManager::TempTextureDelete(gtexture_id id)
{
    auto iter = tempTextures_.find(id);
    if (iter == tempTextures_.end())
        return;
    TempTextureElement* element = iter->second;
    if (--element->refcount == 0) {
        glDeleteTextures(1, &element->internalId);
        delete element;
    }
    tempTextures_.erase(iter);
}

unsigned int TextureManager::TempTextureGetName(gtexture_id id) const
{
    auto iter = tempTextures_.find(id);
    return iter == tempTextures_.end() ? 0 : iter->second->internalId;
}

int TextureManager::getMemoryUsage() const
{
    if (memory_ > INT_MAX)
        return INT_MAX;
    return static_cast<int>(memory_);
}

// Ids that share an element (reused textures) count once.
template <typename Elements>
int distinctCount(const Elements& elements)
{
    std::set<const void*> seen;
    for (const auto& [id, element] : elements)
        seen.insert(element);
    return static_cast<int>(seen.size());
}

int TextureManager::textureCount() const
{
    return distinctCount(textures_);
}

int TextureManager::tempTextureCount() const
{
    return distinctCount(tempTextures_);
}

} // namespace g_private

int gtexture_memorySize(int width, int height, int format, int type)
{
    const long long bpp = bytesPerPixel(format, type);
    if (width <= 0 || height <= 0 || bpp == 0)
        return 0;
    const long long bytes = static_cast<long long>(width) * height * bpp;
    return bytes > INT_MAX ? 0 : static_cast<int>(bytes);
}

uint16_t gtexture_packPixel(int type, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    switch (type) {
    case GTEXTURE_UNSIGNED_SHORT_5_6_5:
        return uint16_t(((r << 8) & 0xF800) | ((g << 3) & 0x07E0) | (b >> 3));
    case GTEXTURE_UNSIGNED_SHORT_4_4_4_4:
        return uint16_t(((r << 8) & 0xF000) | ((g << 4) & 0x0F00) | (b & 0xF0) | (a >> 4));
    case GTEXTURE_UNSIGNED_SHORT_5_5_5_1:
        return uint16_t(((r << 8) & 0xF800) | ((g << 3) & 0x07C0) | ((b >> 2) & 0x3E) | (a >> 7));
    default:
        return 0;
    }
}

void gtexture_init()
{
    s_manager = new g_private::TextureManager;
}

void gtexture_cleanup()
{
    glcontext_need();
    delete s_manager;
    s_manager = nullptr;
}

gtexture_id gtexture_create(int width, int height, int format, int type, int wrap, int filter, const void* pixels,
                            const void* signature, size_t siglength)
{
    glcontext_need();
    return s_manager->create(width, height, format, type, wrap, filter, pixels, signature, siglength);
}

gtexture_id gtexture_createDelayed(int width, int height, int format, int type, int wrap, int filter,
                                   const void* signature, size_t siglength)
{
    glcontext_need();
    return s_manager->createDelayed(width, height, format, type, wrap, filter, signature, siglength);
}

void gtexture_load(gtexture_id id, int width, int height, int format, int type, int wrap, int filter,
                   const void* pixels)
{
    glcontext_need();
    s_manager->load(id, width, height, format, type, wrap, filter, pixels);
}

void gtexture_update(gtexture_id id, int x, int y, int width, int height, const void* pixels)
{
    glcontext_need();
    s_manager->update(id, x, y, width, height, pixels);
}

gtexture_id gtexture_reuse(int format, int type, int wrap, int filter, const void* signature, size_t siglength)
{
    glcontext_need();
    return s_manager->reuse(format, type, wrap, filter, signature, siglength);
}

int gtexture_delete(gtexture_id id)
{
    glcontext_need();
    return s_manager->deleteTexture(id);
}

unsigned int gtexture_getInternalId(gtexture_id id)
{
    return s_manager->getInternalId(id);
}

void gtexture_setUserData(gtexture_id id, void* userdata)
{
    s_manager->setUserData(id, userdata);
}

void* gtexture_getUserData(gtexture_id id)
{
    return s_manager->getUserData(id);
}

void gtexture_copyContentFromTo(gtexture_id from, gtexture_id to)
{
    glcontext_need();
    s_manager->copyContentFromTo(from, to);
}

gtexture_id gtexture_RenderTargetCreate(int width, int height, int wrap, int filter)
{
    glcontext_need();
    return s_manager->RenderTargetCreate(width, height, wrap, filter);
}

unsigned int gtexture_RenderTargetGetFBO(gtexture_id id)
{
    return s_manager->RenderTargetGetFBO(id);
}

gtexture_id gtexture_TempTextureCreate(int width, int height)
{
    glcontext_need();
    return s_manager->TempTextureCreate(width, height);
}

void gtexture_TempTextureDelete(gtexture_id id)
{
    glcontext_need();
    s_manager->TempTextureDelete(id);
}

unsigned int gtexture_TempTextureGetName(gtexture_id id)
{
    return s_manager->TempTextureGetName(id);
}

int gtexture_getMemoryUsage()
{
    return s_manager ? s_manager->getMemoryUsage() : 0;
}

void gtexture_tick()
{
}

int gtexture_textureCount()
{
    return s_manager ? s_manager->textureCount() : 0;
}

int gtexture_renderTargetCount()
{
    return s_manager ? s_manager->renderTargetCount() : 0;
}

int gtexture_tempTextureCount()
{
    return s_manager ? s_manager->tempTextureCount() : 0;
}
