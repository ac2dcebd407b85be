/*
 * Tests the sp* skeleton-animation API in spine.h: atlas parsing, listing attachment names,
 * reading skeleton JSON, posing with animation state, IK, flips, mesh deformation and
 * format-version checks. Before every test the Spine fixture installs host hooks, so texture
 * creation goes through FakeTexture and file reads through plainReadFile. LoadedSkeleton builds
 * the chain atlas, reader, skeleton data, skeleton, mix data and state in that order, and TearDown
 * disposes it in reverse. SpineSkeleton routes state callbacks into a string log through the
 * state's rendererObject. Every pose check first runs update, then apply, then
 * updateWorldTransform, because world values such as worldX and m00 exist only after the last of
 * these.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "spine.h"

namespace {

// What the tests hand the atlas as its texture: the sizes the page takes.
struct FakeTexture
{
    // width and height are the padded texture size that region coordinates are divided by;
    // imageWidth and imageHeight are the picture's own size. At 388, {128, 64, 64, 32} gives a
    // page 128 wide although its size line says 64.
    int width, height, imageWidth, imageHeight;
};

// The texture-creation hook. The atlas calls it for each page with the texture pointer the test
// passed in, and the hook records that pointer as the page's rendererObject. The last argument is
// ignored.
void fakeCreateTexture(spAtlasPage* page, void* texture, void*)
{
    auto* t = static_cast<FakeTexture*>(texture);
    page->rendererObject = t;
    // With no texture, only rendererObject (set to null) changes, and the page keeps whatever
    // sizes the atlas set before the call.
    if (!t)
        return;
    page->width = t->width;
    page->height = t->height;
    page->imageWidth = t->imageWidth;
    page->imageHeight = t->imageHeight;
}

// The file-reading hook. It reads the whole file into a buffer taken from spMalloc rather than
// new, so the library's own allocator owns the result. It returns null for a path that cannot be
// opened, and the /no/such/file cases rely on that null. No terminating NUL is added, so callers
// go by *length.
char* plainReadFile(const char* path, int* length)
{
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return nullptr;
    std::string text;
    char buffer[4096];
    size_t n;
    // fread returns 0 at end of file or on error, which ends the loop. Short reads are appended as
    // they come, so files larger than 4096 bytes arrive whole.
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    std::fclose(f);
    char* out = static_cast<char*>(spMalloc(text.size()));
    std::memcpy(out, text.data(), text.size());
    *length = static_cast<int>(text.size());
    return out;
}

std::string fixture(const char* name)
{
    // Fixture paths are the build's fixtures directory, then spine/, then the name.
    return std::string(VELMORA_FIXTURES) + "/spine/" + name;
}

class Spine : public ::testing::Test
{
protected:
    // Every derived fixture calls this first, so the hooks are in place before any atlas or
    // skeleton file is read. The middle hook is left null.
    void SetUp() override { spHost_install({fakeCreateTexture, nullptr, plainReadFile}); }
};

// Parses atlas text from memory. The length is passed explicitly, so the text is read by size and
// not to a NUL. The texture reaches fakeCreateTexture.
spAtlas* atlasFromText(const std::string& text, FakeTexture* texture)
{
    return spAtlas_create(text.data(), static_cast<int>(text.size()), nullptr, texture, nullptr);
}

} // namespace

TEST_F(Spine, AtlasRegionsAreMeasuredAgainstThePaddedTexture)
{
    // The texture is twice the size that the fixture's size line gives, so every u and v below
    // shows which size the parser divided by.
    FakeTexture texture{128, 64, 64, 32};
    spAtlas* atlas = spAtlas_createFromFile(fixture("hero.atlas").c_str(), nullptr, &texture, nullptr);
    ASSERT_NE(atlas, nullptr);
    const spAtlasPage* page = atlas->pages;
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->name, "hero.png");
    EXPECT_EQ(page->rendererObject, &texture);
    EXPECT_EQ(page->width, 128); // the size line said 64 x 32
    EXPECT_EQ(page->height, 64);
    EXPECT_EQ(page->imageWidth, 64);
    EXPECT_EQ(page->format, SP_ATLAS_RGBA8888);
    EXPECT_EQ(page->minFilter, SP_ATLAS_LINEAR);
    EXPECT_EQ(page->magFilter, SP_ATLAS_LINEAR);
    EXPECT_EQ(page->uWrap, SP_ATLAS_MIRROREDREPEAT);
    EXPECT_EQ(page->next, nullptr);

    const spAtlasRegion* body = spAtlas_findRegion(atlas, "body");
    ASSERT_NE(body, nullptr);
    // body's far corner sits 16 px in from the page origin on both axes. Dividing by the 128 x 64
    // texture gives u2 = 0.125 and v2 = 0.25, not the 0.25 and 0.5 that the 64 x 32 size line
    // would give.
    EXPECT_FLOAT_EQ(body->u2, 16.0f / 128);
    EXPECT_FLOAT_EQ(body->v2, 16.0f / 64);
    EXPECT_EQ(body->splits, nullptr);
    EXPECT_EQ(body->pads, nullptr);
    EXPECT_EQ(body->index, -1);

    // Rotated: the size is swapped on the page; split without pad, then orig.
    const spAtlasRegion* hand = spAtlas_findRegion(atlas, "hand");
    ASSERT_NE(hand, nullptr);
    EXPECT_TRUE(hand->rotate);
    // hand's original size is 4 x 8 and it is rotated, so it spans 8 px across and 4 px down the
    // page. That gives u2 = (32 + 8) / 128 = 0.3125 and v2 = 4 / 64.
    EXPECT_FLOAT_EQ(hand->u, 32.0f / 128);
    EXPECT_FLOAT_EQ(hand->u2, (32.0f + 8) / 128);
    EXPECT_FLOAT_EQ(hand->v2, 4.0f / 64);
    ASSERT_NE(hand->splits, nullptr);
    EXPECT_EQ(hand->pads, nullptr);
    EXPECT_EQ(hand->originalWidth, 4);
    EXPECT_EQ(hand->originalHeight, 8);

    const spAtlasRegion* cape = spAtlas_findRegion(atlas, "cape");
    ASSERT_NE(cape, nullptr);
    ASSERT_NE(cape->pads, nullptr);
    // cape has both split and pad lines: splits[3] is the fourth split value and pads[0] is the
    // first pad value.
    EXPECT_EQ(cape->splits[3], 4);
    EXPECT_EQ(cape->pads[0], 5);
    EXPECT_EQ(cape->originalWidth, 16);
    // Region lookup is case-sensitive: "Body" does not find "body".
    EXPECT_EQ(spAtlas_findRegion(atlas, "Body"), nullptr);
    spAtlas_dispose(atlas);

    // A page whose size line says 1000 x 500, drawn from a 1024 x 512 texture.
    FakeTexture padded{1024, 512, 1000, 500};
    atlas = atlasFromText("p.png\nsize: 1000,500\nformat: RGB565\nfilter: Nearest,MipMap\nrepeat: xy\n"
                          "r\n rotate: false\n xy: 100, 50\n size: 100, 50\n orig: 100, 50\n offset: 0, 0\n"
                          " index: 2\n",
                          &padded);
    ASSERT_NE(atlas, nullptr);
    // u is 100 / 1024 ≈ 0.0977, measured against the padded texture rather than the 1000 of the
    // size line. v2 is (50 + 50) / 512, which is xy plus size.
    EXPECT_FLOAT_EQ(atlas->regions->u, 100.0f / 1024);
    EXPECT_FLOAT_EQ(atlas->regions->v2, 100.0f / 512);
    // The index line is read as written; body's -1 above comes from the fixture.
    EXPECT_EQ(atlas->regions->index, 2);
    EXPECT_EQ(atlas->pages->format, SP_ATLAS_RGB565);
    EXPECT_EQ(atlas->pages->minFilter, SP_ATLAS_NEAREST);
    // Names match over the value's length, the last one first.
    EXPECT_EQ(atlas->pages->magFilter, SP_ATLAS_MIPMAP_LINEAR_LINEAR);
    EXPECT_EQ(atlas->pages->uWrap, SP_ATLAS_REPEAT);
    EXPECT_EQ(atlas->pages->vWrap, SP_ATLAS_CLAMPTOEDGE);
    spAtlas_dispose(atlas);
}

TEST_F(Spine, MalformedAtlasesGiveNull)
{
    const std::string page = "p.png\nsize: 8,8\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n";
    const std::string region = "r\n rotate: false\n xy: 0, 0\n size: 4, 4\n orig: 4, 4\n offset: 0, 0\n index: -1\n";
    // Each case breaks exactly one rule, and the last one is valid once the full region is
    // appended at 472. The index-missing case cuts the 11 characters of " index: -1\n" from the
    // end of region.
    const std::string cases[] = {
        "p.png\n",                                               // page lines missing
        "p.png\nsize: 8,8\nformat: RGBA8888\n",                  // filter missing
        "p.png\nformat: RGBA8888\nfilter: Linear\nrepeat: none\n", // one filter
        "p.png\nsize: 8,8\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat none\n",
        page + "r\n rotate: false\n",                            // region ends early
        page + "r\n rotate: false\n xy 0 0\n",                   // no colon
        page + "r\n rotate: false\n xy: 0, 0\n size: 4, 4\n orig: 4\n offset: 0, 0\n index: -1\n",
        page + region.substr(0, region.size() - 11),             // index missing
    };
    FakeTexture texture{8, 8, 8, 8};
    for (const std::string& text : cases) {
        spAtlas* atlas = atlasFromText(text, &texture);
        EXPECT_EQ(atlas, nullptr) << text;
        // Dispose is called on the null result of every failed case as well.
        spAtlas_dispose(atlas);
    }
    // The same page and region joined without any defect parse, so each null above comes from its
    // own single flaw.
    spAtlas* atlas = atlasFromText(page + region, &texture);
    EXPECT_NE(atlas, nullptr);
    spAtlas_dispose(atlas);
    // plainReadFile returns null for the missing path, and the atlas reports null instead of
    // parsing nothing.
    EXPECT_EQ(spAtlas_createFromFile("/no/such/file.atlas", nullptr, &texture, nullptr), nullptr);
}

TEST_F(Spine, AtlasFromNamesHasOneWholePagePerName)
{
    const char* names[] = {"arm", "leg"};
    // Builds an atlas with no file: one page named name + ".png" per name, kept in the given
    // order, each page holding one region that covers it whole.
    spAtlas* atlas = spAtlas_createFromNames(nullptr, names, 2);
    const spAtlasPage* page = atlas->pages;
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->name, "arm.png");
    EXPECT_STREQ(page->next->name, "leg.png");
    EXPECT_EQ(page->next->next, nullptr);
    EXPECT_EQ(page->format, SP_ATLAS_RGBA8888);
    EXPECT_EQ(page->uWrap, SP_ATLAS_CLAMPTOEDGE);
    EXPECT_EQ(page->width, 1);
    EXPECT_EQ(page->imageHeight, 1);
    const spAtlasRegion* leg = spAtlas_findRegion(atlas, "leg");
    ASSERT_NE(leg, nullptr);
    // Each region points at its own page, so "leg", the second name, belongs to the second page.
    EXPECT_EQ(leg->page, page->next);
    // A whole-page region's far corner is at u2 = v2 = 1 on its 1 x 1 page.
    EXPECT_EQ(leg->u2, 1);
    EXPECT_EQ(leg->v2, 1);
    EXPECT_EQ(leg->originalWidth, 1);
    EXPECT_EQ(leg->index, -1);
    spAtlas_dispose(atlas);
}

TEST_F(Spine, AttachmentNamesInFileOrderWithoutBoundingBoxes)
{
    int code = -1;
    // code is set to -1 first so that the check below sees the call actually write 0 on success.
    spAttachmentNames* list = spAttachmentNames_createFromFile(fixture("hero.json").c_str(), &code);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(code, 0);
    std::vector<std::string> names;
    for (int i = 0; i < list->count; ++i)
        names.push_back(list->names[i]->name);
    // Names come in file order, and a repeated name ("body") is kept each time it appears, not
    // merged. Bounding-box attachments are left out.
    EXPECT_EQ(names, (std::vector<std::string>{"body", "glow", "hand", "cape", "body"}));
    spAttachmentNames_dispose(list);

    // Expected codes: 1 for a file that cannot be read, 2 for text that is not JSON (including
    // text cut short), and 3 for JSON that is not an object with skins.
    struct Case { const char* text; int code; };
    const Case cases[] = {
        {"not json", 2},
        {"{\"skins\": {", 2},
        {"{\"bones\": []}", 3},
        {"[1, 2]", 3},
    };
    for (const Case& c : cases) {
        code = -1;
        EXPECT_EQ(spAttachmentNames_createFromText(c.text, static_cast<int>(std::strlen(c.text)), &code), nullptr);
        EXPECT_EQ(code, c.code) << c.text;
    }
    code = -1;
    EXPECT_EQ(spAttachmentNames_createFromFile("/no/such/file.json", &code), nullptr);
    EXPECT_EQ(code, 1);

    // Deep nesting is refused before it is parsed.
    const std::string deep = "{\"skins\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_EQ(spAttachmentNames_createFromText(deep.data(), static_cast<int>(deep.size()), &code), nullptr);
    EXPECT_EQ(code, 2);
}

namespace {

// The fixture skeleton with a names atlas (one 1 x 1 region per name).
// A fixture skeleton read over an atlas of the given names (one 1 x 1
// region each), posed, with an animation state.
class LoadedSkeleton : public Spine
{
public:
    // Builds each object from the one before it. load returns void so that its ASSERT can stop it
    // early, and callers wrap it in ASSERT_NO_FATAL_FAILURE so the test itself stops too. If
    // reading fails, the fields after data stay null.
    void load(const char* file, std::vector<const char*> names)
    {
        atlas = spAtlas_createFromNames(nullptr, names.data(), static_cast<int>(names.size()));
        spSkeletonJson* reader = spSkeletonJson_create(atlas);
        data = spSkeletonJson_readSkeletonDataFile(reader, fixture(file).c_str());
        // The error text is copied because the reader that holds it is disposed on the next line,
        // before the assertion that prints it.
        const std::string error = reader->error;
        spSkeletonJson_dispose(reader);
        ASSERT_NE(data, nullptr) << error;
        skeleton = spSkeleton_create(data);
        mixes = spAnimationStateData_create(data);
        state = spAnimationState_create(mixes);
    }

    // Disposal runs in reverse of creation: the state before the mix data it uses, the skeleton
    // before its data, and the data before the atlas. It still runs after a failed load, with the
    // null fields passed on as they are.
    void TearDown() override
    {
        spAnimationState_dispose(state);
        spAnimationStateData_dispose(mixes);
        spSkeleton_dispose(skeleton);
        spSkeletonData_dispose(data);
        spAtlas_dispose(atlas);
    }

    // The skeleton's bones are indexed like the data's, so the data's index for a name selects the
    // posed bone. Use it only with names the fixture has.
    spBone& bone(const char* name)
    {
        return skeleton->bones[static_cast<size_t>(spSkeletonData_findBoneIndex(data, name))];
    }

    // These stay null until load fills them, and TearDown disposes whatever load reached.
    spAtlas* atlas = nullptr;
    spSkeletonData* data = nullptr;
    spSkeleton* skeleton = nullptr;
    spAnimationStateData* mixes = nullptr;
    spAnimationState* state = nullptr;
};

// The hero fixture, its state's callbacks logged.
class SpineSkeleton : public LoadedSkeleton
{
public:
    void SetUp() override
    {
        Spine::SetUp();
        // Load runs after the hooks are installed. The callback setup below needs state, which
        // exists only once load succeeds.
        ASSERT_NO_FATAL_FAILURE(load("hero.json", {"body", "glow", "hand", "cape"}));
        state->rendererObject = &log;
        // The listener appends one line per callback, for example "0 complete 1" when track 0
        // finishes its first loop. type indexes kinds directly, so start, end, complete and event
        // must be the enum values 0 to 3. An event adds its name and int value, and a completion
        // adds its loop count.
        state->listener = [](spAnimationState* s, int track, spEventType type, const spEvent* e, int loops) {
            auto* out = static_cast<std::vector<std::string>*>(s->rendererObject);
            static const char* kinds[] = {"start", "end", "complete", "event"};
            std::string line = std::to_string(track) + " " + kinds[type];
            if (e)
                line += " " + e->data->name + " " + std::to_string(e->intValue);
            if (type == SP_ANIMATION_COMPLETE)
                line += " " + std::to_string(loops);
            out->push_back(line);
        };
    }

    // The order matters: update advances track times, apply poses the skeleton and fires
    // callbacks, and updateWorldTransform computes world positions and matrices from that pose.
    void step(float dt)
    {
        spAnimationState_update(state, dt);
        spAnimationState_apply(state, skeleton);
        spSkeleton_updateWorldTransform(skeleton);
    }

    std::vector<std::string> log;
};

} // namespace

TEST_F(SpineSkeleton, SetupPoseAndSkins)
{
    // Slot 1 is additive with alpha 128 / 255, slot 3 shows a mesh and slot 4 a bounding box.
    ASSERT_EQ(skeleton->slots.size(), 5u);
    EXPECT_EQ(skeleton->slots[1].data->blendMode, SP_BLEND_MODE_ADDITIVE);
    EXPECT_NEAR(skeleton->slots[1].a, 128 / 255.0f, 1e-6);
    ASSERT_NE(skeleton->slots[3].attachment, nullptr);
    EXPECT_EQ(skeleton->slots[3].attachment->type, SP_ATTACHMENT_MESH);
    EXPECT_EQ(skeleton->slots[4].attachment->type, SP_ATTACHMENT_BOUNDING_BOX);
    auto* body = static_cast<spRegionAttachment*>(skeleton->slots[0].attachment);
    EXPECT_EQ(body->r, 1);

    spSkeleton_updateWorldTransform(skeleton);
    // Four corners, each as an x then a y.
    float v[8];
    spRegionAttachment_computeWorldVertices(body, skeleton->slots[0].bone, v);
    // Bottom left, top left, top right, bottom right of a 20 x 20 square at (0, 10).
    const float want[8] = {-10, 0, -10, 20, 10, 20, 10, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(v[i], want[i], 1e-4) << i;

    // setSkinByName returns 0 for a skin the data lacks ("blue") and 1 once the skin is set. The
    // "red" skin swaps in a body region whose green is 0.
    EXPECT_EQ(spSkeleton_setSkinByName(skeleton, "blue"), 0);
    EXPECT_EQ(spSkeleton_setSkinByName(skeleton, "red"), 1);
    EXPECT_EQ(static_cast<spRegionAttachment*>(skeleton->slots[0].attachment)->g, 0);
    // red has no attachment for slot 1, so the attachment from the default skin stays.
    EXPECT_EQ(skeleton->slots[1].attachment->name, "glow"); // from the default skin
}

TEST_F(SpineSkeleton, AnimationPosesBonesAtItsTimes)
{
    spAnimationState_setAnimation(state, 0, spSkeletonData_findAnimation(data, "walk"), 0);
    // At 0.5 s into walk, arm's local rotation is 45 and body's x is 10. arm's m00 is therefore
    // cos 45° ≈ 0.7071, and its world x is 20.
    step(0.5f);
    EXPECT_NEAR(bone("arm").rotation, 45, 1e-3);
    EXPECT_NEAR(bone("body").x, 10, 1e-4);
    const float c = std::cos(45 * 3.14159265f / 180);
    EXPECT_NEAR(bone("arm").worldX, 20, 1e-3);
    EXPECT_NEAR(bone("arm").m00, c, 1e-5);
    step(0.75f); // past the end: held at the last frame
    EXPECT_NEAR(bone("arm").rotation, 90, 1e-3);
    // After 1.25 s the log holds one start, one event (named "step left -loud", int value 3) and
    // one completion counted as loop 1.
    EXPECT_EQ(log, (std::vector<std::string>{"0 start", "0 event step left -loud 3", "0 complete 1"}));
    step(0.1f); // a finished track that does not loop ends
    EXPECT_EQ(spAnimationState_getCurrent(state, 0), nullptr);
    EXPECT_EQ(log.back(), "0 end");
}

TEST_F(SpineSkeleton, LoopsCountCompletionsAndRepeatEvents)
{
    // The final 1 makes walk loop.
    spAnimationState_setAnimation(state, 0, spSkeletonData_findAnimation(data, "walk"), 1);
    for (int i = 0; i < 8; ++i)
        step(0.3f); // 2.4 seconds
    // 2.4 s of the 1 s walk gives completions counted 1 and 2, and the event fires again in the
    // second loop. The expected log holds no third event, so by 2.4 s the third loop has not yet
    // reached it.
    EXPECT_EQ(log, (std::vector<std::string>{"0 start", "0 event step left -loud 3", "0 complete 1",
                                             "0 event step left -loud 3", "0 complete 2"}));
}

TEST_F(SpineSkeleton, MixesFromThePreviousAnimation)
{
    // A missing first animation gives -1, even when the second is missing too. A missing second
    // animation alone gives -2.
    EXPECT_EQ(spAnimationStateData_setMixByName(mixes, "run", "jump", 1), -1);
    EXPECT_EQ(spAnimationStateData_setMixByName(mixes, "run", "fly", 1), -1);
    EXPECT_EQ(spAnimationStateData_setMixByName(mixes, "walk", "fly", 1), -2);
    EXPECT_EQ(mixes->entries, nullptr) << "refused mixes change nothing";
    EXPECT_EQ(spAnimationStateData_setMixByName(mixes, "walk", "jump", 1), 0);
    // Setting the same pair again replaces its duration, so the later 0.5 wins. Mixes are one-way,
    // so jump to walk stays 0.
    EXPECT_EQ(spAnimationStateData_setMixByName(mixes, "walk", "jump", 0.5f), 0);
    const spAnimation* walk = spSkeletonData_findAnimation(data, "walk");
    const spAnimation* jump = spSkeletonData_findAnimation(data, "jump");
    EXPECT_EQ(spAnimationStateData_getMix(mixes, walk, jump), 0.5f);
    EXPECT_EQ(spAnimationStateData_getMix(mixes, jump, walk), 0);

    spAnimationState_setAnimation(state, 0, walk, 1);
    step(0.5f);
    spAnimationState_setAnimation(state, 0, jump, 0);
    step(0.25f);
    // walk at 0.75 (x 15, y 10) mixed half-way into jump at 0.25 (x 0, y 30).
    EXPECT_NEAR(bone("body").x, 7.5f, 1e-3);
    EXPECT_NEAR(bone("body").y, 20, 1e-3);
    step(0.25f);
    EXPECT_NEAR(bone("body").y, 50, 1e-3) << "the mix is over";
    // Once the mix has run its length, the entry lets go of the animation it mixed from.
    EXPECT_EQ(spAnimationState_getCurrent(state, 0)->previous, nullptr);
}

TEST_F(SpineSkeleton, SlotTimelinesAndDrawOrder)
{
    spAnimationState_setAnimation(state, 0, spSkeletonData_findAnimation(data, "jump"), 0);
    step(0.125f);
    // At 0.125 s, jump has brought slot 1's alpha to 0.75, while slot 3's attachment and the draw
    // order are still as in the setup pose.
    EXPECT_NEAR(skeleton->slots[1].a, 0.75f, 1e-4);
    EXPECT_NE(skeleton->slots[3].attachment, nullptr);
    EXPECT_EQ(skeleton->drawOrder[0]->data->name, "body");
    step(0.375f);
    EXPECT_EQ(skeleton->slots[3].attachment, nullptr);
    EXPECT_NEAR(bone("body").scaleX, 2, 1e-4);
    std::vector<std::string> order;
    for (const spSlot* s : skeleton->drawOrder)
        order.push_back(s->data->name.substr(0, 4));
    EXPECT_EQ(order, (std::vector<std::string>{"glow", "#han", "body", "cape", "box"}));
    // An event's string value may hold quotes and spaces, and its int value here is 0.
    EXPECT_EQ(log[1], "0 event say \"hi there\" 0");
    // The setup pose restores the draw order and slot 3's attachment that jump changed.
    spSkeleton_setToSetupPose(skeleton);
    EXPECT_EQ(skeleton->drawOrder[0]->data->name, "body");
    EXPECT_NE(skeleton->slots[3].attachment, nullptr);
}

TEST_F(SpineSkeleton, QueuedAnimationsStartAfterTheirDelay)
{
    const spAnimation* walk = spSkeletonData_findAnimation(data, "walk");
    const spAnimation* jump = spSkeletonData_findAnimation(data, "jump");
    spAnimationState_setAnimation(state, 0, walk, 0);
    // A delay of 0 on a busy track queues jump to start when walk's 1 s ends.
    spAnimationState_addAnimation(state, 0, jump, 0, 0); // after walk's 1 s
    spAnimationState_addAnimation(state, 1, jump, 0, 0.5f);
    EXPECT_EQ(spAnimationState_getCurrent(state, 1)->animation, jump) << "an empty track starts at once";
    step(0.5f);
    EXPECT_EQ(spAnimationState_getCurrent(state, 0)->animation, walk);
    // jump is current only after 1.2 s in total, checked once walk has ended.
    step(0.6f);
    step(0.1f);
    EXPECT_EQ(spAnimationState_getCurrent(state, 0)->animation, jump);
    // Track numbers outside 0 to SP_MAX_TRACKS - 1 are refused with null.
    EXPECT_EQ(spAnimationState_setAnimation(state, -1, walk, 0), nullptr);
    EXPECT_EQ(spAnimationState_addAnimation(state, SP_MAX_TRACKS, walk, 0, 0), nullptr);
}

TEST_F(SpineSkeleton, CallbacksMayDisposeTheState)
{
    // A listener that drops the state it is called from: the state goes once
    // the callback returns, and later queued callbacks are not made.
    state->listener = [](spAnimationState* s, int, spEventType type, const spEvent*, int) {
        auto* self = static_cast<SpineSkeleton*>(s->rendererObject);
        self->log.push_back(std::to_string(type));
        if (type == SP_ANIMATION_EVENT) {
            spAnimationState_dispose(self->state);
            self->state = nullptr;
        }
    };
    // rendererObject now points at the fixture itself instead of its log, so the listener can null
    // the fixture's state pointer and TearDown gets null.
    state->rendererObject = this;
    spAnimationState_setAnimation(state, 0, spSkeletonData_findAnimation(data, "walk"), 0);
    // 1.5 s is past walk's 1 s end, so the coming apply has both an event and a completion to
    // deliver.
    spAnimationState_update(state, 1.5f);
    spAnimationState_apply(state, skeleton); // event, then complete
    EXPECT_EQ(state, nullptr);
    // Type 0 (start) and type 3 (event) are logged. No completion follows the event, because the
    // state was disposed inside it.
    EXPECT_EQ(log, (std::vector<std::string>{"0", "3"}));
}

TEST_F(Spine, MalformedSkeletonsGiveTheirError)
{
    struct Case { const char* text; const char* error; };
    // Each text fails on one rule, and the reader reports that rule's message. For skinned meshes,
    // [1, 7, 0, 0, 1] weights one vertex to bone 7 when only bone "a" exists, and [3, 0, 0, 0]
    // promises three weighted positions but leaves too few numbers for them.
    const Case cases[] = {
        {"{", "Invalid skeleton JSON."},
        {"[]", "Expected an object: skeleton file"},
        {R"({"bones": {}})", "Expected an array: bones"},
        {R"({"bones": [{"name": "a", "parent": "b"}]})", "Parent bone not found: b"},
        {R"({"bones": [{"name": "a", "x": "1"}]})", "Invalid number: x"},
        {R"({"slots": [{"name": "s", "bone": "none"}]})", "Slot bone not found: none"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a", "color": "fff"}]})", "Invalid color: color"},
        {R"({"skins": {"default": {"s": {}}}})", "Skin slot not found: s"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a"}],
            "skins": {"default": {"s": {"x": {}}}}})", "Region not found: x"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a"}],
            "skins": {"default": {"s": {"r": {"type": "video"}}}}})", "Unknown attachment type: video"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a"}],
            "skins": {"default": {"s": {"r": {"type": "mesh", "vertices": [0, 0], "uvs": [0], "triangles": []}}}}})",
         "Mesh vertices and uvs do not match: r"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a"}],
            "skins": {"default": {"s": {"r": {"type": "skinnedmesh", "uvs": [0, 0], "triangles": [],
                                              "vertices": [1, 7, 0, 0, 1]}}}}})", "Invalid skinned mesh bone: r"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a"}],
            "skins": {"default": {"s": {"r": {"type": "skinnedmesh", "uvs": [0, 0], "triangles": [],
                                              "vertices": [3, 0, 0, 0]}}}}})", "Invalid skinned mesh vertex: r"},
        {R"({"animations": {"a": {"bones": {"b": {}}}}})", "Bone not found: b"},
        {R"({"animations": {"a": {"events": [{"name": "e"}]}}})", "Event not found: e"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a"}, {"name": "t", "bone": "a"}],
            "animations": {"a": {"drawOrder": [{"offsets": [{"slot": "t", "offset": 0},
                                                            {"slot": "s", "offset": 0}]}]}}})",
         "Draw order offsets out of order: s"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a"}],
            "animations": {"a": {"drawOrder": [{"offsets": [{"slot": "s", "offset": 5}]}]}}})",
         "Invalid draw order offset: s"},
        {R"({"bones": [{"name": "a"}], "animations": {"a": {"bones": {"a": {"rotate": [{"curve": [1]}]}}}}})",
         "Invalid curve"},
    };
    const char* names[] = {"r"};
    // The only region is "r", so attachment "r" resolves and "x" does not.
    spAtlas* atlas = spAtlas_createFromNames(nullptr, names, 1);
    spSkeletonJson* reader = spSkeletonJson_create(atlas);
    // One reader serves every case, and its error is whatever the latest read reported.
    for (const Case& c : cases) {
        spSkeletonData* data = spSkeletonJson_readSkeletonData(reader, c.text, static_cast<int>(std::strlen(c.text)));
        EXPECT_EQ(data, nullptr) << c.text;
        EXPECT_EQ(reader->error, c.error) << c.text;
        spSkeletonData_dispose(data);
    }
    EXPECT_EQ(spSkeletonJson_readSkeletonDataFile(reader, "/no/such/file.json"), nullptr);
    EXPECT_EQ(reader->error, "Unable to read skeleton file: /no/such/file.json");
    spSkeletonJson_dispose(reader);
    spAtlas_dispose(atlas);
}

TEST_F(Spine, MeshIndicesOutsideTheVerticesAreMarked)
{
    const char* names[] = {"m"};
    spAtlas* atlas = spAtlas_createFromNames(nullptr, names, 1);
    spSkeletonJson* reader = spSkeletonJson_create(atlas);
    struct Case { const char* triangles; bool valid; };
    // Three vertices come from six floats, so valid indices are 0 to 2 and the count must be a
    // multiple of 3. 3, -1 and a lone pair are all marked invalid, yet the skeleton data is still
    // read.
    const Case cases[] = {{"[0, 1, 2]", true}, {"[0, 1, 3]", false}, {"[0, 1, -1]", false}, {"[0, 1]", false}};
    for (const Case& c : cases) {
        const std::string text = std::string(R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a"}],
            "skins": {"default": {"s": {"m": {"type": "mesh", "vertices": [0, 0, 1, 0, 1, 1],
                                              "uvs": [0, 0, 1, 0, 1, 1], "triangles": )") + c.triangles + "}}}}}";
        spSkeletonData* data = spSkeletonJson_readSkeletonData(reader, text.data(), static_cast<int>(text.size()));
        ASSERT_NE(data, nullptr) << reader->error;
        // The default skin holds one entry, the mesh "m".
        EXPECT_EQ(static_cast<spMeshAttachment*>(data->defaultSkin->entries[0].attachment)->trianglesValid, c.valid)
            << c.triangles;
        spSkeletonData_dispose(data);
    }
    spSkeletonJson_dispose(reader);
    spAtlas_dispose(atlas);
}

namespace {

// The rig fixture: a two-bone arm reaching for "target", a one-bone
// "pointer" looking at "aim", a skinned "flag" and a "mirror" bone.
class SpineRig : public LoadedSkeleton
{
public:
    void SetUp() override
    {
        Spine::SetUp();
        // The atlas names every attachment the rig fixture uses.
        ASSERT_NO_FATAL_FAILURE(load("rig.json", {"forearm", "pointer", "flag", "mirror"}));
    }

    // Plays the animation from the setup pose to time t.
    void poseAt(const char* animation, float t)
    {
        // Starting from the setup pose keeps one poseAt call's result out of the next.
        spSkeleton_setToSetupPose(skeleton);
        spAnimationState_setAnimation(state, 0, spSkeletonData_findAnimation(data, animation), 0);
        spAnimationState_update(state, t);
        spAnimationState_apply(state, skeleton);
        spSkeleton_updateWorldTransform(skeleton);
    }

    // Where the bone's tip (its length along its x axis) lies in the world.
    static void tip(const spBone& b, float* x, float* y)
    {
        *x = b.data->length * b.m00 + b.worldX;
        *y = b.data->length * b.m10 + b.worldY;
    }
};

// a and b name the same direction.
::testing::AssertionResult sameAngle(float a, float b)
{
    // remainder folds the difference into [-180, 180], so 270 and -90 compare equal. The tolerance
    // is 1e-3 degrees.
    if (std::fabs(std::remainder(a - b, 360.0f)) < 1e-3f)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " is not " << b;
}

} // namespace

TEST_F(SpineRig, TwoBoneIkReachesTheTargetOnTheBendSide)
{
    struct Case
    {
        float tx, ty;
        int bend;
        float upper, lower;   // local rotations
        float elbowX, elbowY; // the lower bone's origin
        float tipX, tipY;
    };
    // h = √75 ≈ 8.66 is the height of an equilateral triangle with sides of 10, the elbow's offset
    // when the target is exactly one bone length away.
    const float h = std::sqrt(75.0f);
    // Both arm bones are 10 long. For (10, -10) with bend 1, upper turns to -90 and puts the elbow
    // at (0, -10); lower's local 90 then points it along x to the tip (10, -10). Bend -1 reaches
    // the same tip with the elbow at (10, 0).
    const Case cases[] = {
        {10, -10, 1, -90, 90, 0, -10, 10, -10},
        {10, -10, -1, 0, -90, 10, 0, 10, -10},
        {10, 0, 1, -60, 120, 5, -h, 10, 0},
        {10, 0, -1, 60, -120, 5, h, 10, 0},
        {30, 0, 1, 0, 0, 10, 0, 20, 0},   // out of reach: straight toward it
        {0, 20, 1, 90, 0, 0, 10, 0, 20},  // at full reach
    };
    spIkConstraint& arm = skeleton->ikConstraints[0];
    for (const Case& c : cases) {
        bone("target").x = c.tx;
        bone("target").y = c.ty;
        arm.bendDirection = c.bend;
        spSkeleton_updateWorldTransform(skeleton);
        const std::string where = std::to_string(c.tx) + "," + std::to_string(c.ty) + " bend " +
                                  std::to_string(c.bend);
        EXPECT_TRUE(sameAngle(bone("upper").rotationIK, c.upper)) << where;
        EXPECT_TRUE(sameAngle(bone("lower").rotationIK, c.lower)) << where;
        // IK writes rotationIK and leaves the animated rotation alone, so the posed rotation is
        // still there when the mix changes.
        EXPECT_EQ(bone("upper").rotation, 0) << "the posed rotation stays";
        EXPECT_NEAR(bone("lower").worldX, c.elbowX, 1e-4) << where;
        EXPECT_NEAR(bone("lower").worldY, c.elbowY, 1e-4) << where;
        float x, y;
        tip(bone("lower"), &x, &y);
        EXPECT_NEAR(x, c.tipX, 1e-4) << where;
        EXPECT_NEAR(y, c.tipY, 1e-4) << where;
    }

    // The one-bone constraint points "pointer" straight up at "aim".
    EXPECT_TRUE(sameAngle(bone("pointer").rotationIK, 90));
    // Pointing at 90°, the x axis column is (cos 90°, sin 90°) = (0, 1).
    EXPECT_NEAR(bone("pointer").m00, 0, 1e-6);
    EXPECT_NEAR(bone("pointer").m10, 1, 1e-6);

    // Half a mix turns each bone half way from its pose.
    bone("target").x = 10;
    bone("target").y = -10;
    arm.bendDirection = 1;
    arm.mix = 0.5f;
    spSkeleton_updateWorldTransform(skeleton);
    // With mix 0.5 on the (10, -10) target, each bone turns half way from 0: upper to -45 and
    // lower to 45.
    EXPECT_TRUE(sameAngle(bone("upper").rotationIK, -45));
    EXPECT_TRUE(sameAngle(bone("lower").rotationIK, 45));
    arm.mix = 0;
    spSkeleton_updateWorldTransform(skeleton);
    EXPECT_EQ(bone("upper").rotationIK, 0);
    // With mix 0 no IK applies: both bones lie along x and the elbow sits one length out, at x =
    // 10.
    EXPECT_EQ(bone("lower").worldX, 10);
}

TEST_F(SpineRig, IkTimelinesMixAndBend)
{
    poseAt("relax", 0.5f); // mix 0.5, still bending positive
    EXPECT_TRUE(sameAngle(bone("upper").rotationIK, -45));
    EXPECT_TRUE(sameAngle(bone("lower").rotationIK, 45));
    poseAt("relax", 1); // mix 1, bending the other way
    EXPECT_TRUE(sameAngle(bone("upper").rotationIK, 0));
    EXPECT_TRUE(sameAngle(bone("lower").rotationIK, -90));
    spSkeleton_setToSetupPose(skeleton);
    // The setup pose restores the constraints' mix and bend directions from the file: 1 for the
    // arm and -1 for the pointer.
    EXPECT_EQ(skeleton->ikConstraints[0].mix, 1);
    EXPECT_EQ(skeleton->ikConstraints[0].bendDirection, 1);
    EXPECT_EQ(skeleton->ikConstraints[1].bendDirection, -1);
}

TEST_F(SpineRig, FlipsMirrorTheBonesBelowThem)
{
    // The skeleton's flips mirror the whole pose, the IK bend included.
    struct Case { bool flipX, flipY; float elbowX, elbowY, tipX, tipY; };
    // Flipping X negates the tip's x, and flipping Y negates the elbow's and tip's y. The elbow's
    // x of 0 is unchanged either way.
    const Case cases[] = {
        {false, false, 0, -10, 10, -10},
        {true, false, 0, -10, -10, -10},
        {false, true, 0, 10, 10, 10},
        {true, true, 0, 10, -10, 10},
    };
    for (const Case& c : cases) {
        skeleton->flipX = c.flipX;
        skeleton->flipY = c.flipY;
        spSkeleton_updateWorldTransform(skeleton);
        float x, y;
        tip(bone("lower"), &x, &y);
        EXPECT_NEAR(bone("lower").worldX, c.elbowX, 1e-4) << c.flipX << c.flipY;
        EXPECT_NEAR(bone("lower").worldY, c.elbowY, 1e-4) << c.flipX << c.flipY;
        EXPECT_NEAR(x, c.tipX, 1e-4) << c.flipX << c.flipY;
        EXPECT_NEAR(y, c.tipY, 1e-4) << c.flipX << c.flipY;
    }
    // Cleared so that the bone-flip checks below run with no skeleton flip.
    skeleton->flipX = skeleton->flipY = false;

    // A bone's own flip (from the file, then from a flip timeline) mirrors
    // its attachments about its origin.
    const spBone& mirror = bone("mirror");
    auto* region = static_cast<spRegionAttachment*>(skeleton->slots[3].attachment);
    float v[8];
    struct Frame { float t; float m00, m11, left; };
    // At 0.25 s only the file's flipY holds, so m00 = 1 and m11 = -1. From 0.5 s the timeline adds
    // flipX, and the held last frame at 2 s keeps it.
    const Frame frames[] = {{0.25f, 1, -1, -12}, {0.5f, -1, -1, -24}, {2, -1, -1, -24}};
    for (const Frame& f : frames) {
        poseAt("turn", f.t);
        EXPECT_EQ(mirror.m00, f.m00) << f.t;
        EXPECT_EQ(mirror.m11, f.m11) << f.t;
        spRegionAttachment_computeWorldVertices(region, &mirror, v);
        EXPECT_NEAR(std::min({v[0], v[2], v[4], v[6]}), f.left, 1e-4) << f.t;
    }
    spSkeleton_setToSetupPose(skeleton);
    // The setup pose drops the timeline's flipX and keeps the flipY set in the file.
    EXPECT_FALSE(mirror.flipX);
    EXPECT_TRUE(mirror.flipY);
}

TEST_F(SpineRig, FfdTimelinesDeformSkinnedMeshes)
{
    auto* flag = static_cast<spSkinnedMeshAttachment*>(skeleton->slots[2].attachment);
    ASSERT_EQ(flag->type, SP_ATTACHMENT_SKINNED_MESH);
    float v[8];
    // Vertex 0 hangs half on "flagpole" and half on "root"; each of its two
    // weighted positions has its own offsets.
    struct Frame { float t; float v0x, v0y, rightX; };
    // v[2] and v[4], the x of vertices 1 and 2, move together, while v[5] and v[6] never change.
    const Frame frames[] = {{0, 12, 12, 20}, {0.5f, 12, 12, 24}, {1, 12, 12, 28}, {1.5f, 12.5f, 12.5f, 24},
                            {3, 13, 13, 20}};
    for (const Frame& f : frames) {
        poseAt("wave", f.t);
        spSkinnedMeshAttachment_computeWorldVertices(flag, &skeleton->slots[2], v);
        EXPECT_NEAR(v[0], f.v0x, 1e-4) << f.t;
        EXPECT_NEAR(v[1], f.v0y, 1e-4) << f.t;
        EXPECT_NEAR(v[2], f.rightX, 1e-4) << f.t;
        EXPECT_NEAR(v[4], f.rightX, 1e-4) << f.t;
        EXPECT_NEAR(v[5], 20, 1e-4) << f.t;
        EXPECT_NEAR(v[6], 12, 1e-4) << f.t;
    }
    // The setup pose drops the deformation.
    spSkeleton_setToSetupPose(skeleton);
    spSkinnedMeshAttachment_computeWorldVertices(flag, &skeleton->slots[2], v);
    EXPECT_NEAR(v[2], 20, 1e-4);
}

TEST_F(Spine, FfdTimelinesDeformMeshesShownFromTheirSkin)
{
    const std::string text = R"({
      "bones": [{"name": "root"}],
      "slots": [{"name": "s", "bone": "root", "attachment": "m"}],
      "skins": {
        "default": {"s": {"m": {"type": "mesh", "vertices": [0, 0, 10, 0, 10, 10], "uvs": [0, 0, 1, 0, 1, 1],
                                "triangles": [0, 1, 2]}}},
        "other": {"s": {"m": {"type": "mesh", "vertices": [0, 0, 1, 0, 1, 1], "uvs": [0, 0, 1, 0, 1, 1],
                              "triangles": [0, 1, 2]}}}
      },
      "animations": {"bend": {"ffd": {"default": {"s": {"m": [
        {"time": 0}, {"time": 1, "offset": 2, "vertices": [4, 2]}, {"time": 2, "curve": "stepped"}
      ]}}}}}
    })";
    const char* names[] = {"m"};
    spAtlas* atlas = spAtlas_createFromNames(nullptr, names, 1);
    spSkeletonJson* reader = spSkeletonJson_create(atlas);
    // The scale multiplies vertices and offsets alike, so the mesh's vertex 1 is read as (20, 0)
    // and vertex 2 as (20, 20).
    reader->scale = 2;
    spSkeletonData* data = spSkeletonJson_readSkeletonData(reader, text.data(), static_cast<int>(text.size()));
    ASSERT_NE(data, nullptr) << reader->error;
    spSkeleton* skeleton = spSkeleton_create(data);
    spSlot* slot = &skeleton->slots[0];
    auto* mesh = static_cast<spMeshAttachment*>(slot->attachment);
    const spAnimation* bend = spSkeletonData_findAnimation(data, "bend");
    float v[6];
    // Offsets are scaled with the vertices and added to them.
    struct Frame { float t; float x1, y1; };
    // offset 2 starts the vertices list at float 2, vertex 1's x, so [4, 2] scaled becomes (+8,
    // +4) on vertex 1. At t = 1, that is (28, 4); at 0.5 and at 1.5 (on the way back to the key
    // without vertices) it is half, (24, 2); past the last key it is (20, 0).
    const Frame frames[] = {{0, 20, 0}, {0.5f, 24, 2}, {1, 28, 4}, {1.5f, 24, 2}, {2.5f, 20, 0}};
    for (const Frame& f : frames) {
        // The last time and the time are both f.t, so each frame poses the skeleton at exactly
        // f.t.
        spAnimation_apply(bend, skeleton, f.t, f.t, 0, nullptr);
        spMeshAttachment_computeWorldVertices(mesh, slot, v);
        EXPECT_NEAR(v[2], f.x1, 1e-4) << f.t;
        EXPECT_NEAR(v[3], f.y1, 1e-4) << f.t;
        EXPECT_NEAR(v[4], 20, 1e-4) << f.t;
    }
    // Another skin's attachment of the same name is not deformed.
    spAnimation_apply(bend, skeleton, 1, 1, 0, nullptr);
    ASSERT_EQ(spSkeleton_setSkinByName(skeleton, "other"), 1);
    spAnimation_apply(bend, skeleton, 1, 1, 0, nullptr);
    auto* other = static_cast<spMeshAttachment*>(slot->attachment);
    ASSERT_NE(other, mesh);
    spMeshAttachment_computeWorldVertices(other, slot, v);
    // The other skin's vertex 1 is (1, 0) scaled to (2, 0), with no offset added.
    EXPECT_NEAR(v[2], 2, 1e-4);

    // Disposal runs in reverse of creation.
    spSkeleton_dispose(skeleton);
    spSkeletonData_dispose(data);
    spSkeletonJson_dispose(reader);
    spAtlas_dispose(atlas);
}

TEST_F(Spine, LaterFormatVersionsAreRefused)
{
    struct Case { const char* version; bool read; };
    // Versions up to 2.1.x are read, including an empty version and one with no minor part. 2.2.0
    // and anything later is refused.
    const Case cases[] = {{"2.1.27", true}, {"2.0.3", true}, {"1.9", true}, {"", true}, {"2", true},
                          {"2.2.0", false}, {"3.0.0", false}, {"3.8.99", false}, {"10", false}};
    // No atlas is given; these texts have no attachments to look up.
    spSkeletonJson* reader = spSkeletonJson_create(nullptr);
    for (const Case& c : cases) {
        // A later file holds what this reader takes for errors, such as
        // skins as an array: the version is what it reports.
        const std::string text = std::string(R"({"skeleton": {"spine": ")") + c.version + R"("}, "skins": )" +
                                 (c.read ? "{}}" : "[]}");
        // For refused versions, skins is an array, which this reader would otherwise report as an
        // error. The check shows the version message is reported instead.
        spSkeletonData* data = spSkeletonJson_readSkeletonData(reader, text.data(), static_cast<int>(text.size()));
        EXPECT_EQ(data != nullptr, c.read) << c.version;
        if (!c.read) {
            EXPECT_EQ(reader->error, std::string("format version ") + c.version +
                                         "; this player reads format version 2.1");
        }
        spSkeletonData_dispose(data);
    }
    spSkeletonJson_dispose(reader);
}
