#pragma once

// The GL half of the texture module: what the registry (textureregistry.h)
// asks of GL. Textures are named by handles (gtexture.h); only this half
// knows their GL names, and only the thread that has the context asks it.
//
// Most of the work is recorded on logic, with a copy of the pixels (or,
// for an update that says so, a hold on pixels that do not change), and run
// later by the context's owner: the creations and updates before the draws
// of the frame that carries them, the deletions after its last draw. A
// handle given back by a deletion goes to a new texture only once that
// deletion has run (deletionsRun). What cannot wait for a frame (render
// targets, scratch textures, pixel reads) runs at once through the static
// calls below, the caller having the context (glcontext_need).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "gtexture.h"

// A texture's size and platform codes (gtexture.h).
struct TextureLayout
{
    int width = 0;
    int height = 0;
    int format = 0;
    int type = 0;
    int wrap = 0;
    int filter = 0;
};

// GL work for textures in the order it was asked for. Its storage is kept
// for the next records, except after a record that copied much. A large
// copy (an image's pixels) has a block of its own: the shared storage would
// double past it, needing twice the frame's images at once.
class TextureWork
{
public:
    // pixels: the layout's width x height, rows back to back; null for none.
    void create(gtexture_handle texture, const TextureLayout& layout, const void* pixels);
    // A rectangle of a texture's pixels, in its format and type.
    void update(gtexture_handle texture, int x, int y, int width, int height, int format, int type,
                const void* pixels);
    // The same without a copy: the pixels stay as they are while owner
    // lives, and the work holds owner until it is cleared (after the update
    // ran, on the thread that ran it).
    void update(gtexture_handle texture, int x, int y, int width, int height, int format, int type,
                std::shared_ptr<const void> owner, const void* pixels);
    // framebuffer: a render target's, deleted with its texture (0: none).
    void destroy(gtexture_handle texture, unsigned int framebuffer = 0);

    bool empty() const { return commands_.empty(); }
    // Moves other's work to the end of this one's.
    void take(TextureWork& other);
    void clear();

    // The context's owner: the creations and updates, in order; then the
    // deletions, in order.
    void runCreations() const;
    void runDeletions() const;
    // All of it now, then empty (no draw waits for the deletions).
    void run();

    // Deletions run since the process started.
    static uint64_t deletionsRun();

    // At once, the caller having the context: a texture made and named
    // (false when GL refused its storage, out of memory: the name holds an
    // empty texture); a framebuffer with the texture as its colour (the
    // previous framebuffer binding kept; 0, none made, when GL cannot draw
    // into it); a texture's pixels read back as RGBA (false when the
    // texture cannot be attached to a framebuffer).
    static bool createNow(gtexture_handle texture, const TextureLayout& layout, const void* pixels);
    static unsigned int createFramebuffer(gtexture_handle texture);
    static bool readRgba(gtexture_handle texture, int width, int height, std::vector<uint8_t>* rgba);

private:
    enum class Op : uint8_t { Create, Update, Destroy };
    struct Command
    {
        Op op;
        bool hasPixels;
        bool ownBlock; // offset: the index of its block
        bool held;     // offset: the index of its hold
        gtexture_handle texture;
        unsigned int framebuffer;
        int x, y;             // an update's corner
        TextureLayout layout; // an update's: the rectangle's size, the codes
        size_t offset;
    };

    // An update of the rectangle, its pixels not yet placed.
    static Command updateCommand(gtexture_handle texture, int x, int y, int width, int height, int format, int type,
                                 const void* pixels);
    // The copy's offset in data_, or (ownBlock set) its index in blocks_.
    size_t copy(const void* pixels, size_t bytes, bool* ownBlock);
    void runPhase(bool deletions) const;

    std::vector<Command> commands_;
    std::vector<unsigned char> data_;
    std::vector<std::unique_ptr<unsigned char[]>> blocks_;
    // Pixels held, not copied: each with what keeps them.
    std::vector<std::pair<std::shared_ptr<const void>, const void*>> held_;
};
