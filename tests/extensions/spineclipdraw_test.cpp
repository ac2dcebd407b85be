#include "spineclip_testutil.h"

#include <cmath>
#include <cstdio>

#include "sprite_testutil.h"

namespace {

// Drawn on the 64 x 64 surface with the clip at (32, 32): skeleton (x, y)
// lands on (32 + x, 32 - y). The top half holds four 16-pixel columns: red
// by the slot's tint, then a grey base under an additive, a multiply and a
// screen quad; the bottom half a half-transparent blue mesh.
const char* kScene = R"({
  "bones": [ { "name": "root" } ],
  "slots": [
    { "name": "tint", "bone": "root", "attachment": "white", "color": "ff0000ff" },
    { "name": "base", "bone": "root", "attachment": "base", "color": "808080ff" },
    { "name": "add", "bone": "root", "attachment": "add", "color": "404040ff", "blend": "additive" },
    { "name": "mul", "bone": "root", "attachment": "mul", "color": "00ff00ff", "blend": "multiply" },
    { "name": "scr", "bone": "root", "attachment": "scr", "color": "808080ff", "blend": "screen" },
    { "name": "mesh", "bone": "root", "attachment": "blue" },
    { "name": "#s", "bone": "root", "attachment": "frame" }
  ],
  "skins": { "default": {
    "tint": { "white": { "x": -24, "y": 16, "width": 16, "height": 32 }, "spare": { "width": 1, "height": 1 } },
    "base": { "base": { "x": 8, "y": 16, "width": 48, "height": 32 } },
    "add": { "add": { "x": -8, "y": 16, "width": 16, "height": 32 } },
    "mul": { "mul": { "x": 8, "y": 16, "width": 16, "height": 32 } },
    "scr": { "scr": { "x": 24, "y": 16, "width": 16, "height": 32 } },
    "mesh": { "blue": { "type": "mesh", "color": "ffffff80", "uvs": [0, 0, 1, 0, 1, 1, 0, 1],
                        "vertices": [-32, 0, 32, 0, 32, -32, -32, -32], "triangles": [0, 1, 2, 2, 3, 0] } },
    "#s": { "frame": { "x": 100, "y": 100, "width": 20, "height": 10 } }
  } }
})";

} // namespace

class SpineClipDrawTest : public SpineClipTest
{
protected:
    void SetUp() override
    {
        surface = spriteTestSurface();
        ASSERT_NE(surface, nullptr);
        SpineClipTest::SetUp();
        text("scene.json", kScene);
        for (const char* name : {"white.png", "base.png", "add.png", "mul.png", "scr.png"})
            image(name, 4, 4);
        image("blue.png", 4, 4, 0, 0, 255);
        image("spare.png", 4, 4);
        image("frame.png", 4, 4);
        // Texture-name mode, preloaded: every texture supplied up front.
        ASSERT_EQ(run(R"(
            clip = SpineClip.new("scene.json")
            clip:createSpine(true)
            for _, name in ipairs({"white", "spare", "base", "add", "mul", "scr", "blue", "frame"}) do
                clip:addTextureByName(name .. ".png", Texture.new(name .. ".png"))
            end
            clip:setPosition(32, 32)
        )"), "");
    }

    ::testing::AssertionResult pixelIs(int x, int y, int r, int g, int b)
    {
        return spriteTestPixelIs(image_, x, y, r, g, b);
    }

    void render() { spriteTestRender(surface, clip("clip"), &image_); }

    GLSurface* surface = nullptr;
    GLImage image_;
};

TEST_F(SpineClipDrawTest, RegionsAndMeshesWithTheirColoursAndBlendModes)
{
    render();
    EXPECT_TRUE(pixelIs(8, 16, 255, 0, 0));     // tinted
    EXPECT_TRUE(pixelIs(24, 16, 192, 192, 192)); // 128 + 64
    EXPECT_TRUE(pixelIs(40, 16, 0, 128, 0));     // green times the grey
    EXPECT_TRUE(pixelIs(56, 16, 192, 192, 192)); // 128 + 128 * (1 - 0.5)
    EXPECT_TRUE(pixelIs(32, 48, 0, 0, 128));     // blue at half alpha
    EXPECT_EQ(clip("clip")->slotMesh("add")->blendSource(), GL_ONE);
    EXPECT_EQ(clip("clip")->slotMesh("base")->blendSource(), -1);

    float minx, miny, maxx, maxy;
    clip("clip")->ownBounds(&minx, &miny, &maxx, &maxy);
    EXPECT_FLOAT_EQ(minx, -32);
    EXPECT_FLOAT_EQ(miny, -32);
    EXPECT_FLOAT_EQ(maxx, 32);
    EXPECT_FLOAT_EQ(maxy, 32);

    // Bounds reaching a million units count as empty.
    ASSERT_EQ(run("clip:setSkin('default')"), "");
    SpineClip* c = clip("clip");
    c->skeleton()->x = 2000000;
    spSkeleton_updateWorldTransform(c->skeleton());
    render();
    c->ownBounds(&minx, nullptr, &maxx, nullptr);
    EXPECT_GT(minx, maxx);
}

TEST_F(SpineClipDrawTest, SlotSpritesAreStretchedOrCentredOnTheRegion)
{
    ASSERT_EQ(run(R"(
        s = Sprite.new()
        local child = Sprite.new()
        s:addChild(child)
        clip:addSpriteBySlotName("#s", s, 3, 4)
        print(child:getX(), child:getY())
    )"), "");
    SpineClip* c = clip("clip");
    Sprite* s = c->slotMesh("#s")->getChildAt(0);
    EXPECT_EQ(s->getChildAt(0)->transform().x(), 3);

    // An empty sprite, no size given: scale 1, on the top-left corner.
    render();
    EXPECT_FLOAT_EQ(s->transform().scaleX(), 1);
    EXPECT_FLOAT_EQ(s->transform().x(), 90);
    EXPECT_FLOAT_EQ(s->transform().y(), -105);
    EXPECT_FLOAT_EQ(s->transform().rotation(), 0);

    // A given size stretches onto the 20 x 10 region.
    ASSERT_EQ(run("clip:addSpriteBySlotName('#s', s, 0, 0, 10, 20)"), "");
    render();
    EXPECT_FLOAT_EQ(s->transform().scaleX(), 2);
    EXPECT_FLOAT_EQ(s->transform().scaleY(), 0.5f);

    // Turned half round, the top edge runs right to left.
    auto* frame = static_cast<spRegionAttachment*>(c->skeleton()->slots[6].attachment);
    frame->rotation = 180;
    render();
    EXPECT_FLOAT_EQ(s->transform().rotation(), 180);
    frame->rotation = 90;
    render();
    EXPECT_NEAR(s->transform().rotation(), -90, 1e-3);
    frame->rotation = 0;

    // Centred: the sprite's bounds sit on the middle of the region.
    ASSERT_EQ(run(R"(
        s2 = Sprite.new()
        s2:addChild(Shape.new and Sprite.new() or Sprite.new())
        s2:setScale(2, 3)
        clip:addSpriteBySlotName("#s", s2, 0, 0, 0, 0, true)
    )"), "");
    Sprite* s2 = c->slotMesh("#s")->getChildAt(0);
    EXPECT_EQ(c->slotMesh("#s")->childCount(), 1) << "the second sprite replaced the first";
    render();
    EXPECT_FLOAT_EQ(s2->transform().scaleX(), 2);
    EXPECT_FLOAT_EQ(s2->transform().scaleY(), 3);
    EXPECT_FLOAT_EQ(s2->transform().x(), 100);
    EXPECT_FLOAT_EQ(s2->transform().y(), -100);

    // Invisible attachment: preloaded clips keep the sprite at alpha 0.
    c->skeleton()->slots[6].a = 0;
    render();
    ASSERT_EQ(c->slotMesh("#s")->childCount(), 1);
    EXPECT_EQ(s2->getAlpha(), 0);
}

TEST(SpineClipEdgeAngle, DegreesClockwiseOnScreen)
{
    struct Case { float x2, y2, want; };
    const Case cases[] = {{10, 0, 0}, {0, 10, 90}, {0, -10, -90}, {-10, 0, 180}, {10, 10, 45}, {0, 0, 0}};
    for (const Case& c : cases)
        EXPECT_NEAR(SpineClip::edgeAngle(0, 0, c.x2, c.y2, 10, 0), c.want, 1e-3) << c.x2 << "," << c.y2;
    // Nearly flat triangles stay finite.
    EXPECT_FALSE(std::isnan(SpineClip::edgeAngle(1e6f, 1e6f, 1e6f + 1e-2f, 1e6f, 1e6f + 10, 1e6f)));
}

class SpineClipReleaseTest : public SpineClipDrawTest
{
};

TEST_F(SpineClipReleaseTest, UnusedTexturesAreReleasedAndAnnouncedAtTheNextFrame)
{
    // Not preloaded: a texture no attachment drew is released by the draw,
    // and its "remove" event reaches listeners at the next enter-frame.
    ASSERT_EQ(run(R"(
        clip = SpineClip.new("scene.json")
        clip:createSpine()
        for _, name in ipairs({"white", "spare", "base", "add", "mul", "scr", "blue", "frame"}) do
            clip:addTextureByName(name .. ".png", Texture.new(name .. ".png"))
        end
        log = {}
        clip:addEventListener(Event.SPINE_TEXTURE, function(e)
            log[#log + 1] = table.concat(e.params, " ")
        end)
    )"), "");
    render();
    EXPECT_EQ(clip("clip")->textures().at("spare").texture, nullptr);
    EXPECT_NE(clip("clip")->textures().at("white").texture, nullptr);
    EXPECT_EQ(output("print(#log)"), "0\n") << "nothing is dispatched from the render pass";
    ASSERT_EQ(frameAt(1001), "");
    EXPECT_EQ(output("print(table.concat(log, ', '))"), "remove spare.png\n");

    // A clip dropped before its events are delivered takes them along.
    ASSERT_EQ(run("clip:addTextureByName('spare.png', Texture.new('spare.png')) log = {}"), "");
    render();
    ASSERT_EQ(run("clip = nil"), "");
    collect();
    collect();
    ASSERT_EQ(frameAt(1003), "");
    EXPECT_EQ(output("print(#log)"), "0\n");

    // A listener's error is the frame's error.
    ASSERT_EQ(run(R"(
        clip = SpineClip.new("scene.json")
        clip:createSpine()
        clip:addTextureByName("spare.png", Texture.new("spare.png"))
        clip:addEventListener(Event.SPINE_TEXTURE, function() error("listener failed") end)
    )"), "");
    render();
    EXPECT_NE(frameAt(1004).find("listener failed"), std::string::npos);
}

// The rig fixture drawn in texture-name mode, every texture white (the
// slots' colours tell the parts apart): an arm bent by two-bone IK (red), a
// pointer turned by one-bone IK (green), a skinned flag (yellow) deformed by
// "wave" and a square (blue) whose bone "turn" flips.
class SpineClipRigTest : public SpineClipDrawTest
{
protected:
    void SetUp() override
    {
        SpineClipDrawTest::SetUp();
        std::filesystem::copy_file(std::string(VELMORA_FIXTURES) + "/spine/rig.json", drives.resource("rig.json"),
                                   std::filesystem::copy_options::overwrite_existing);
        for (const char* name : {"forearm", "pointer", "flag", "mirror"})
            image(std::string(name) + ".png", 4, 4);
        ASSERT_EQ(run(R"(
            rig = SpineClip.new("rig.json")
            rig:createSpine(true)
            for _, name in ipairs({"forearm", "pointer", "flag", "mirror"}) do
                rig:addTextureByName(name .. ".png", Texture.new(name .. ".png"))
            end
            rig:setPosition(32, 32)
        )"), "");
    }

    void renderRig() { spriteTestRender(surface, clip("rig"), &image_); }
};

TEST_F(SpineClipRigTest, IkAndTheSkeletonsFlipsPoseWhatIsDrawn)
{
    // The forearm's bone starts at the elbow (0, -10) and points at the
    // target (10, -10); straight, it would lie from (10, 0) to (20, 0).
    renderRig();
    EXPECT_TRUE(pixelIs(37, 42, 255, 0, 0));
    EXPECT_TRUE(pixelIs(47, 32, 0, 0, 0));
    // The pointer, at (-20, 10), points up at (-20, 20).
    EXPECT_TRUE(pixelIs(12, 18, 0, 255, 0));
    EXPECT_TRUE(pixelIs(16, 22, 0, 0, 0));

    // Flipped, the whole rig is mirrored about the clip's origin.
    spSkeleton* skeleton = clip("rig")->skeleton();
    skeleton->flipX = true;
    spSkeleton_updateWorldTransform(skeleton);
    renderRig();
    EXPECT_TRUE(pixelIs(27, 42, 255, 0, 0));
    EXPECT_TRUE(pixelIs(37, 42, 0, 0, 0));
    EXPECT_TRUE(pixelIs(52, 18, 0, 255, 0));
    EXPECT_TRUE(pixelIs(12, 21, 0, 0, 0));
}

TEST_F(SpineClipRigTest, DeformationAndFlipTimelinesAtKnownFrames)
{
    renderRig();
    EXPECT_TRUE(pixelIs(48, 16, 255, 255, 0)); // the flag, x 44 to 52
    EXPECT_TRUE(pixelIs(54, 16, 0, 0, 0));
    EXPECT_TRUE(pixelIs(22, 48, 0, 0, 255)); // the square, right of its bone
    EXPECT_TRUE(pixelIs(10, 48, 0, 0, 0));

    ASSERT_EQ(run(R"(
        rig:setAnimation(0, "wave", false)
        rig:setAnimation(1, "turn", false)
        rig:setTimeScale(0.25)
        rig:play()
    )"), "");
    SpineClip* c = clip("rig");
    c->onEnterFrame(nullptr);
    c->onEnterFrame(nullptr); // 0.5 s
    renderRig();
    // Half way to its first key the flag's right edge has moved 4 of 8.
    EXPECT_TRUE(pixelIs(54, 16, 255, 255, 0));
    EXPECT_TRUE(pixelIs(58, 16, 0, 0, 0));
    // The bone flipped at 0.5 s: the square is left of it.
    EXPECT_TRUE(pixelIs(10, 48, 0, 0, 255));
    EXPECT_TRUE(pixelIs(22, 48, 0, 0, 0));
}

// An atlas of two pages: page1.png (16 x 16, red) holds region "a";
// page2.png (32 x 16, blue with a green square at 16, 8) holds "b" on the
// green square and "m" (a mesh) in blue.
class SpineClipPagesTest : public SpineClipDrawTest
{
protected:
    void SetUp() override
    {
        SpineClipDrawTest::SetUp();
        const std::string region = "  rotate: false\n  xy: %d, %d\n  size: 8, 8\n  orig: 8, 8\n  offset: 0, 0\n"
                                   "  index: -1\n";
        auto at = [&](int x, int y) {
            char buf[160];
            std::snprintf(buf, sizeof buf, region.c_str(), x, y);
            return std::string(buf);
        };
        text("pages.atlas", "page1.png\nsize: 16,16\nformat: RGBA8888\nfilter: Nearest,Nearest\nrepeat: none\n"
                            "a\n" + at(0, 0) +
                            "\npage2.png\nsize: 32,16\nformat: RGBA8888\nfilter: Nearest,Nearest\nrepeat: none\n"
                            "b\n" + at(16, 8) + "m\n" + at(0, 0));
        text("pages.json", R"({
          "skeleton": { "spine": "2.1.27" },
          "bones": [ { "name": "root" } ],
          "slots": [
            { "name": "a", "bone": "root", "attachment": "a" },
            { "name": "m", "bone": "root", "attachment": "m" },
            { "name": "b", "bone": "root", "attachment": "b" }
          ],
          "skins": { "default": {
            "a": { "a": { "x": -16, "y": 16, "width": 16, "height": 16 } },
            "b": { "b": { "x": 16, "y": 16, "width": 16, "height": 16 } },
            "m": { "m": { "type": "mesh", "uvs": [0, 0, 1, 0, 1, 1, 0, 1], "triangles": [0, 1, 2, 2, 3, 0],
                          "vertices": [-8, -8, 8, -8, 8, -24, -8, -24] } }
          } }
        })");
        image("page1.png", 16, 16, 255, 0, 0);
        std::vector<uint8_t> rgba(32 * 16 * 4, 255);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x) {
                uint8_t* p = &rgba[static_cast<size_t>(y * 32 + x) * 4];
                const bool green = x >= 16 && x < 24 && y >= 8;
                p[0] = 0;
                p[1] = green ? 255 : 0;
                p[2] = green ? 0 : 255;
            }
        ASSERT_TRUE(imagefixtures::writeRgbaPng(drives.resource("page2.png"), 32, 16, rgba));
    }
};

TEST_F(SpineClipPagesTest, EachRegionDrawsFromItsOwnPage)
{
    ASSERT_EQ(run(R"(
        pages = SpineClip.new("pages.json", "pages.atlas")
        pages:addAtlasTexture(Texture.new("page1.png"))
        pages:createSpine()
        pages:setPosition(32, 32)
    )"), "");
    spriteTestRender(surface, clip("pages"), &image_);
    EXPECT_TRUE(pixelIs(16, 16, 255, 0, 0)); // a, from the first page
    EXPECT_TRUE(pixelIs(48, 16, 0, 255, 0)); // b, from the second
    EXPECT_TRUE(pixelIs(32, 48, 0, 0, 255)); // the mesh, from the second

    // A page whose image is missing fails the load with the loader's error.
    const std::vector<uint8_t> bytes = imagefixtures::readFile(drives.resource("pages.atlas"));
    std::string atlas(bytes.begin(), bytes.end());
    atlas.replace(atlas.find("page2.png"), 9, "gone.png");
    text("gone.atlas", atlas);
    const std::string error = run(R"(
        local c = SpineClip.new("pages.json", "gone.atlas")
        c:addAtlasTexture(Texture.new("page1.png"))
        c:createSpine()
    )");
    EXPECT_NE(error.find("gone.png"), std::string::npos) << error;
}
