#include "gtexture.h"

#include "gassert.h"
#include "glcontext.h"
#include "gloes.h"
#include "gprint.h"

#include <GLES/gl.h>

#include <atomic>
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

    int64_t getMemoryUsage() const { return memory_; }
    int textureCount() const;
    int renderTargetCount() const { return static_cast<int>(renderTargets_.size()); }
    int tempTextureCount() const;

    // Deferred GL work (gtexture.h).
    void setDeferred(bool on) { deferred_ = on; }
    void handOff();
    void takeHanded();
    void runUploads();
    void runDeletions();
    void flush();
    GLuint glName(GLuint name) const;

private:
    // The GL work of one or more frames, in the order it was asked for, with
    // copies of the pixels (storage kept for the next frames).
    struct Work
    {
        enum class Op : uint8_t { Create, Update, DeleteTexture, DeleteRenderTarget };
        struct Command
        {
            Op op;
            bool hasPixels;
            GLuint name;
            GLuint framebuffer;
            int x, y, width, height, format, type, wrap, filter;
            size_t offset;
        };
        std::vector<Command> commands;
        std::vector<unsigned char> data;
        // The newest batch whose work is in here.
        uint64_t batch = 0;

        bool empty() const { return commands.empty(); }
        size_t copy(const void* pixels, size_t bytes);
        void append(const Work& other);
        void clear();
    };

    // The name of a new GL texture: deferred, a handle whose GL texture is
    // made when its creation runs; else one made now.
    GLuint newName();
    // Pixels of width x height in the layout, rows back to back: a size too
    // large to count has none.
    static size_t pixelBytes(int width, int height, int format, int type);
    void submitCreate(CommonElement* element, const void* pixels);
    void submitUpdate(const CommonElement* element, int x, int y, int width, int height, const void* pixels);
    void submitDelete(GLuint name, GLuint framebuffer, bool renderTarget);
    void run(const Work::Command& command, const unsigned char* data);
    void runPhase(Work& work, bool deletions);
    static void upload(GLuint texture, int width, int height, int format, int type, int wrap, int filter,
                       const void* pixels);
    static void uploadNow(CommonElement* element, const void* pixels);
    GLuint createNullTexture();
    // Registers the element under its signature (if any) and a new id.
    gtexture_id addTexture(TextureElement* element, const void* signature, size_t siglength);
    void addMemory(long long bytes) { memory_ += bytes; }
    double memoryKB() const { return static_cast<double>(memory_) / 1024.0; }

    std::map<gtexture_id, TempTextureElement*> tempTextures_;
    long long nullTexture_ = -1;
    gtexture_id nextId_ = 1;
    std::map<gtexture_id, TextureElement*> textures_;
    std::map<std::string, TextureElement*> signatureMap_;
    std::map<gtexture_id, RenderTargetElement*> renderTargets_;
    long long memory_ = 0;

    bool deferred_ = false;
    // Logic records into recorded_; a frame made ready takes it to handed_;
    // the context owner takes handed_ to running_ and runs it.
    Work recorded_, handed_, running_;
    // The batch being recorded, and the newest whose deletions have run.
    uint64_t batch_ = 1;
    std::atomic<uint64_t> confirmed_{0};
    // Handles given back by deletions (with their batch), reused once that
    // batch's deletions have run: a creation must not run before the
    // deletion of the texture that had its handle.
    std::vector<std::pair<uint32_t, uint64_t>> released_;
    size_t releasedHead_ = 0;
    uint32_t nextHandle_ = 1;
    // GL side (the context owner only): handle -> GL texture.
    std::vector<GLuint> glNames_;
};

} // namespace g_private

namespace {

g_private::TextureManager* s_manager = nullptr;

// Names with this bit are handles of deferred textures (GL's names are
// small counts).
constexpr GLuint kHandleBit = 0x80000000u;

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

void TextureManager::upload(GLuint texture, int width, int height, int format, int type, int wrap, int filter,
                            const void* pixels)
{
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture);

    if (wrap == GTEXTURE_REPEAT || wrap == GTEXTURE_CLAMP) {
        const GLint glWrap = wrap == GTEXTURE_REPEAT ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, glWrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, glWrap);
    }
    if (filter == GTEXTURE_NEAREST || filter == GTEXTURE_LINEAR) {
        const GLint glFilter = filter == GTEXTURE_NEAREST ? GL_NEAREST : GL_LINEAR;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, glFilter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, glFilter);
    }

    // Rows are packed back to back; GL's default alignment of 4 would read
    // past narrow RGB and 16-bit rows.
    GLint unpack = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const GLenum glFormatCode = glFormat(format);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(glFormatCode), width, height, 0, glFormatCode, glType(type),
                 pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpack);

    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
}

// With the context, now: a GL texture of its own for the element.
void TextureManager::uploadNow(CommonElement* element, const void* pixels)
{
    glGenTextures(1, &element->internalId);
    upload(element->internalId, element->width, element->height, element->format, element->type, element->wrap,
           element->filter, pixels);
}

size_t TextureManager::pixelBytes(int width, int height, int format, int type)
{
    return static_cast<size_t>(gtexture_memorySize(width, height, format, type));
}

size_t TextureManager::Work::copy(const void* pixels, size_t bytes)
{
    // Kept aligned for 16-bit rows.
    const size_t at = (data.size() + 15) & ~static_cast<size_t>(15);
    data.resize(at + bytes);
    if (bytes)
        std::memcpy(data.data() + at, pixels, bytes);
    return at;
}

void TextureManager::Work::append(const Work& other)
{
    const size_t base = (data.size() + 15) & ~static_cast<size_t>(15);
    data.resize(base);
    data.insert(data.end(), other.data.begin(), other.data.end());
    for (Command c : other.commands) {
        c.offset += base;
        commands.push_back(c);
    }
    batch = std::max(batch, other.batch);
}

void TextureManager::Work::clear()
{
    commands.clear();
    // A frame that uploaded much (a scene's images at start) does not keep
    // its copy's storage; frames of glyphs and view frames do.
    if (data.capacity() > (size_t(8) << 20))
        std::vector<unsigned char>().swap(data);
    else
        data.clear();
}

GLuint TextureManager::newName()
{
    if (!deferred_) {
        GLuint name = 0;
        glGenTextures(1, &name);
        return name;
    }
    uint32_t handle;
    if (releasedHead_ < released_.size() && released_[releasedHead_].second <= confirmed_.load()) {
        handle = released_[releasedHead_++].first;
        if (releasedHead_ == released_.size()) {
            released_.clear();
            releasedHead_ = 0;
        }
    } else {
        handle = nextHandle_++;
    }
    return kHandleBit | handle;
}

void TextureManager::submitCreate(CommonElement* element, const void* pixels)
{
    if (!deferred_) {
        uploadNow(element, pixels);
        return;
    }
    element->internalId = newName();
    Work::Command c{};
    c.op = Work::Op::Create;
    c.name = element->internalId;
    c.width = element->width;
    c.height = element->height;
    c.format = element->format;
    c.type = element->type;
    c.wrap = element->wrap;
    c.filter = element->filter;
    const size_t bytes = pixelBytes(c.width, c.height, c.format, c.type);
    c.hasPixels = pixels && bytes;
    if (c.hasPixels)
        c.offset = recorded_.copy(pixels, bytes);
    recorded_.commands.push_back(c);
}

void TextureManager::submitUpdate(const CommonElement* element, int x, int y, int width, int height,
                                  const void* pixels)
{
    Work::Command c{};
    c.op = Work::Op::Update;
    c.name = element->internalId;
    c.x = x;
    c.y = y;
    c.width = width;
    c.height = height;
    c.format = element->format;
    c.type = element->type;
    c.hasPixels = pixels != nullptr;
    if (!deferred_) {
        run(c, static_cast<const unsigned char*>(pixels));
        return;
    }
    const size_t bytes = pixelBytes(width, height, c.format, c.type);
    c.hasPixels = pixels && bytes;
    if (c.hasPixels)
        c.offset = recorded_.copy(pixels, bytes);
    recorded_.commands.push_back(c);
}

void TextureManager::submitDelete(GLuint name, GLuint framebuffer, bool renderTarget)
{
    Work::Command c{};
    c.op = renderTarget ? Work::Op::DeleteRenderTarget : Work::Op::DeleteTexture;
    c.name = name;
    c.framebuffer = framebuffer;
    if (!deferred_) {
        run(c, nullptr);
        return;
    }
    if (name & kHandleBit)
        released_.emplace_back(name & ~kHandleBit, batch_);
    recorded_.commands.push_back(c);
}

GLuint TextureManager::glName(GLuint name) const
{
    if (!(name & kHandleBit))
        return name;
    const uint32_t handle = name & ~kHandleBit;
    return handle < glNames_.size() ? glNames_[handle] : 0;
}

void TextureManager::run(const Work::Command& c, const unsigned char* data)
{
    const void* pixels = c.hasPixels ? data + (data ? c.offset : 0) : nullptr;
    switch (c.op) {
    case Work::Op::Create: {
        GLuint texture = c.name;
        if (c.name & kHandleBit) {
            const uint32_t handle = c.name & ~kHandleBit;
            if (handle >= glNames_.size())
                glNames_.resize(std::max<size_t>(handle + 1, glNames_.size() * 2), 0);
            glGenTextures(1, &texture);
            glNames_[handle] = texture;
        }
        upload(texture, c.width, c.height, c.format, c.type, c.wrap, c.filter, pixels);
        break;
    }
    case Work::Op::Update: {
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glBindTexture(GL_TEXTURE_2D, glName(c.name));
        GLint unpack = 4;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, c.x, c.y, c.width, c.height, glFormat(c.format), glType(c.type), pixels);
        glPixelStorei(GL_UNPACK_ALIGNMENT, unpack);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
        break;
    }
    case Work::Op::DeleteRenderTarget:
        glDeleteFramebuffersOES(1, &c.framebuffer);
        [[fallthrough]];
    case Work::Op::DeleteTexture: {
        const GLuint texture = glName(c.name);
        if (texture)
            glDeleteTextures(1, &texture);
        if (c.name & kHandleBit)
            glNames_[c.name & ~kHandleBit] = 0;
        break;
    }
    }
}

void TextureManager::runPhase(Work& work, bool deletions)
{
    const unsigned char* data = work.data.data();
    for (const Work::Command& c : work.commands) {
        const bool deletion = c.op == Work::Op::DeleteTexture || c.op == Work::Op::DeleteRenderTarget;
        if (deletion == deletions)
            run(c, data);
    }
}

void TextureManager::handOff()
{
    recorded_.batch = batch_++;
    if (recorded_.empty())
        return;
    if (handed_.empty())
        std::swap(handed_, recorded_);
    else
        handed_.append(recorded_);
    recorded_.clear();
}

void TextureManager::takeHanded()
{
    G_ASSERT(running_.empty());
    std::swap(running_, handed_);
}

void TextureManager::runUploads()
{
    runPhase(running_, false);
}

void TextureManager::runDeletions()
{
    runPhase(running_, true);
    if (!running_.empty())
        confirmed_.store(running_.batch);
    running_.clear();
}

void TextureManager::flush()
{
    // No frame is in flight: what was handed and what is recorded run now,
    // in order, and the recording starts a new batch.
    if (!running_.empty()) {
        runUploads();
        runDeletions();
    }
    handOff();
    takeHanded();
    runUploads();
    runDeletions();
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
    submitUpdate(element, x, y, width, height, pixels);
}

GLuint TextureManager::createNullTexture()
{
    if (nullTexture_ != -1)
        return static_cast<GLuint>(nullTexture_);
    static const uint8_t zeros[4 * 4 * 4] = {};
    CommonElement element;
    element.setLayout(4, 4, GTEXTURE_RGBA, GTEXTURE_UNSIGNED_BYTE, GTEXTURE_CLAMP, GTEXTURE_NEAREST);
    submitCreate(&element, zeros);
    nullTexture_ = element.internalId;
    return element.internalId;
}

TextureManager::~TextureManager()
{
    // Torn down with the context: what is still recorded runs first.
    flush();
    deferred_ = false;
    while (!textures_.empty())
        deleteTexture(textures_.begin()->first);
    if (nullTexture_ != -1)
        submitDelete(static_cast<GLuint>(nullTexture_), 0, false);
    // Render targets and scratch textures still alive at teardown are freed
    // with their GL objects too.
    for (auto& [id, element] : renderTargets_) {
        submitDelete(element->internalId, element->framebuffer, true);
        delete element;
    }
    for (auto& [id, element] : tempTextures_) {
        if (--element->refcount == 0) {
            submitDelete(element->internalId, 0, false);
            delete element;
        }
    }
}

gtexture_id TextureManager::create(int width, int height, int format, int type, int wrap, int filter,
                                   const void* pixels, const void* signature, size_t siglength)
{
    auto* element = new TextureElement;
    element->setLayout(width, height, format, type, wrap, filter);
    submitCreate(element, pixels);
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
        submitDelete(element->internalId, 0, false);
    }
    element->setLayout(width, height, format, type, wrap, filter);
    submitCreate(element, pixels);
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
                submitDelete(element->internalId, 0, false);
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
        submitDelete(element->internalId, element->framebuffer, true);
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
    glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D,
                              glName(fromElement->internalId), 0);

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
    uploadNow(toElement, repack(rgba, width * height, toElement->format, toElement->type).data());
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
        uploadNow(element, zeros.empty() ? nullptr : zeros.data());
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
        submitDelete(element->internalId, 0, false);
        delete element;
    }
    tempTextures_.erase(iter);
}

unsigned int TextureManager::TempTextureGetName(gtexture_id id) const
{
    auto iter = tempTextures_.find(id);
    return iter == tempTextures_.end() ? 0 : iter->second->internalId;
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
    delete s_manager;
    s_manager = nullptr;
}

gtexture_id gtexture_create(int width, int height, int format, int type, int wrap, int filter, const void* pixels,
                            const void* signature, size_t siglength)
{
    return s_manager->create(width, height, format, type, wrap, filter, pixels, signature, siglength);
}

gtexture_id gtexture_createDelayed(int width, int height, int format, int type, int wrap, int filter,
                                   const void* signature, size_t siglength)
{
    return s_manager->createDelayed(width, height, format, type, wrap, filter, signature, siglength);
}

void gtexture_load(gtexture_id id, int width, int height, int format, int type, int wrap, int filter,
                   const void* pixels)
{
    s_manager->load(id, width, height, format, type, wrap, filter, pixels);
}

void gtexture_update(gtexture_id id, int x, int y, int width, int height, const void* pixels)
{
    s_manager->update(id, x, y, width, height, pixels);
}

gtexture_id gtexture_reuse(int format, int type, int wrap, int filter, const void* signature, size_t siglength)
{
    return s_manager->reuse(format, type, wrap, filter, signature, siglength);
}

int gtexture_delete(gtexture_id id)
{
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
    glcontext_need(GlContextUse::PixelRead);
    s_manager->copyContentFromTo(from, to);
}

gtexture_id gtexture_RenderTargetCreate(int width, int height, int wrap, int filter)
{
    glcontext_need(GlContextUse::RenderTarget);
    return s_manager->RenderTargetCreate(width, height, wrap, filter);
}

unsigned int gtexture_RenderTargetGetFBO(gtexture_id id)
{
    return s_manager->RenderTargetGetFBO(id);
}

gtexture_id gtexture_TempTextureCreate(int width, int height)
{
    glcontext_need(GlContextUse::RenderTarget);
    return s_manager->TempTextureCreate(width, height);
}

void gtexture_TempTextureDelete(gtexture_id id)
{
    s_manager->TempTextureDelete(id);
}

unsigned int gtexture_TempTextureGetName(gtexture_id id)
{
    return s_manager->TempTextureGetName(id);
}

int64_t gtexture_getMemoryUsage()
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

void gtexture_setDeferred(bool on)
{
    s_manager->setDeferred(on);
}

void gtexture_handOff()
{
    if (s_manager)
        s_manager->handOff();
}

void gtexture_takeHanded()
{
    if (s_manager)
        s_manager->takeHanded();
}

void gtexture_runUploads()
{
    if (s_manager)
        s_manager->runUploads();
}

void gtexture_runDeletions()
{
    if (s_manager)
        s_manager->runDeletions();
}

void gtexture_flush()
{
    if (s_manager)
        s_manager->flush();
}

unsigned int gtexture_glName(unsigned int name)
{
    return s_manager ? s_manager->glName(name) : name;
}
