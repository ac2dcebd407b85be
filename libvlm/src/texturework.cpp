/*
 * Turns texture commands into GL ES 1 calls. Logic records create, update and destroy commands
 * into a TextureWork, copying pixels into one shared buffer or into a block of their own, or
 * holding them through an owner; take moves one record onto the end of another, rebasing offsets.
 * The context's owner later runs a record in two passes, creations and updates first, then
 * deletions, and every deletion run bumps a process-wide counter. Handles index s_names, which
 * maps them to GL names; createNow, createFramebuffer and readRgba run at once instead of being
 * recorded.
 */
#include "texturework.h"

#include "glcontext.h"
#include "gloes.h"

#include <GLES/gl.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// handle -> GL texture, for the context's owner only.
std::vector<GLuint> s_names;
// Read by logic, which hands a deleted texture's handle out again only
// after its deletion ran.
std::atomic<uint64_t> s_deletionsRun{0};

// The handle's value is used directly as its slot in s_names.
uint32_t index(gtexture_handle texture)
{
    return static_cast<uint32_t>(texture);
}

GLenum glFormat(int format)
{
    // Platform format codes 0 to 4 map in this order; any other code gives 0.
    static const GLenum formats[] = {GL_ALPHA, GL_RGB, GL_RGBA, GL_LUMINANCE, GL_LUMINANCE_ALPHA};
    return format >= 0 && format <= 4 ? formats[format] : 0;
}

GLenum glType(int type)
{
    // Type codes 0 to 3 map in this order; any other code gives 0.
    static const GLenum types[] = {GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT_5_6_5, GL_UNSIGNED_SHORT_4_4_4_4,
                                   GL_UNSIGNED_SHORT_5_5_5_1};
    return type >= 0 && type <= 3 ? types[type] : 0;
}

void upload(GLuint texture, const TextureLayout& l, const void* pixels)
{
    // The previous binding is read first and restored at the end, so the upload leaves the drawing
    // layer's bound texture as it was.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture);

    // Wrap and filter are set only for their two known codes each; any other code leaves the
    // texture's parameters as they were.
    if (l.wrap == GTEXTURE_REPEAT || l.wrap == GTEXTURE_CLAMP) {
        const GLint glWrap = l.wrap == GTEXTURE_REPEAT ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, glWrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, glWrap);
    }
    if (l.filter == GTEXTURE_NEAREST || l.filter == GTEXTURE_LINEAR) {
        const GLint glFilter = l.filter == GTEXTURE_NEAREST ? GL_NEAREST : GL_LINEAR;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, glFilter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, glFilter);
    }

    // Rows are packed back to back; GL's default alignment of 4 would read
    // past narrow RGB and 16-bit rows.
    GLint unpack = 4;
    // The caller's alignment is saved here and put back once the image is in.
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const GLenum format = glFormat(l.format);
    // The internal format equals the pixel format, as ES 1 requires; with null pixels GL allocates
    // the storage without contents.
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), l.width, l.height, 0, format, glType(l.type), pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpack);

    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
}

// Replaces a rectangle of an existing image at x, y, with the same binding and alignment save and
// restore as upload; wrap and filter are left untouched.
void updateRectangle(GLuint texture, int x, int y, const TextureLayout& l, const void* pixels)
{
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint unpack = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, l.width, l.height, glFormat(l.format), glType(l.type), pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpack);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
}

void destroy(gtexture_handle texture, GLuint framebuffer)
{
    // A render target's framebuffer goes before its texture, the colour attachment it refers to.
    if (framebuffer)
        glDeleteFramebuffersOES(1, &framebuffer);
    const uint32_t i = index(texture);
    // A handle with no slot or an empty slot deletes nothing, yet the deletion is still counted
    // below, so the counter advances once per Destroy run.
    if (i < s_names.size() && s_names[i]) {
        glDeleteTextures(1, &s_names[i]);
        s_names[i] = 0;
    }
    s_deletionsRun.fetch_add(1);
    // A texture deleted while bound leaves none bound.
    glcontext_stateChanged();
}

} // namespace

// 0 for a handle beyond s_names or one whose texture was deleted.
unsigned int gtexture_glName(gtexture_handle texture)
{
    const uint32_t i = index(texture);
    return i < s_names.size() ? s_names[i] : 0;
}

size_t TextureWork::copy(const void* pixels, size_t bytes, bool* ownBlock)
{
    *ownBlock = bytes >= (size_t(1) << 20);
    // Copies of 1 MiB (1,048,576 bytes) or more get a block of their own and return its index;
    // smaller ones go to data_ and return their offset there.
    if (*ownBlock) {
        auto block = std::make_unique_for_overwrite<unsigned char[]>(bytes);
        std::memcpy(block.get(), pixels, bytes);
        blocks_.push_back(std::move(block));
        return blocks_.size() - 1;
    }
    // Kept aligned for 16-bit rows.
    const size_t at = (data_.size() + 15) & ~static_cast<size_t>(15);
    // Grown by the bytes themselves: not zeroed first and written again.
    data_.resize(at);
    if (bytes) {
        const auto* p = static_cast<const unsigned char*>(pixels);
        data_.insert(data_.end(), p, p + bytes);
    }
    // With 37 bytes already in data_, the copy starts at 48, the 11 bytes between being zeros from
    // the resize; zero bytes still return the aligned offset.
    return at;
}

void TextureWork::create(gtexture_handle texture, const TextureLayout& layout, const void* pixels)
{
    // Value-initialised, so fields a create leaves unset (x, y, framebuffer, held, ownBlock) are
    // zero or false.
    Command c{};
    c.op = Op::Create;
    c.texture = texture;
    c.layout = layout;
    const size_t bytes = static_cast<size_t>(gtexture_memorySize(layout.width, layout.height, layout.format,
                                                                 layout.type));
    // No copy for null pixels or a layout of zero bytes; the command then creates the texture with
    // no contents.
    c.hasPixels = pixels && bytes;
    if (c.hasPixels)
        c.offset = copy(pixels, bytes, &c.ownBlock);
    commands_.push_back(c);
}

// offset, ownBlock and held stay zero here; hasPixels is false for null pixels or an empty
// rectangle.
TextureWork::Command TextureWork::updateCommand(gtexture_handle texture, int x, int y, int width, int height,
                                               int format, int type, const void* pixels)
{
    Command c{};
    c.op = Op::Update;
    c.texture = texture;
    c.x = x;
    c.y = y;
    c.layout.width = width;
    c.layout.height = height;
    c.layout.format = format;
    c.layout.type = type;
    c.hasPixels = pixels && gtexture_memorySize(width, height, format, type);
    return c;
}

void TextureWork::update(gtexture_handle texture, int x, int y, int width, int height, int format, int type,
                         const void* pixels)
{
    Command c = updateCommand(texture, x, y, width, height, format, type, pixels);
    if (c.hasPixels)
        c.offset = copy(pixels, static_cast<size_t>(gtexture_memorySize(width, height, format, type)), &c.ownBlock);
    commands_.push_back(c);
}

void TextureWork::update(gtexture_handle texture, int x, int y, int width, int height, int format, int type,
                         std::shared_ptr<const void> owner, const void* pixels)
{
    Command c = updateCommand(texture, x, y, width, height, format, type, pixels);
    if (c.hasPixels) {
        // Only the pointer is stored, beside its owner, so the pixels are read at run time from
        // the caller's memory; offset is the hold's index.
        c.held = true;
        c.offset = held_.size();
        held_.emplace_back(std::move(owner), pixels);
    }
    commands_.push_back(c);
}

void TextureWork::destroy(gtexture_handle texture, unsigned int framebuffer)
{
    Command c{};
    c.op = Op::Destroy;
    c.texture = texture;
    c.framebuffer = framebuffer;
    commands_.push_back(c);
}

void TextureWork::take(TextureWork& other)
{
    // Nothing to move: this record is left as it is.
    if (other.empty())
        return;
    // Into an empty record the storage is swapped with no copy; other is then cleared, which
    // applies clear's 8 MiB rule to the storage it received.
    if (empty()) {
        // Storage goes round: other keeps this one's for its next record.
        std::swap(commands_, other.commands_);
        std::swap(data_, other.data_);
        std::swap(blocks_, other.blocks_);
        std::swap(held_, other.held_);
        other.clear();
        return;
    }
    // Other's data_ is appended at the next multiple of 16, keeping its copies 16-byte aligned;
    // its blocks and holds go after this record's own.
    const size_t base = (data_.size() + 15) & ~static_cast<size_t>(15);
    const size_t blockBase = blocks_.size();
    const size_t heldBase = held_.size();
    data_.resize(base);
    data_.insert(data_.end(), other.data_.begin(), other.data_.end());
    for (auto& block : other.blocks_)
        blocks_.push_back(std::move(block));
    for (auto& hold : other.held_)
        held_.push_back(std::move(hold));
    for (Command c : other.commands_) {
        // Each moved offset is rebased by the start of the store it points into: with this record
        // at 100 bytes and 2 blocks, other's data offset 16 becomes 128 and its block 0 becomes
        // block 2.
        c.offset += c.held ? heldBase : c.ownBlock ? blockBase : base;
        commands_.push_back(c);
    }
    other.clear();
}

void TextureWork::clear()
{
    commands_.clear();
    blocks_.clear();
    // Dropping the holds releases each owner, on the thread that clears.
    held_.clear();
    // A record that uploaded much (a scene's images at start) does not keep
    // its copy's storage; records of glyphs and view frames do.
    if (data_.capacity() > (size_t(8) << 20))
        std::vector<unsigned char>().swap(data_);
    else
        data_.clear();
}

void TextureWork::runPhase(bool deletions) const
{
    // data_ does not change during a run, so its start is taken once for every data offset.
    const unsigned char* data = data_.data();
    for (const Command& c : commands_) {
        // A pass runs only deletions or only the rest, each in recorded order, so a texture
        // created and destroyed in one record is made first and deleted after.
        if ((c.op == Op::Destroy) != deletions)
            continue;
        // Null for a command without pixels; a create then gets storage with no contents.
        const void* pixels = !c.hasPixels ? nullptr
                             : c.held     ? held_[c.offset].second
                             : c.ownBlock ? blocks_[c.offset].get()
                                          : data + c.offset;
        switch (c.op) {
        // createNow's result is not used when a record runs.
        case Op::Create: createNow(c.texture, c.layout, pixels); break;
        // The GL name is looked up at run time, so an update sees a texture created earlier in the
        // same pass.
        case Op::Update: updateRectangle(gtexture_glName(c.texture), c.x, c.y, c.layout, pixels); break;
        case Op::Destroy: ::destroy(c.texture, c.framebuffer); break;
        }
    }
}

void TextureWork::runCreations() const
{
    runPhase(false);
}

void TextureWork::runDeletions() const
{
    runPhase(true);
}

void TextureWork::run()
{
    // Creations before deletions, as a frame runs them; clear then drops the copies and holds.
    runCreations();
    runDeletions();
    clear();
}

uint64_t TextureWork::deletionsRun()
{
    return s_deletionsRun.load();
}

bool TextureWork::createNow(gtexture_handle texture, const TextureLayout& layout, const void* pixels)
{
    const uint32_t i = index(texture);
    // Grows to at least twice the size: with 4 slots, handle 5 makes it 8 and handle 9 makes it
    // 10; new slots read 0.
    if (i >= s_names.size())
        s_names.resize(std::max<size_t>(i + 1, s_names.size() * 2), 0);
    // Errors of earlier calls are not this texture's.
    for (int n = 0; n < 16 && glGetError() != GL_NO_ERROR; ++n) {
    }
    glGenTextures(1, &s_names[i]);
    upload(s_names[i], layout, pixels);
    // Only GL_OUT_OF_MEMORY counts as refusal; any other error after the upload still reports the
    // texture made.
    const bool made = glGetError() != GL_OUT_OF_MEMORY;
    // The handle may be one the drawing layer last bound, under the GL
    // texture deleted before.
    glcontext_stateChanged();
    return made;
}

namespace {

// A new framebuffer, bound, with the texture as its colour; previous: the
// binding it replaced.
GLuint bindNewFramebuffer(gtexture_handle texture, GLint* previous)
{
    // The binding is read before the new framebuffer is bound, so the caller can restore it; the
    // new one stays bound for the status check.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, previous);
    GLuint framebuffer = 0;
    glGenFramebuffersOES(1, &framebuffer);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffer);
    glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, gtexture_glName(texture),
                              0);
    return framebuffer;
}

} // namespace

unsigned int TextureWork::createFramebuffer(gtexture_handle texture)
{
    GLint previous = 0;
    GLuint framebuffer = bindNewFramebuffer(texture, &previous);
    // An incomplete framebuffer is deleted and 0 returned; either way the previous binding is
    // restored.
    if (glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES) != GL_FRAMEBUFFER_COMPLETE_OES) {
        glDeleteFramebuffersOES(1, &framebuffer);
        framebuffer = 0;
    }
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, static_cast<GLuint>(previous));
    return framebuffer;
}

bool TextureWork::readRgba(gtexture_handle texture, int width, int height, std::vector<uint8_t>* rgba)
{
    GLint previous = 0;
    GLuint framebuffer = bindNewFramebuffer(texture, &previous);
    // Only colour-renderable layouts can be read back.
    const bool readable = glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES) == GL_FRAMEBUFFER_COMPLETE_OES;
    if (readable) {
        // Sized in size_t so a large width by height does not overflow int; 4 bytes per pixel.
        rgba->resize(static_cast<size_t>(width) * height * 4);
        GLint pack = 4;
        glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // Reads from the corner at 0, 0 with rows packed; the caller's pack alignment is put back
        // after.
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba->data());
        glPixelStorei(GL_PACK_ALIGNMENT, pack);
    }
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, static_cast<GLuint>(previous));
    // The framebuffer serves only the read and is deleted whether or not it was readable.
    glDeleteFramebuffersOES(1, &framebuffer);
    return readable;
}
