#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "gevent.h"
#include "gmesh.h"
#include "refptr.h"
#include "spine.h"
#include "sprite.h"

class EnterFrameEvent;
class TextureBase;
class SpineClip;

// One slot's mesh: drawn by its clip, not its child, and naming the clip so
// that the tree checks see through it.
class SpineSlotMesh : public GMesh
{
public:
    SpineSlotMesh(Application* application, SpineClip* clip) : GMesh(application), clip_(clip) {}
    Sprite* drawnBy() const override;

private:
    SpineClip* clip_;
};

// A sprite playing a skeletal animation from a skeleton file, with either
// an atlas file whose first page draws from the atlas texture the script
// supplies and every further page from its own image, which the clip loads
// from the atlas's folder, or one texture per attachment supplied by name
// ("texture-name mode"). Asks the script for
// textures and for the sprites of "#" slots through its events, raises its
// animation events, and draws each slot through a mesh of its own.
class SpineClip : public Sprite
{
public:
    bool drawsOthers() const override { return true; }
    struct TextureInstance
    {
        RefPtr<TextureBase> texture;
        bool loaded = false;
        int32_t useCount = 0;
    };

    struct SpriteInfo
    {
        float scaleX = 0, scaleY = 0;
        float width = 0, height = 0;
        bool centred = false;
    };

    SpineClip(Application* application, const char* skeletonFile);
    SpineClip(Application* application, const char* skeletonFile, const char* atlasFile);
    ~SpineClip() override;

    // Loading, in this order; each throws VelmoraException.
    void loadAttachmentNames();
    void loadSkeleton(bool preloaded);
    void collectSpriteSlots();
    void setTimeStep(float seconds) { timeStep_ = seconds; }

    std::vector<std::string> getTextureFileNames() const;
    std::map<std::string, SpriteInfo> getSpriteSlots() const { return spriteSlots_; }

    void addAtlasTexture(TextureBase* texture);
    void addTextureByName(const std::string& fileName, TextureBase* texture);
    void addSpriteBySlotName(const std::string& slotName, Sprite* sprite, float dx, float dy, float width,
                             float height, bool centred);

    void play();
    void stop();
    // These four need a skeleton; the binder checks.
    void setAnimation(int trackIndex, const char* name, bool loop);
    void addAnimation(int trackIndex, const char* name, bool loop, float delay);
    void setMix(const char* from, const char* to, float duration);
    void setSkin(const char* name);
    bool hasSkeleton() const { return skeleton_ != nullptr; }

    bool isPlaying() const { return playing_; }
    float timeStep() const { return timeStep_; }
    bool isAtlasMode() const { return atlasFile_ != "NONE"; }
    spSkeleton* skeleton() const { return skeleton_; }
    spAnimationState* animationState() const { return state_; }
    GMesh* slotMesh(const std::string& slotName) const;
    const std::map<std::string, TextureInstance>& textures() const { return textures_; }
    TextureBase* atlasTexture() const { return atlasTexture_.get(); }

    void ownBounds(float* minx, float* miny, float* maxx, float* maxy) const override;
    void drawSelf(const Matrix& worldMatrix, float sx, float sy, float ex, float ey) override;

    void onEnterFrame(EnterFrameEvent* event);

    // Degrees of the edge p1-p2 against p1-p3, by the law of cosines;
    // clockwise positive on the y-down screen.
    static float edgeAngle(float x1, float y1, float x2, float y2, float x3, float y3);

private:
    int createSkeleton(const std::string& skeletonPath, const std::string& atlasPath, float scale);
    void rebuildSlots();
    static void onAnimationStateEvent(spAnimationState* state, int trackIndex, spEventType type,
                                      const spEvent* event, int loopCount);
    void onComplete(int trackIndex, int loopCount);
    void onUserEvent(const spEvent* event);
    void requestResources();
    void advance();
    void removeSlotSprite(const std::string& slotName);
    void removeTexture(const std::string& name);
    // Raises the "remove" event of a texture the clip let go.
    void announceRemoval(const std::string& name);
    void disposeState();
    // The attachment's own alpha; 0 for kinds that are not drawn.
    static float attachmentAlpha(const spAttachment* attachment);
    // The scratch arrays all clips draw with are emptied (their storage kept).
    static void clearScratch();
    void dispose();

    // Drawing.
    void drawSlots(const Matrix& worldMatrix, float sx, float sy, float ex, float ey);
    void drawRegion(spSlot* slot, GMesh* mesh, int mode);
    void drawMesh(spSlot* slot, GMesh* mesh, bool skinned);
    void fitAttachmentToTexture(TextureBase* texture, spSlot* slot);
    TextureBase* attachmentTexture(spSlot* slot);
    // Atlas mode: the texture of the page the attachment's region lies on.
    TextureBase* pageTexture(const spAttachment* attachment) const;
    // The images of the atlas's pages after the first, with the atlas
    // texture's options; throws VelmoraException.
    void loadPageTextures(const std::string& atlasPath);
    void releasePageTextures();
    // Draw releases run on the render pass: their "remove" events wait for
    // the next enter-frame on the main thread.
    void queueTextureRelease(const std::string& name);
    static void deliverTextureRelease(int type, void* event, void* udata);

    std::map<std::string, RefPtr<SpineSlotMesh>> slotMeshes_;
    std::map<std::string, TextureInstance> textures_;
    RefPtr<TextureBase> atlasTexture_;
    // The textures of the atlas's further pages.
    std::vector<RefPtr<TextureBase>> pageTextures_;
    std::vector<std::string> attachmentNames_;
    std::map<std::string, SpriteInfo> spriteSlots_;
    std::string skeletonFile_;
    std::string atlasFile_;
    spAtlas* atlas_ = nullptr;
    spSkeleton* skeleton_ = nullptr;
    spAnimationState* state_ = nullptr;
    spAttachmentNames* attachmentNameList_ = nullptr;
    bool preloaded_ = false;
    bool playing_ = false;
    float timeStep_ = 0;
    bool resetPending_ = false;

    // Slot index to its mesh, kept with the map for the per-frame walks.
    std::vector<SpineSlotMesh*> meshBySlot_;
    // Names the clip's queued events, which its disposal drops.
    g_id gid_;
};
