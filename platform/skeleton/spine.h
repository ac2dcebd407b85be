#pragma once

// The skeletal-animation runtime the skeletal clip plays on: texture atlases
// in the atlas text format, skeleton data read from the skeleton JSON format
// of format version 2.1 (bones with their flips, IK constraints of one and
// two bones, slots, skins with region, mesh, skinned-mesh and bounding-box
// attachments, animations with bone rotate, translate, scale and flip, slot
// colour and attachment, IK, mesh deformation, event and draw-order
// timelines), posed skeletons, and an animation state with tracks, queued
// entries, mixing and listener callbacks.
//
// Everything read from files is outside input: readers bound what they
// read and answer a malformed file with null and an error text, never a
// crash. The runtime knows nothing of the engine; the three host functions
// (page textures and file reading) are installed through spHost_install.

#include <string>
#include <vector>

// ---- Memory and host functions ---------------------------------------------

void* spMalloc(size_t size);
void* spCalloc(size_t count, size_t size);
void spFree(void* ptr);
char* spStrdup(const char* text);

struct spAtlasPage;

// Files read whole are capped: a longer file counts as unreadable.
const long SP_MAX_FILE_BYTES = 64L * 1024 * 1024;

struct spHostFunctions
{
    // Gives the page its texture and the texture's sizes (padded and image).
    void (*createTexture)(spAtlasPage* page, void* texture, void* application);
    void (*disposeTexture)(spAtlasPage* page);
    // The whole file in a buffer from spMalloc (no terminating zero) and its
    // length, or null.
    char* (*readFile)(const char* path, int* length);
};

// Installs the host's functions; null members keep the current ones.
void spHost_install(const spHostFunctions& functions);

// Through the installed functions; without a reader every file is
// unreadable, without a page callback pages keep their size line.
void _spAtlasPage_createTextureHook(spAtlasPage* page, void* texture, void* application);
void _spAtlasPage_disposeTextureHook(spAtlasPage* page);
char* _spUtil_readFileHook(const char* path, int* length);

// ---- Atlas -------------------------------------------------------------------

enum spAtlasFormat
{
    SP_ATLAS_UNKNOWN_FORMAT = -1,
    SP_ATLAS_ALPHA, SP_ATLAS_INTENSITY, SP_ATLAS_LUMINANCE_ALPHA, SP_ATLAS_RGB565,
    SP_ATLAS_RGBA4444, SP_ATLAS_RGB888, SP_ATLAS_RGBA8888
};

enum spAtlasFilter
{
    SP_ATLAS_UNKNOWN_FILTER = -1,
    SP_ATLAS_NEAREST, SP_ATLAS_LINEAR, SP_ATLAS_MIPMAP, SP_ATLAS_MIPMAP_NEAREST_NEAREST,
    SP_ATLAS_MIPMAP_LINEAR_NEAREST, SP_ATLAS_MIPMAP_NEAREST_LINEAR, SP_ATLAS_MIPMAP_LINEAR_LINEAR
};

enum spAtlasWrap { SP_ATLAS_MIRROREDREPEAT, SP_ATLAS_CLAMPTOEDGE, SP_ATLAS_REPEAT };

struct spAtlas;

struct spAtlasPage
{
    spAtlas* atlas;
    char* name;
    int format;
    int minFilter, magFilter;
    int uWrap, vWrap;
    void* rendererObject; // the page texture; not referenced by the page
    int width, height;    // the padded texture size
    int imageWidth, imageHeight;
    spAtlasPage* next;
};

struct spAtlasRegion
{
    char* name;
    int x, y, width, height;
    float u, v, u2, v2;
    int offsetX, offsetY;
    int originalWidth, originalHeight;
    int index;
    int rotate;
    int flip;
    int* splits;
    int* pads;
    spAtlasPage* page;
    spAtlasRegion* next;
};

struct spAtlas
{
    spAtlasPage* pages;
    spAtlasRegion* regions;
    void* rendererObject;
};

spAtlas* spAtlas_create(const char* text, int length, void* rendererObject, void* texture, void* application);
spAtlas* spAtlas_createFromFile(const char* path, void* rendererObject, void* texture, void* application);
spAtlas* spAtlas_createFromNames(void* rendererObject, const char* const* names, int count);
spAtlasRegion* spAtlas_findRegion(const spAtlas* atlas, const char* name);
// Gives a page another texture through the host's page callback and measures
// the page's regions again against its padded size.
void spAtlasPage_setTexture(spAtlasPage* page, void* texture, void* application);
void spAtlas_dispose(spAtlas* atlas);
spAtlasPage* spAtlasPage_create(spAtlas* atlas, const char* name);
void spAtlasPage_dispose(spAtlasPage* page);
spAtlasRegion* spAtlasRegion_create();
void spAtlasRegion_dispose(spAtlasRegion* region);

// ---- Attachment names ----------------------------------------------------------

struct spAttachmentName
{
    char* name;
};

struct spAttachmentNames
{
    spAttachmentName** names;
    int count;
};

spAttachmentName* spAttachmentName_create(const char* name);
// Null with code 1 (unreadable), 2 (not JSON) or 3 (no "skins").
spAttachmentNames* spAttachmentNames_createFromFile(const char* path, int* code);
spAttachmentNames* spAttachmentNames_createFromText(const char* text, int length, int* code);
void spAttachmentNames_dispose(spAttachmentNames* names);

// ---- Skeleton data ----------------------------------------------------------------

enum spBlendMode { SP_BLEND_MODE_NORMAL, SP_BLEND_MODE_ADDITIVE, SP_BLEND_MODE_MULTIPLY, SP_BLEND_MODE_SCREEN };

enum spAttachmentType
{
    SP_ATTACHMENT_REGION, SP_ATTACHMENT_BOUNDING_BOX, SP_ATTACHMENT_MESH, SP_ATTACHMENT_SKINNED_MESH
};

struct spBoneData
{
    std::string name;
    int parent = -1; // index into the bones, parents before children
    float length = 0;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
    bool inheritScale = true, inheritRotation = true;
    bool flipX = false, flipY = false;
};

// Turns one bone, or a parent and its child, so that the last one points at
// the target bone. bendDirection (1 or -1) is the sign of the child's turn
// against the parent; mix blends the posed rotations (0) into the solution (1).
struct spIkConstraintData
{
    std::string name;
    std::vector<int> bones; // one, or a parent and its direct child
    int target = 0;
    int bendDirection = 1;
    float mix = 1;
};

struct spSlotData
{
    std::string name;
    int bone = 0;
    float r = 1, g = 1, b = 1, a = 1;
    std::string attachmentName; // empty: none
    spBlendMode blendMode = SP_BLEND_MODE_NORMAL;
};

struct spAttachment
{
    virtual ~spAttachment() = default;
    std::string name;
    spAttachmentType type = SP_ATTACHMENT_REGION;
};

// Region geometry: the four corners, in the order bottom-left, top-left,
// top-right, bottom-right (y up), as x, y pairs.
enum { SP_VERTEX_X1 = 0, SP_VERTEX_Y1, SP_VERTEX_X2, SP_VERTEX_Y2, SP_VERTEX_X3, SP_VERTEX_Y3, SP_VERTEX_X4,
       SP_VERTEX_Y4 };

struct spRegionAttachment : spAttachment
{
    std::string path;
    float x = 0, y = 0, scaleX = 1, scaleY = 1, rotation = 0, width = 0, height = 0;
    float r = 1, g = 1, b = 1, a = 1;
    void* rendererObject = nullptr; // the atlas region
    float regionOffsetX = 0, regionOffsetY = 0;
    float regionWidth = 0, regionHeight = 0;
    float regionOriginalWidth = 0, regionOriginalHeight = 0;
    float uvs[8] = {};
};

void spRegionAttachment_setUVs(spRegionAttachment* self, float u, float v, float u2, float v2, int rotate);

// What meshes and skinned meshes share: their region, texture coordinates,
// triangles and colour.
struct spMeshBase : spAttachment
{
    std::string path;
    std::vector<float> regionUVs; // 0..1 within the region
    std::vector<float> uvs;       // within the page, computed from the region at load
    std::vector<int> triangles;
    bool trianglesValid = false;  // every index names a vertex, and fits 16 bits
    float r = 1, g = 1, b = 1, a = 1;
    float regionU = 0, regionV = 0, regionU2 = 0, regionV2 = 0;
    bool regionRotate = false;
    float regionOffsetX = 0, regionOffsetY = 0;
    float regionWidth = 0, regionHeight = 0;
    float regionOriginalWidth = 0, regionOriginalHeight = 0;
    void* rendererObject = nullptr;
    float width = 0, height = 0;
    int hullLength = 0;
};

struct spMeshAttachment : spMeshBase
{
    std::vector<float> vertices; // x, y per vertex, in the bone's space
    int verticesCount = 0;       // number of vertex coordinates (two per vertex)
};

struct spSkinnedMeshAttachment : spMeshBase
{
    // Per vertex: the bone count, then that many bone indices.
    std::vector<int> bones;
    // Per vertex and bone: x, y in the bone's space and the weight.
    std::vector<float> weights;
    int uvsCount = 0; // number of uv coordinates (two per vertex)
};

// The length of a skinned mesh's deformation: x, y per weighted position.
inline int spSkinnedMeshAttachment_deformCount(const spSkinnedMeshAttachment* self)
{
    return static_cast<int>(self->weights.size() / 3 * 2);
}

struct spBoundingBoxAttachment : spAttachment
{
    std::vector<float> vertices;
};

struct spSkin
{
    std::string name;
    struct Entry
    {
        int slotIndex;
        std::string name;
        spAttachment* attachment; // owned
    };
    std::vector<Entry> entries;
    ~spSkin();
};

spAttachment* spSkin_getAttachment(const spSkin* skin, int slotIndex, const char* name);

struct spEventData
{
    std::string name;
    int intValue = 0;
    float floatValue = 0;
    std::string stringValue;
};

struct spEvent
{
    const spEventData* data = nullptr;
    int intValue = 0;
    float floatValue = 0;
    std::string stringValue;
    float time = 0;
};

struct spSkeleton;

// A timeline changes the skeleton between lastTime and time; events fired
// on the way are appended to events. alpha mixes with the current pose.
struct spTimeline
{
    virtual ~spTimeline() = default;
    virtual void apply(spSkeleton* skeleton, float lastTime, float time, std::vector<const spEvent*>* events,
                       float alpha) const = 0;
};

struct spAnimation
{
    std::string name;
    float duration = 0;
    std::vector<spTimeline*> timelines; // owned
    ~spAnimation();
};

void spAnimation_apply(const spAnimation* self, spSkeleton* skeleton, float lastTime, float time, int loop,
                       std::vector<const spEvent*>* events);
void spAnimation_mix(const spAnimation* self, spSkeleton* skeleton, float lastTime, float time, int loop,
                     std::vector<const spEvent*>* events, float alpha);

struct spSkeletonData
{
    std::vector<spBoneData> bones;
    std::vector<spSlotData> slots;
    std::vector<spSkin*> skins; // owned
    spSkin* defaultSkin = nullptr;
    std::vector<spEventData*> events; // owned
    std::vector<spAnimation*> animations; // owned
    std::vector<spIkConstraintData> ikConstraints;
    ~spSkeletonData();
};

spAnimation* spSkeletonData_findAnimation(const spSkeletonData* data, const char* name);
spSkin* spSkeletonData_findSkin(const spSkeletonData* data, const char* name);
int spSkeletonData_findBoneIndex(const spSkeletonData* data, const char* name);
int spSkeletonData_findSlotIndex(const spSkeletonData* data, const char* name);
int spSkeletonData_findIkConstraintIndex(const spSkeletonData* data, const char* name);
void spSkeletonData_dispose(spSkeletonData* data);

// ---- Skeleton reader --------------------------------------------------------------

// The skeleton format version the reader takes: files that name a later one
// in their "skeleton" object are refused.
const int SP_FORMAT_MAJOR = 2, SP_FORMAT_MINOR = 1;
extern const char* const SP_FORMAT_VERSION; // "2.1"

struct spSkeletonJson
{
    float scale = 1;
    spAtlas* atlas = nullptr;
    std::string error; // empty when the last read succeeded or none ran
};

spSkeletonJson* spSkeletonJson_create(spAtlas* atlas);
void spSkeletonJson_dispose(spSkeletonJson* self);
spSkeletonData* spSkeletonJson_readSkeletonData(spSkeletonJson* self, const char* text, int length);
spSkeletonData* spSkeletonJson_readSkeletonDataFile(spSkeletonJson* self, const char* path);

// ---- Posed skeleton ------------------------------------------------------------------

struct spBone
{
    const spBoneData* data;
    spSkeleton* skeleton;
    spBone* parent;
    float x, y, rotation, scaleX, scaleY;
    bool flipX, flipY;
    // The rotation the world transform uses: the posed one as the IK
    // constraints turned it.
    float rotationIK;
    // World transform: world = (m00 * x + m01 * y + worldX, m10 * x + m11 * y + worldY).
    // A flip mirrors the bone's axes (and all below it) in the world.
    float m00, m01, m10, m11, worldX, worldY;
    float worldRotation, worldScaleX, worldScaleY;
    bool worldFlipX, worldFlipY;
};

struct spSlot
{
    const spSlotData* data;
    spBone* bone;
    float r, g, b, a;
    spAttachment* attachment;
    // Mesh deformation of the attachment: for a mesh, its vertices in the
    // bone's space; for a skinned mesh, offsets added to each weighted
    // position. Used when the count matches the attachment's; the storage
    // only grows.
    std::vector<float> attachmentVertices;
    int attachmentVerticesCount;
};

// Changes the slot's attachment; a different one drops the deformation.
void spSlot_setAttachment(spSlot* self, spAttachment* attachment);

struct spIkConstraint
{
    const spIkConstraintData* data;
    spBone* bones[2];
    int bonesCount;
    spBone* target;
    int bendDirection;
    float mix;
    // The constrained bones and every bone below them, parents first: their
    // world transforms are made again once the constraint has turned them.
    std::vector<spBone*> update;
};

struct spSkeleton
{
    spSkeletonData* data;
    std::vector<spBone> bones;
    std::vector<spSlot> slots;
    std::vector<spSlot*> drawOrder;
    std::vector<spIkConstraint> ikConstraints;
    spSkin* skin;
    float r, g, b, a;
    float time;
    float x, y;
    // Mirror the whole skeleton about its position.
    bool flipX, flipY;
};

spSkeleton* spSkeleton_create(spSkeletonData* data);
void spSkeleton_dispose(spSkeleton* self);
void spSkeleton_updateWorldTransform(spSkeleton* self);
void spSkeleton_setToSetupPose(spSkeleton* self);
void spSkeleton_setBonesToSetupPose(spSkeleton* self);
void spSkeleton_setSlotsToSetupPose(spSkeleton* self);
// 0 when no skin has the name.
int spSkeleton_setSkinByName(spSkeleton* self, const char* name);
void spSkeleton_setSkin(spSkeleton* self, spSkin* skin);
spAttachment* spSkeleton_getAttachmentForSlotIndex(const spSkeleton* self, int slotIndex, const char* name);
void spSkeleton_update(spSkeleton* self, float delta);

// Turns the constraint's bones toward its target from the world transforms
// as they stand (their rotationIK); the caller makes the world transforms of
// the constraint's update list again.
void spIkConstraint_apply(spIkConstraint* self);

void spRegionAttachment_computeWorldVertices(const spRegionAttachment* self, const spBone* bone, float* vertices);
void spMeshAttachment_computeWorldVertices(const spMeshAttachment* self, const spSlot* slot, float* vertices);
void spSkinnedMeshAttachment_computeWorldVertices(const spSkinnedMeshAttachment* self, const spSlot* slot,
                                                   float* vertices);

// ---- Mix table and animation state ----------------------------------------------------

struct spAnimationStateData
{
    struct ToEntry
    {
        const spAnimation* animation;
        float duration;
        ToEntry* next;
    };
    struct FromEntry
    {
        const spAnimation* animation;
        ToEntry* toEntries;
        FromEntry* next;
    };
    spSkeletonData* skeletonData;
    float defaultMix;
    FromEntry* entries;
};

spAnimationStateData* spAnimationStateData_create(spSkeletonData* skeletonData);
void spAnimationStateData_dispose(spAnimationStateData* self);
void spAnimationStateData_setMix(spAnimationStateData* self, const spAnimation* from, const spAnimation* to,
                                 float duration);
// -1: no animation has the from name; -2: none has the to name; 0: set.
int spAnimationStateData_setMixByName(spAnimationStateData* self, const char* fromName, const char* toName,
                                      float duration);
float spAnimationStateData_getMix(const spAnimationStateData* self, const spAnimation* from, const spAnimation* to);

enum spEventType { SP_ANIMATION_START, SP_ANIMATION_END, SP_ANIMATION_COMPLETE, SP_ANIMATION_EVENT };

struct spAnimationState;
typedef void (*spAnimationStateListener)(spAnimationState* state, int trackIndex, spEventType type,
                                         const spEvent* event, int loopCount);

struct spTrackEntry
{
    spAnimationState* state;
    spTrackEntry* next;
    spTrackEntry* previous;
    const spAnimation* animation;
    int loop;
    float delay, time, lastTime, endTime, timeScale;
    float mixTime, mixDuration, mix;
};

struct spAnimationState
{
    spAnimationStateData* data;
    float timeScale;
    std::vector<spTrackEntry*> tracks;
    spAnimationStateListener listener;
    void* rendererObject;
    // Callbacks may change or dispose the state: the ones an apply raises
    // are queued and delivered after the pose is done, and a dispose during
    // a delivery is finished once the delivery returns.
    struct Pending
    {
        int trackIndex;
        spEventType type;
        const spEvent* event;
        int loopCount;
    };
    std::vector<Pending> pending;
    std::vector<const spEvent*> events; // scratch of apply
    int delivering;
    bool disposed;
};

spAnimationState* spAnimationState_create(spAnimationStateData* data);
void spAnimationState_dispose(spAnimationState* self);
void spAnimationState_update(spAnimationState* self, float delta);
void spAnimationState_apply(spAnimationState* self, spSkeleton* skeleton);
void spAnimationState_clearTracks(spAnimationState* self);
void spAnimationState_clearTrack(spAnimationState* self, int trackIndex);
// Track indices are capped (SP_MAX_TRACKS); a larger one is refused (null).
const int SP_MAX_TRACKS = 1024;
spTrackEntry* spAnimationState_setAnimation(spAnimationState* self, int trackIndex, const spAnimation* animation,
                                            int loop);
spTrackEntry* spAnimationState_addAnimation(spAnimationState* self, int trackIndex, const spAnimation* animation,
                                            int loop, float delay);
spTrackEntry* spAnimationState_getCurrent(const spAnimationState* self, int trackIndex);
