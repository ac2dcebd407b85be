#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "graphicsbase.h"
#include "matrix.h"
#include "point2.h"
#include "sprite.h"

class BitmapData;

// A sprite assembled from named parts, each showing one texture region,
// pinned to its parent part by anchor points and posed by offset, rotation
// and scale. Named states hold per-part key frames over time (30 units per
// second of script time, advanced by the script). Every draw poses the parts
// and draws them in z order, one batch per run of consecutive parts sharing a
// texture. The parts are not scene-graph children: bounds and hit tests
// ignore them.
class CompositeSprite : public Sprite
{
public:
    // Hint indices from scripts beyond this are ignored, so that a stray
    // index cannot grow the hint list without bound.
    static constexpr int kMaxHints = 1024;
    // Vertices one 16-bit indexed batch can address.
    static constexpr size_t kMaxBatchVertices = 65536;

    // Flags of the key-frame fields.
    enum : uint32_t {
        kImage = 0x1,
        kAnchorX = 0x2,
        kAnchorY = 0x4,
        kParentAnchorX = 0x8,
        kParentAnchorY = 0x10,
        kInvisible = 0x20,
        kRotation = 0x40,
        kZOrder = 0x80,
        kOffsetX = 0x100,
        kOffsetY = 0x200,
        kScaleX = 0x400,
        kScaleY = 0x800,
    };

    struct SpriteImage
    {
        std::string name;
        BitmapData* region = nullptr; // one reference held
        // (uLeft, vTop), (uRight, vTop), (uRight, vBottom), (uLeft, vBottom)
        Point2<float> texcoords[4];
    };

    struct SpriteKeyFrame
    {
        int frame = 0;
        uint32_t flags = 0;
        SpriteImage* image = nullptr;
        float anchorX = 0, anchorY = 0;
        float parentAnchorX = 0, parentAnchorY = 0;
        bool invisible = false;
        float rotation = 0; // radians
        int zOrder = 0;
        float offsetX = 0, offsetY = 0;
        float scaleX = 1, scaleY = 1;
    };

    struct SpriteKeyFrameList
    {
        std::string partName;
        int endTime = 0; // frame of the last key frame appended at the end
        std::vector<SpriteKeyFrame> keyFrames; // ascending, frames unique
        bool finalized = false;
    };

    struct SpriteState
    {
        std::string name;
        std::vector<SpriteKeyFrameList> lists;
    };

    // What a part is defined with.
    struct PartDefinition
    {
        float anchorX = 0.5f, anchorY = 0.5f;
        float parentAnchorX = 0.5f, parentAnchorY = 0.5f;
        float offsetX = 0, offsetY = 0;
        float scaleX = 1, scaleY = 1;
        bool invisible = false;
        float rotation = 0; // radians
        int zOrder = 100;
        SpriteImage* image = nullptr;
    };

    struct SpritePart
    {
        std::string name;
        PartDefinition def;
        SpritePart* parent = nullptr;

        // The pose, recomputed by every update.
        float currentX = 0, currentY = 0; // in the parent's space
        float currentRotation = 0;
        float currentScaleX = 1, currentScaleY = 1;
        float currentAnchorX = 0.5f, currentAnchorY = 0.5f;
        bool currentInvisible = false;
        int currentZOrder = -1;
        SpriteImage* currentImage = nullptr;

        int hintIndex = -1;
        SpriteKeyFrameList* keyFrames = nullptr; // in the current state
        int keyIndex = 0;
        Matrix matrix; // part space to composite space
        Point2<float> corners[4];
        std::vector<SpritePart*> children; // not owned
    };

    struct HintData
    {
        float rotation = 0; // radians
        float offsetX = 0, offsetY = 0;
    };

    explicit CompositeSprite(Application* application);
    ~CompositeSprite() override;

    // Parts.
    void addPart(std::string_view name, const PartDefinition& definition);
    void removePart(std::string_view name);
    void clearAllParts();
    SpritePart* findPart(std::string_view name) const;
    void setPartParent(std::string_view name, const char* parentName);
    int partCount() const { return static_cast<int>(parts_.size()); }
    // In drawing order once a draw has sorted them.
    const std::vector<std::unique_ptr<SpritePart>>& parts() const { return parts_; }

    // States and key frames.
    void addState(std::string_view name);
    void removeState(std::string_view name);
    void clearAllStates();
    bool setCurrentState(std::string_view name);
    const SpriteState* currentState() const { return currentState_; }
    void setPartKeyFrame(std::string_view stateName, std::string_view partName, const SpriteKeyFrame& keyFrame);

    // Images: the first region registered under a name serves that name
    // (callers look up before they add).
    SpriteImage* findImage(std::string_view name) const;
    SpriteImage* addImage(std::string_view name, BitmapData* region);

    // Hints: indices below 0 or from kMaxHints on are ignored.
    void setHintRotation(int index, float radians);
    void setHintOffset(int index, float x, float y);
    const std::vector<HintData>& hints() const { return hints_; }

    // The composite's own transform: a base value plus named offsets (summed)
    // or named scales (multiplied). A null or empty name means the base.
    void setPosition(float x, float y, const char* name);
    void getPosition(const char* name, float* x, float* y) const;
    void setScale(float x, float y, const char* name);
    void getScale(const char* name, float* x, float* y) const;

    // Direct pose changes, lasting until the next update.
    void setPartPositionRatio(std::string_view name, float rx, float ry);
    void setPartPinToParent(std::string_view name, float ax, float ay);
    void markSortNeeded() { sortNeeded_ = true; }

    float time() const { return time_; }
    void setTime(float time) { time_ = time; }

    // Poses every part (binding the state first when needed).
    void updateParts();
    // Poses the parts and builds the batches (what a draw does before GL).
    void prepareBatches();
    int batchCount() const { return batchCount_; }
    const GraphicsBase& batch(int i) const { return batches_[static_cast<size_t>(i)]; }

    void drawSelf(const Matrix& worldMatrix, float sx, float sy, float ex, float ey) override;

private:
    struct OffsetData
    {
        std::string name;
        float x, y;
    };

    void bindState();
    void updatePart(SpritePart* part, const SpritePart* parent);
    void applyKeyFrame(SpritePart* part, const SpriteKeyFrame& a, const SpriteKeyFrame* b, float t);
    void pinToParent(SpritePart* part, const SpritePart* parent, float parentAnchorX, float parentAnchorY);
    static void finalize(SpriteKeyFrameList* list);
    void sortParts();
    void buildBatches();
    void applyPosition();
    void applyScale();
    HintData* hint(int index);

    std::vector<GraphicsBase> batches_;
    int batchCount_;
    std::vector<std::unique_ptr<SpritePart>> parts_;
    bool sortNeeded_;
    std::vector<OffsetData> offsets_;
    float baseX_, baseY_;
    std::vector<OffsetData> scales_;
    float baseScaleX_, baseScaleY_;
    bool applyTransform_;
    std::vector<std::unique_ptr<SpriteState>> states_;
    SpriteState* currentState_;
    float time_;
    bool stateBound_;
    std::vector<std::unique_ptr<SpriteImage>> images_;
    std::vector<HintData> hints_;
};
