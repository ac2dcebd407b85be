/*
 * Plays a skeletal animation inside a sprite: it loads a skeleton file, builds an atlas either
 * from an atlas file or from the attachment names, and gives each slot a mesh and the clip an
 * animation state. Loading goes loadAttachmentNames (texture-name mode only), then loadSkeleton,
 * whose createSkeleton tears down the old atlas, state and skeleton before building new ones, and
 * rebuildSlots then resets the meshes, the texture table and the state. While playing,
 * onEnterFrame resets to the setup pose when one is pending, asks the script for missing textures
 * and "#" slot sprites through events, and then advances the animation. Event listeners may reload
 * or drop the clip, so the code re-checks skeleton_ and state_ after dispatching and holds a
 * reference to the clip or mesh while events run.
 */
#include "spineclip.h"

#include "refptr.h"

#include <cstddef>
#include <memory>
#include <string>

#include "application.h"
#include "event.h"
#include "gpath.h"
#include "gprint.h"
#include "gstatus.h"
#include "spine.h"
#include "spinevelmora.h"
#include "texture.h"
#include "texturebase.h"
#include "velmoraexception.h"

namespace {

// The clip's events: words split at spaces, double quotes group, "-" marks
// an option.
const char kSeparator = ' ';
const char kQuote = '"';
const char kMark = '-';

// Marked noreturn so that callers can chain plain ifs: in loadAttachmentNames, a code other than 3
// or 2 falls through to status 8011.
[[noreturn]] void raise(int code)
{
    throw VelmoraException(GStatus(code));
}

// The argument travels in the status, for example the animation name that could not be found.
[[noreturn]] void raise(int code, const std::string& arg)
{
    throw VelmoraException(GStatus(code, arg.c_str()));
}


// The payload that queueTextureRelease enqueues: its size and the offset of name go to
// gevent_createEventStruct1 together with the name string, and deliverTextureRelease reads name
// back.
struct ReleaseRecord
{
    const char* name;
};

} // namespace

// Gives the owning clip instead of a parent, so that tree checks on a slot's sprite reach the
// clip.
Sprite* SpineSlotMesh::drawnBy() const
{
    return clip_;
}

// An atlas file of "NONE" is what isAtlasMode reads as texture-name mode.
SpineClip::SpineClip(Application* application, const char* skeletonFile)
    : SpineClip(application, skeletonFile, "NONE")
{
}

// gid_ tags every event this clip queues, so that dispose can drop them as a group.
SpineClip::SpineClip(Application* application, const char* skeletonFile, const char* atlasFile)
    : Sprite(application), skeletonFile_(skeletonFile), atlasFile_(atlasFile), gid_(gid_next())
{
    spinevelmora_install();
}

SpineClip::~SpineClip()
{
    dispose();
}

// Null for an unknown slot; the mesh stays owned by slotMeshes_.
GMesh* SpineClip::slotMesh(const std::string& slotName) const
{
    auto it = slotMeshes_.find(slotName);
    return it == slotMeshes_.end() ? nullptr : it->second.get();
}

// Texture-name mode only. Names are appended in first-seen order and duplicates are skipped, and
// attachmentNames_ is not cleared first: an existing ["b"] plus a file list of ["a","b","a"] gives
// ["b","a"].
void SpineClip::loadAttachmentNames()
{
    if (isAtlasMode())
        return;
    const std::string path = gpath_transform(skeletonFile_.c_str());
    int code = 0;
    spAttachmentNames* list = spAttachmentNames_createFromFile(path.c_str(), &code);
    if (!list) {
        if (code == 3)
            raise(8013);
        if (code == 2)
            raise(8012);
        raise(8011);
    }
    // The old list is disposed only after the new one has loaded, so a failed load keeps it.
    spAttachmentNames_dispose(attachmentNameList_);
    attachmentNameList_ = list;
    for (int i = 0; i < list->count; ++i) {
        const char* name = list->names[i]->name;
        bool known = false;
        for (const std::string& n : attachmentNames_)
            if (n == name) {
                known = true;
                break;
            }
        if (!known)
            attachmentNames_.push_back(name);
    }
}

void SpineClip::loadSkeleton(bool preloaded)
{
    // createSkeleton returns 1 only when atlas mode has no atlas texture; every other failure
    // throws from inside it. preloaded_ changes only on success, and when it is true onEnterFrame
    // never requests resources.
    if (createSkeleton(skeletonFile_, isAtlasMode() ? atlasFile_ : std::string(), 1) == 1)
        raise(8016);
    preloaded_ = preloaded;
}

void SpineClip::disposeState()
{
    // The state's tracks name animations of the skeleton data: they go
    // together. A dispose from inside one of the state's callbacks is
    // finished by the state once the callback returns.
    if (state_) {
        spAnimationStateData* mixes = state_->data;
        spAnimationState_dispose(state_);
        spAnimationStateData_dispose(mixes);
        state_ = nullptr;
    }
}

int SpineClip::createSkeleton(const std::string& skeletonPath, const std::string& atlasPath, float scale)
{
    // This check comes before any teardown, so a missing atlas texture leaves the current skeleton
    // intact. Past this point, a throw leaves the clip without a skeleton.
    if (isAtlasMode() && !atlasTexture_)
        return 1;

    spAtlas_dispose(atlas_);
    atlas_ = nullptr;
    releasePageTextures();
    // The state goes before the skeleton, because its tracks name animations of the skeleton data.
    disposeState();
    if (skeleton_) {
        spSkeletonData* data = skeleton_->data;
        spSkeleton_dispose(skeleton_);
        spSkeletonData_dispose(data);
        skeleton_ = nullptr;
    }

    const std::string skeletonNative = gpath_transform(skeletonPath.c_str());
    if (isAtlasMode()) {
        const std::string atlasNative = gpath_transform(atlasPath.c_str());
        // The atlas texture is handed over for the first page; loadPageTextures supplies the
        // others.
        atlas_ = spAtlas_createFromFile(atlasNative.c_str(), nullptr, atlasTexture_.get(), application());
        if (!atlas_)
            raise(8001, atlasPath); // named as the script named it
        try {
            loadPageTextures(atlasPath);
        } catch (...) {
            spAtlas_dispose(atlas_);
            atlas_ = nullptr;
            releasePageTextures();
            throw;
        }
    } else {
        // These pointers point into attachmentNames_, which does not change during this call.
        std::vector<const char*> names;
        names.reserve(attachmentNames_.size());
        for (const std::string& n : attachmentNames_)
            names.push_back(n.c_str());
        atlas_ = spAtlas_createFromNames(nullptr, names.data(), static_cast<int>(names.size()));
        if (!atlas_)
            raise(8002);
    }

    // The deleter frees the reader on every exit, including the throw below.
    const std::unique_ptr<spSkeletonJson, void (*)(spSkeletonJson*)> reader(spSkeletonJson_create(atlas_),
                                                                            spSkeletonJson_dispose);
    reader->scale = scale;
    std::unique_ptr<spSkeletonData, void (*)(spSkeletonData*)> data(
        spSkeletonJson_readSkeletonDataFile(reader.get(), skeletonNative.c_str()), spSkeletonData_dispose);
    if (!data) {
        // Named as the script named it, also inside the reader's own text.
        std::string why = reader->error.empty() ? "unknown-error" : reader->error;
        // Only the first occurrence of the native path is replaced with the path as the script
        // wrote it.
        if (const size_t at = why.find(skeletonNative); at != std::string::npos)
            why.replace(at, skeletonNative.size(), skeletonPath);
        throw VelmoraException(GStatus(8003, skeletonPath.c_str(), why.c_str()));
    }

    skeleton_ = spSkeleton_create(data.get());
    // Ownership passes to the skeleton. dispose and createSkeleton free the data together with the
    // skeleton.
    data.release(); // the skeleton's now
    // Opaque white. requestResources multiplies by skeleton_->a, so an alpha of 0 here would hide
    // every slot.
    skeleton_->r = skeleton_->g = skeleton_->b = skeleton_->a = 1;
    rebuildSlots();
    return 0;
}

void SpineClip::loadPageTextures(const std::string& atlasPath)
{
    // Returns when the atlas has no pages or the atlas texture has no data. The loop starts at the
    // second page, because the first one draws from the atlas texture.
    if (!atlas_->pages || !atlasTexture_->data)
        return;
    // Page names are relative to the atlas file, which keeps its drive.
    const size_t slash = atlasPath.rfind('/');
    std::string folder;
    // "gfx/hero.atlas" gives "gfx/". A bare "|R|hero.atlas" keeps "|R|". A bare "hero.atlas" gives
    // an empty folder.
    if (slash != std::string::npos)
        folder = atlasPath.substr(0, slash + 1);
    else if (atlasPath.size() >= 3 && atlasPath[0] == '|' && atlasPath[2] == '|')
        folder = atlasPath.substr(0, 3);
    const TextureParameters& options = atlasTexture_->data->parameters;
    for (spAtlasPage* page = atlas_->pages->next; page; page = page->next) {
        const std::string file = folder + page->name;
        auto texture = RefPtr<TextureBase>::adopt(new Texture(application(), file.c_str(), options.filtering,
                                                              options.wrap, options.format, options.maketransparent,
                                                              options.transparentcolor));
        spAtlasPage_setTexture(page, texture.get(), application());
        // Kept in pageTextures_ for as long as the atlas pages point at them; releasePageTextures
        // is called alongside every atlas disposal.
        pageTextures_.push_back(std::move(texture));
    }
}

void SpineClip::releasePageTextures()
{
    pageTextures_.clear();
}

void SpineClip::rebuildSlots()
{
    // Sprites come off the old meshes before the meshes are dropped.
    for (const auto& entry : slotMeshes_)
        removeSlotSprite(entry.first);
    slotMeshes_.clear();
    meshBySlot_.clear();

    for (spSlot& slot : skeleton_->slots) {
        // Two slots of one name share the first one's mesh.
        const auto it =
            slotMeshes_.emplace(slot.data->name, adoptRef(new SpineSlotMesh(application(), this))).first;
        // Slots named "a", "b", "a" make two meshes, and meshBySlot_ becomes [A, B, A].
        meshBySlot_.push_back(it->second.get());
    }

    // The held textures are let go once the clip stands complete again: a
    // listener of their "remove" events may call into the clip, even load
    // it anew.
    std::map<std::string, TextureInstance> old;
    // In atlas mode the table stays empty, which makes addTextureByName raise 8020.
    old.swap(textures_);
    if (!isAtlasMode())
        for (const std::string& n : attachmentNames_)
            textures_.emplace(n, TextureInstance());

    disposeState();
    spAnimationStateData* mixes = spAnimationStateData_create(skeleton_->data);
    state_ = spAnimationState_create(mixes);
    // The static listener finds the clip through rendererObject.
    state_->rendererObject = this;
    state_->listener = &SpineClip::onAnimationStateEvent;

    std::vector<std::string> released;
    for (auto& [name, instance] : old)
        if (instance.texture) {
            instance.texture.reset();
            released.push_back(name);
        }
    // The names are gathered first and the events fire last. A listener that reloads only swaps
    // textures_ again and does not disturb this local list.
    for (const std::string& name : released)
        announceRemoval(name);
}

void SpineClip::collectSpriteSlots()
{
    // With no skeleton, the earlier entries are kept. Slots that share a name collapse into one
    // entry with the default SpriteInfo.
    if (!skeleton_)
        return;
    spriteSlots_.clear();
    for (const spSlot& slot : skeleton_->slots)
        if (!slot.data->name.empty() && slot.data->name[0] == '#')
            spriteSlots_[slot.data->name] = SpriteInfo();
}

std::vector<std::string> SpineClip::getTextureFileNames() const
{
    std::vector<std::string> names;
    if (isAtlasMode())
        return names;
    // Attachment "arm" gives "arm.png".
    for (const std::string& n : attachmentNames_)
        names.push_back(n + ".png");
    return names;
}

void SpineClip::addAtlasTexture(TextureBase* texture)
{
    // Replaces any earlier atlas texture. In atlas mode it must come before loadSkeleton, or that
    // raises 8016.
    atlasTexture_ = RefPtr<TextureBase>::take(texture);
}

void SpineClip::addTextureByName(const std::string& fileName, TextureBase* texture)
{
    const size_t dot = fileName.rfind('.');
    // "arm.png" gives the key "arm", and "a.b.png" gives "a.b".
    const std::string key = dot == std::string::npos ? std::string() : fileName.substr(0, dot);
    if (textures_.empty())
        raise(8020);
    auto it = textures_.find(key);
    if (it == textures_.end())
        raise(8019, key);
    // The old texture is dropped with its "remove" event before the new one is stored.
    if (it->second.texture)
        removeTexture(key);
    // The listener of the "remove" event may have reloaded the clip.
    it = textures_.find(key);
    if (it == textures_.end())
        raise(8019, key);
    it->second.texture = RefPtr<TextureBase>::take(texture);
    // loaded stays true after the texture is later dropped, so requestResources does not ask for
    // it again.
    it->second.loaded = true;
}

void SpineClip::addSpriteBySlotName(const std::string& slotName, Sprite* sprite, float dx, float dy, float width,
                                    float height, bool centred)
{
    // 8021 means no meshes exist yet, as before loadSkeleton. 8022 means the slot is not a
    // collected "#" slot or has no mesh.
    if (slotMeshes_.empty())
        raise(8021);
    auto info = spriteSlots_.find(slotName);
    if (info == spriteSlots_.end())
        raise(8022);
    GMesh* mesh = slotMesh(slotName);
    if (!mesh)
        raise(8022);
    // The clip draws the slot's sprite: the clip itself or one of its
    // ancestors there would draw itself for ever.
    GStatus status;
    if (sprite == this)
        throw VelmoraException(GStatus(2024));
    if (!mesh->validateChild(sprite, &status))
        throw VelmoraException(status);

    // The offsets move the sprite's children and not the sprite itself: dx = 5 moves a child at x
    // = 10 to 15. Repeated calls add up.
    if (dx != 0 || dy != 0)
        for (int i = 0; i < sprite->childCount(); ++i) {
            Transform& t = sprite->getChildAt(i)->transform();
            t.setXY(t.x() + dx, t.y() + dy);
        }
    // The sprite's scale is recorded as it stands at this call.
    info->second.scaleX = sprite->transform().scaleX();
    info->second.scaleY = sprite->transform().scaleY();
    info->second.width = width;
    info->second.height = height;
    info->second.centred = centred;
    if (mesh->childCount() > 0)
        removeSlotSprite(slotName);
    // Taking the sprite from a stage tells its listeners, which may reload
    // the clip and drop this mesh.
    // Held for the scope, also when a listener's error unwinds it.
    const auto keep = RefPtr<GReferenced>::take(mesh);
    mesh->addChild(sprite, &status);
    if (status.error())
        throw VelmoraException(status);
}

void SpineClip::removeSlotSprite(const std::string& slotName)
{
    GMesh* mesh = slotMesh(slotName);
    // Logs and returns without throwing, because rebuildSlots and dispose call it for every slot.
    if (!mesh) {
        gprint_error("Failed to remove child sprite, invalid slot name: %s", slotName.c_str());
        return;
    }
    // addSpriteBySlotName keeps one sprite per mesh, so index 0 is that sprite.
    if (mesh->childCount() > 0)
        mesh->removeChildAt(0);
}

void SpineClip::removeTexture(const std::string& name)
{
    // operator[] adds an empty entry for a name that is not in the table.
    TextureInstance& instance = textures_[name];
    if (!instance.texture)
        return;
    instance.texture.reset();
    announceRemoval(name);
}

void SpineClip::announceRemoval(const std::string& name)
{
    // Keeps the clip alive through the dispatch even if a listener drops its last reference.
    const auto hold = RefPtr<GReferenced>::take(this);
    SpineTextureEvent event(SpineTextureEvent::SPINE_TEXTURE, "remove " + name + ".png", kSeparator, kQuote, kMark);
    dispatchEvent(&event);
}

void SpineClip::queueTextureRelease(const std::string& name)
{
    void* record = gevent_createEventStruct1(sizeof(ReleaseRecord), offsetof(ReleaseRecord, name), name.c_str());
    // When no record could be made, nothing is queued and nothing is reported.
    if (record)
        gevent_enqueueEvent(gid_, deliverTextureRelease, 0, record, 1, this);
}

void SpineClip::deliverTextureRelease(int, void* event, void* udata)
{
    // udata is the clip that queueTextureRelease passed as the last argument of the enqueue.
    static_cast<SpineClip*>(udata)->announceRemoval(static_cast<ReleaseRecord*>(event)->name);
}

void SpineClip::play()
{
    if (playing_)
        return;
    // The first frame after play starts from the setup pose.
    resetPending_ = true;
    playing_ = true;
    addEventListener(EnterFrameEvent::ENTER_FRAME, this, &SpineClip::onEnterFrame);
}

void SpineClip::stop()
{
    if (!playing_)
        return;
    playing_ = false;
    // Stopping keeps the current pose; the next play resets it.
    removeEventListener(EnterFrameEvent::ENTER_FRAME, this, &SpineClip::onEnterFrame);
}

void SpineClip::setAnimation(int trackIndex, const char* name, bool loop)
{
    spAnimation* animation = spSkeletonData_findAnimation(skeleton_->data, name);
    if (!animation)
        raise(8000, name);
    spAnimationState_setAnimation(state_, trackIndex, animation, loop);
}

void SpineClip::addAnimation(int trackIndex, const char* name, bool loop, float delay)
{
    spAnimation* animation = spSkeletonData_findAnimation(skeleton_->data, name);
    if (!animation)
        raise(8000, name);
    spAnimationState_addAnimation(state_, trackIndex, animation, loop, delay);
}

void SpineClip::setMix(const char* from, const char* to, float duration)
{
    // -1 names an unknown "from" animation, and -2 an unknown "to".
    const int result = spAnimationStateData_setMixByName(state_->data, from, to, duration);
    if (result == -1)
        raise(8000, from);
    if (result == -2)
        raise(8000, to);
}

void SpineClip::setSkin(const char* name)
{
    if (!spSkeleton_setSkinByName(skeleton_, name))
        raise(8004, name);
}

void SpineClip::onEnterFrame(EnterFrameEvent*)
{
    if (!playing_)
        return;
    if (!skeleton_ || !state_) {
        // Removes the enter-frame listener when a reload has failed, instead of checking again on
        // every frame.
        stop();
        return;
    }
    if (resetPending_) {
        spSkeleton_setToSetupPose(skeleton_);
        resetPending_ = false;
    }
    // requestResources and advance dispatch events, and their listeners may release the clip.
    const auto hold = RefPtr<GReferenced>::take(this);
    if (!isAtlasMode() && !preloaded_) {
        requestResources();
        // A listener may have reloaded the clip, or failed to.
        if (!skeleton_ || !state_)
            return;
    }
    advance();
}

void SpineClip::requestResources()
{
    auto visible = [this](const spSlot* slot) {
        // Slot alpha 0.5 × skeleton alpha 1 × attachment alpha 1 = 0.5, so the slot is visible;
        // any factor of 0 hides it.
        return slot->attachment && slot->a * skeleton_->a * attachmentAlpha(slot->attachment) > 0;
    };
    auto wanting = [this](const spSlot* slot) {
        const TextureInstance& instance = textures_[slot->attachment->name];
        if (!instance.texture && !instance.loaded)
            return true;
        const GMesh* mesh = spriteSlots_.count(slot->data->name) ? slotMesh(slot->data->name) : nullptr;
        return mesh && mesh->childCount() == 0;
    };
    // Once everything has come, a frame asks for nothing and allocates
    // nothing.
    bool any = false;
    // A quick scan that finds nothing wanted returns before building the request list.
    for (const spSlot* slot : skeleton_->drawOrder)
        if (visible(slot) && wanting(slot)) {
            any = true;
            break;
        }
    if (!any)
        return;

    // By name, not by pointer: a listener may reload the skeleton.
    std::vector<std::pair<std::string, std::string>> requests; // slot name, attachment name
    for (const spSlot* slot : skeleton_->drawOrder)
        if (visible(slot))
            requests.emplace_back(slot->data->name, slot->attachment->name);
    for (const auto& [slotName, attachmentName] : requests) {
        const TextureInstance& instance = textures_[attachmentName];
        // Checked again for each request: if an earlier listener supplied a shared attachment's
        // texture, no second "add" event goes out.
        if (!instance.texture && !instance.loaded) {
            SpineTextureEvent event(SpineTextureEvent::SPINE_TEXTURE, "add " + attachmentName + ".png", kSeparator,
                                    kQuote, kMark);
            dispatchEvent(&event);
        }
        if (spriteSlots_.count(slotName)) {
            GMesh* mesh = slotMesh(slotName);
            if (mesh && mesh->childCount() == 0) {
                // The sprite event carries the slot name and the name without its "#": "#hat"
                // gives "hat".
                SpineSpriteEvent event(SpineSpriteEvent::SPINE_SPRITE, slotName, slotName.substr(1), kSeparator,
                                       kQuote, kMark);
                dispatchEvent(&event);
            }
        }
    }
}

void SpineClip::advance()
{
    // Each frame advances by the fixed timeStep_, not by the real elapsed time. With the default
    // of 0, the animation does not move.
    spSkeleton_update(skeleton_, timeStep_);
    spAnimationState_update(state_, timeStep_);
    // Callbacks of the update may have reloaded the clip.
    if (!skeleton_ || !state_)
        return;
    // apply can fire callbacks too, so the skeleton is checked once more below.
    spAnimationState_apply(state_, skeleton_);
    if (!skeleton_)
        return;
    spSkeleton_updateWorldTransform(skeleton_);
}

// Only completion events and user events are passed on; other event types are ignored.
void SpineClip::onAnimationStateEvent(spAnimationState* state, int trackIndex, spEventType type,
                                      const spEvent* event, int loopCount)
{
    auto* clip = static_cast<SpineClip*>(state->rendererObject);
    if (type == SP_ANIMATION_COMPLETE)
        clip->onComplete(trackIndex, loopCount);
    else if (type == SP_ANIMATION_EVENT && event)
        clip->onUserEvent(event);
}

void SpineClip::onComplete(int trackIndex, int loopCount)
{
    spTrackEntry* entry = spAnimationState_getCurrent(state_, trackIndex);
    if (!entry || !entry->animation)
        return;
    if (entry->loop)
        resetPending_ = true;
    // Building the words costs allocations: none when nobody listens.
    if (!hasEventListener(SpineUserEvent::SPINE_USER))
        return;
    // For example "complete walk 2 -loop".
    std::string text = "complete " + entry->animation->name + " " + std::to_string(loopCount);
    if (entry->loop)
        text += " -loop";
    const auto hold = RefPtr<GReferenced>::take(this);
    SpineUserEvent e(SpineUserEvent::SPINE_USER, text, kSeparator, kQuote, kMark);
    dispatchEvent(&e);
}

void SpineClip::onUserEvent(const spEvent* event)
{
    if (!hasEventListener(SpineUserEvent::SPINE_USER))
        return;
    const auto hold = RefPtr<GReferenced>::take(this);
    // The event text is the animation event's name alone.
    SpineUserEvent e(SpineUserEvent::SPINE_USER, event->data->name, kSeparator, kQuote, kMark);
    dispatchEvent(&e);
}

void SpineClip::dispose()
{
    clearScratch();
    // Queued releases are dropped first, so that deliverTextureRelease never reaches a clip that
    // is being torn down.
    gevent_removeEventsWithGid(gid_);

    for (const auto& entry : slotMeshes_)
        removeSlotSprite(entry.first);
    slotMeshes_.clear();
    meshBySlot_.clear();

    atlasTexture_.reset();
    releasePageTextures();
    // The clip's Lua object is gone: nobody could hear "remove" now.
    textures_.clear();

    spriteSlots_.clear();
    attachmentNames_.clear();
    spAttachmentNames_dispose(attachmentNameList_);
    attachmentNameList_ = nullptr;

    // The state goes before the skeleton, in the same order as in createSkeleton.
    disposeState();
    spAtlas_dispose(atlas_);
    atlas_ = nullptr;
    if (skeleton_) {
        spSkeletonData* data = skeleton_->data;
        spSkeleton_dispose(skeleton_);
        spSkeletonData_dispose(data);
        skeleton_ = nullptr;
    }
}
