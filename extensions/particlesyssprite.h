#pragma once

#include <cstdint>
#include <list>
#include <utility>
#include <vector>

#include "point2.h"
#include "sprite.h"

class BitmapData;
struct TextureData;

// A sprite running a 2D particle system. Emitters spawn particles with start
// values drawn from ranges; each particle takes its speed, turn, rotation,
// colour and scale from the key frames over its normalised age. The script
// calls update itself. All live particles draw as textured quads with vertex
// colours in one indexed triangle list (split where 16-bit indices end).
// Bounds and hit tests ignore the particles.
class ParticleSysSprite : public Sprite
{
public:
    // Live particles are capped: emission beyond the cap is dropped.
    static constexpr int kMaxParticles = 100000;
    // Quads one 16-bit indexed draw can address.
    static constexpr int kQuadsPerDraw = 65536 / 4;

    struct Range
    {
        float min, max;
    };

    struct KeyFrame
    {
        float time = 0; // fraction of the particle's life
        float speed = 0;
        float rotation = 0; // radians, added to the particle's
        float red = 1, green = 1, blue = 1, alpha = 1;
        float scaleX = 1, scaleY = 1;
        float velAngle = 0; // radians, added to the start direction

        // Copies each field whose flag is positive.
        void setValueWithFlag(const KeyFrame& values, const KeyFrame& flags);
    };

    struct Emitter
    {
        int index = -1; // below 0: a new index is assigned
        float emitPerSec = 0;
        float emittedUntil = 0;
        float timePassed = 0;
        Range emissionTime = {0, 1e30f};
        Range x = {0, 0}, y = {0, 0};
        Range initVelAngle = {0, 0}; // radians
        Range lifeTime = {0, 0};
        Range frameAniTime = {1.0f / 30, 1.0f / 30};
        Range red = {1, 1}, green = {1, 1}, blue = {1, 1}, alpha = {1, 1};
        Range scaleX = {1, 1}, scaleY = {1, 1};
        Range rotation = {0, 0}; // radians
        bool oneTime = false;
        // Kept and reported per emitter; particles follow the sprite's own.
        std::vector<KeyFrame> keyFrames;
    };

    struct Particle
    {
        bool active;
        float x, y;
        float initVelAngle;
        float age, lifeTime;
        float baseRed, baseGreen, baseBlue, baseAlpha, baseScaleX, baseScaleY, baseRotation;
        float rotation, scaleX, scaleY, red, green, blue, alpha;
        int frame;
        float frameAniTime;
    };

    struct TextureFrame
    {
        BitmapData* region; // one reference held
        float offsetX, offsetY;
    };

    explicit ParticleSysSprite(Application* application);
    ~ParticleSysSprite() override;

    // The anchor is a fraction of the region's full size (padding included).
    int addTextureFrame(BitmapData* region, float anchorX, float anchorY);
    void removeTextureFrame(int index);
    void clearAllTextureFrame();
    int textureFrameCount() const { return static_cast<int>(textureFrames_.size()); }

    int setEmitter(const Emitter& emitter);
    void removeEmitter(int index);
    // Active emitters only; finished ones keep their indices.
    void clearAllEmitter();
    // The active emitter of that index, or null.
    const Emitter* activeEmitter(int index) const;
    const std::list<Emitter>& activeEmitters() const { return activeEmitters_; }
    const std::list<Emitter>& finishedEmitters() const { return finishedEmitters_; }
    // Whether a one-time emitter of that index finished and was freed.
    bool wasFreed(int index) const;

    // The emitter's key frames for index >= 0 when one has it, else the
    // sprite's own (which the particles follow).
    // A freed one-time emitter's index gives a list of its own that nothing
    // reads, so that its key frames never land on the sprite's.
    std::vector<KeyFrame>& getKeyFrameList(int emitterIndex);
    void setKeyFrame(const KeyFrame& values, const KeyFrame& flags, int emitterIndex);
    void clearKeyFrames(int emitterIndex);

    void clearAllParticle();
    int particleCount() const { return particleBufferUsingCount_; }
    const std::vector<Particle>& particles() const { return particles_; }

    void update(float dt);

    void drawSelf(const Matrix& worldMatrix, float sx, float sy, float ex, float ey) override;

    // min + (max - min) * r / 2^32 for the next raw output r.
    static float randomInRange(const Range& range);

private:
    int addEmitter(Emitter emitter);
    void markFreed(int index);
    void unmarkFreed(int index);
    Particle* getNewParticle();
    void emitNewParticle(const Emitter& emitter, float age);
    // Emits up to n particles (n bounded by the live cap).
    void emit(const Emitter& emitter, double n, float age);
    void updateParticle(Particle& p, float dt);
    const TextureData* texture() const;
    void buildArrays();
    void buildQuad(const Particle& p, int quad, float R, float G, float B, float A);

    std::vector<Particle> particles_;
    int nextSlot_;
    int particleBufferUsingCount_;
    std::vector<KeyFrame> keyFrames_;
    std::vector<TextureFrame> textureFrames_;
    std::list<Emitter> activeEmitters_;
    std::list<Emitter> finishedEmitters_;
    // Finished one-time emitters are freed: their indices, as sorted
    // [first, last] runs (bursts take consecutive ones), still count for new
    // indices, so that no index a script holds is given to another emitter.
    std::vector<std::pair<int, int>> freed_;
    std::vector<KeyFrame> freedKeyFrames_;
    std::vector<uint16_t> indices_;
    std::vector<Point2<float>> vertices_;
    std::vector<Point2<float>> texcoords_;
    std::vector<uint8_t> colours_;
};
