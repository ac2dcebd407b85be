#pragma once

#include "texturebase.h"

class Sprite;

// A texture that sprite trees can be drawn into: a render target of the
// texture registry (texture plus framebuffer object). Its content persists
// between draws; each draw composites onto it with the normal blending and
// only clear erases it. Drawing happens at the call.
class GRenderTarget : public TextureBase
{
public:
    // Largest side, in pixels, of the GL texture behind a target; script
    // sizes are checked against it before anything is allocated.
    static constexpr int kMaxPixelSize = 4096;

    GRenderTarget(Application* application, int width, int height, bool filtering, bool pixelExact);
    ~GRenderTarget() override;

    // The pixel size a target of this logical size gets.
    static void pixelSize(Application* application, int width, int height, bool pixelExact, int* pixelWidth,
                          int* pixelHeight);
    // Whether a target of this size can be made: sides of at least 1 whose
    // padded pixel size stays within kMaxPixelSize and what GL allows.
    static bool isValidSize(Application* application, int width, int height, bool pixelExact);

    // False when its texture could not be had (memory ran out, or it would
    // leave the GL driver no room: addressroom.h); such a target is dropped.
    bool isMade() const { return data && data->id != 0; }

    void clear(unsigned int color, float alpha = 1);
    void draw(Sprite* sprite);

private:
    gtexture_id tempTexture_;
};
