/*
 * Exercises the SpineClip script binding end to end against the fixture skeleton. The tests cover
 * construction arguments, the texture and slot tables createSpine returns, and the order in which
 * method checks fail. They also cover the status text for broken or newer-format files, the events
 * a playing clip raises, and listeners that reload the clip from inside their own callbacks.
 * Scripts print through the helpers below, and each expectation compares the whole output. frameAt
 * runs host frames between the scripts, and clip reads the native object to check its play state.
 */
#include "spineclip_testutil.h"

namespace {

// dump(v): nested arrays and tables as text, keys sorted.
const char* kDump = R"(
    function dump(v)
        if type(v) ~= "table" then return tostring(v) end
        local keys = {}
        for k in pairs(v) do keys[#keys + 1] = k end
        table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
        local out = {}
        for _, k in ipairs(keys) do
            out[#out + 1] = (type(k) == "number" and "" or tostring(k) .. "=") .. dump(v[k])
        end
        return "{" .. table.concat(out, ",") .. "}"
    end
    function try(f, ...)
        local ok, e = pcall(f, ...)
        print(ok and "ok" or e:gsub("^.-:%d+: ", ""))
    end
)";

} // namespace

class SpineClipBinderTest : public SpineClipTest
{
protected:
    void SetUp() override
    {
        SpineClipTest::SetUp();
        // ASSERT stops the test if the helpers fail to load, since every expectation uses them.
        ASSERT_EQ(run(kDump), "");
    }
};

TEST_F(SpineClipBinderTest, ConstructionAndCreateSpineTables)
{
    // Without true, createSpine answers nil, nil. With true it answers one {action, file} pair per
    // attachment image, plus each slot keyed by its full name. That name splits into the quoted or
    // bare words after the # and a list of the words given with a leading dash. With an atlas the
    // texture list is empty. That holds only once the atlas page is added; before that,
    // createSpine fails.
    EXPECT_EQ(output(R"(
        try(SpineClip.new, 12)
        try(SpineClip.new, "hero.json", 5)
        local c = SpineClip.new("hero.json", nil)
        print(c:createSpine())
        c = SpineClip.new("hero.json")
        local textures, slots = c:createSpine(true)
        print(dump(textures))
        print(dump(slots))
        local a = SpineClip.new("hero.json", "hero.atlas")
        try(a.createSpine, a, true)
        a:addAtlasTexture(Texture.new("hero.png"))
        textures, slots = a:createSpine(true)
        print(dump(textures), dump(slots))
    )"),
              "bad argument #1 to '?' (string expected, got number)\n"
              "bad argument #2 to '?' (string expected, got number)\n"
              "nil\tnil\n"
              "{{{add,body.png}},{{add,glow.png}},{{add,hand.png}},{{add,cape.png}}}\n"
              "{#hand sword \"big blade\" -left={{hand,sword,big blade},{left}}}\n"
              "Atlas texture is not yet loaded\n"
              "{}\t{#hand sword \"big blade\" -left={{hand,sword,big blade},{left}}}\n");
}

TEST_F(SpineClipBinderTest, MethodErrors)
{
    // Argument types are checked before state, so a string track fails as argument #2, with self
    // as #1. Before createSpine, the animation, mix and skin calls need the skeleton, while play,
    // stop and setTimeScale pass. Texture names must match an attachment image exactly, so body
    // and leg.png both fail, and a Sprite in the texture's place is refused as argument #3. The
    // scene graph's own checks refuse the clip or its parent as the slot's sprite. Once s holds
    // the slot, s may not take that parent.
    EXPECT_EQ(output(R"(
        local c = SpineClip.new("hero.json")
        local t = Texture.new("body.png")
        try(c.setAnimation, c, "x", "walk", true)       -- arguments first
        try(c.setAnimation, c, 0, "walk", true)
        try(c.addAnimation, c, 0, "walk", true, 0)
        try(c.setMix, c, "walk", "jump", 1)
        try(c.setSkin, c, "red")
        try(c.play, c)
        try(c.stop, c)
        try(c.setTimeScale, c, 0.5)
        try(c.addTextureByName, c, "body.png", t)
        try(c.addSpriteBySlotName, c, "#hand", Sprite.new())
        c:createSpine()
        try(c.addTextureByName, c, "body", t)
        try(c.addTextureByName, c, "leg.png", t)
        try(c.addTextureByName, c, "body.png", t)
        try(c.addTextureByName, c, "body.png", Sprite.new())
        try(c.setAnimation, c, 0, "run", true)
        try(c.addAnimation, c, 0, "run", true, 0)
        try(c.setMix, c, "run", "jump", 1)
        try(c.setMix, c, "walk", "fly", 1)
        try(c.setMix, c, "walk", "jump", 1)
        try(c.setSkin, c, "blue")
        try(c.setSkin, c, "red")
        try(c.addSpriteBySlotName, c, "body", Sprite.new())
        try(c.addSpriteBySlotName, c, '#hand sword "big blade" -left', c)
        local parent = Sprite.new()
        parent:addChild(c)
        try(c.addSpriteBySlotName, c, '#hand sword "big blade" -left', parent)
        local s = Sprite.new()
        try(c.addSpriteBySlotName, c, '#hand sword "big blade" -left', s)
        try(s.addChild, s, parent)                       -- the slot's sprite draws the clip
    )"),
              "bad argument #2 to '?' (number expected, got string)\n"
              "Skeleton is not yet created.\n"
              "Skeleton is not yet created.\n"
              "Skeleton is not yet created.\n"
              "Skeleton is not yet created.\n"
              "ok\nok\nok\n"
              "Texture list is not initialized, call createSpine first.\n"
              "Slots are not initialized, call createSpine first.\n"
              "Failed to add texture, invalid texture name.\n"
              "Failed to add texture, invalid texture name.\n"
              "ok\n"
              "bad argument #3 to '?' (Texture expected, got table)\n"
              "run: Failed to find the animation.\n"
              "run: Failed to find the animation.\n"
              "run: Failed to find the animation.\n"
              "fly: Failed to find the animation.\n"
              "ok\n"
              "blue: Failed to find the skin.\n"
              "ok\n"
              "Failed to add sprite, invalid slot name.\n"
              "An object cannot be added as a child of itself.\n"
              "An object cannot be added as a child to one of it's children (or children's children, etc.).\n"
              "ok\n"
              "An object cannot be added as a child to one of it's children (or children's children, etc.).\n");
}

TEST_F(SpineClipBinderTest, MalformedFilesGiveTheirStatus)
{
    // The broken files are written as plain text into the same drive the clip reads from.
    text("notjson.json", "{ not json");
    text("noskins.json", R"({"bones": []})");
    text("badbone.json", R"({"bones": [{"name": "a", "parent": "x"}], "skins": {}})");
    text("bad.atlas", "page.png\nsize: 2,2\n");
    // Later format generations: skins as an array, weighted vertices in a
    // plain mesh.
    text("v4.json", R"({"skeleton": {"spine": "4.0.64"}, "bones": [{"name": "root"}],
                       "skins": [{"name": "default", "attachments": {}}]})");
    text("v3.json", R"({"skeleton": {"spine": "3.8.99"}, "bones": [{"name": "root"}],
                       "slots": [{"name": "s", "bone": "root", "attachment": "body"}],
                       "skins": {"default": {"s": {"body": {"type": "mesh", "uvs": [0, 0],
                                                             "vertices": [1, 0, 0, 0, 1]}}}}})");
    // Files are named as the script named them, never by the machine's path.
    struct Case { const char* code; std::string want; };
    // Without an atlas, failures to read or parse the json give short messages with no file name.
    // With an atlas, the same missing file comes back prefixed with its name and with the reader's
    // detail. An atlas that fails to parse and one that is absent give the same message. Both
    // later format versions are refused, naming their own version and 2.1.
    const Case cases[] = {
        {R"(SpineClip.new("missing.json"):createSpine())", "Failed to read the json file."},
        {R"(SpineClip.new("notjson.json"):createSpine())", "Failed to create json object."},
        {R"(SpineClip.new("noskins.json"):createSpine())", "Failed to create json object - skins"},
        {R"(SpineClip.new("badbone.json"):createSpine())",
         "badbone.json: Failed to read skeleton information from json file (Parent bone not found: x)."},
        {R"(local c = SpineClip.new("|R|badbone.json", "hero.atlas") c:addAtlasTexture(Texture.new("hero.png"))
            c:createSpine())",
         "|R|badbone.json: Failed to read skeleton information from json file (Parent bone not found: x)."},
        {R"(local c = SpineClip.new("missing.json", "hero.atlas") c:addAtlasTexture(Texture.new("hero.png"))
            c:createSpine())",
         "missing.json: Failed to read skeleton information from json file (Unable to read skeleton file: "
         "missing.json)."},
        {R"(local c = SpineClip.new("hero.json", "bad.atlas") c:addAtlasTexture(Texture.new("hero.png"))
            c:createSpine())", "bad.atlas: Failed to create atlas object."},
        {R"(local c = SpineClip.new("hero.json", "none.atlas") c:addAtlasTexture(Texture.new("hero.png"))
            c:createSpine())", "none.atlas: Failed to create atlas object."},
        {R"(SpineClip.new("hero.json", "hero.atlas"):createSpine())", "Atlas texture is not yet loaded"},
        {R"(SpineClip.new("v4.json"):createSpine())",
         "v4.json: Failed to read skeleton information from json file (format version 4.0.64; this player "
         "reads format version 2.1)."},
        {R"(local c = SpineClip.new("v3.json", "hero.atlas") c:addAtlasTexture(Texture.new("hero.png"))
            c:createSpine())",
         "v3.json: Failed to read skeleton information from json file (format version 3.8.99; this player "
         "reads format version 2.1)."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(output("try(function() " + std::string(c.code) + " end)"), c.want + "\n") << c.code;
}

TEST_F(SpineClipBinderTest, ListenersReceiveTheClipsEvents)
{
    // Texture-name mode, not preloaded: each frame asks for the missing
    // textures of visible attachments and for the slot's sprite, until they
    // come; the walk raises its user event and, looping, its completion.
    ASSERT_EQ(run(R"(
        log = {}
        clip = SpineClip.new("hero.json")
        clip:createSpine()
        clip:addEventListener(Event.SPINE_TEXTURE, function(e)
            log[#log + 1] = e.type .. " " .. dump(e.params) .. " " .. dump(e.opts)
            if e.params[2] == "body.png" then clip:addTextureByName("body.png", Texture.new("body.png")) end
        end)
        clip:addEventListener(Event.SPINE_SPRITE, function(e)
            log[#log + 1] = e.type .. " " .. e.slotName .. " " .. dump(e.params) .. " " .. dump(e.opts)
        end)
        clip:addEventListener(Event.SPINE_USER, function(e)
            log[#log + 1] = e.type .. " " .. dump(e.params) .. " " .. dump(e.opts)
        end)
        clip:setAnimation(0, "walk", true)
        clip:setTimeScale(0.3)
        clip:play()
    )"), "");
    // At time scale 0.3, each frame advances the walk by 0.3 s. The first frame asks for every
    // attachment image, body.png included. The listener supplies body.png, so later frames stop
    // asking for it.
    ASSERT_EQ(frameAt(1001), "");
    EXPECT_EQ(output("print(table.concat(log, '\\n')) log = {}"),
              "spine_texture {add,body.png} nil\n"
              "spine_texture {add,glow.png} nil\n"
              "spine_texture {add,hand.png} nil\n"
              "spine_sprite #hand sword \"big blade\" -left {hand,sword,big blade} {left}\n"
              "spine_texture {add,cape.png} nil\n");
    ASSERT_EQ(frameAt(1002), ""); // t = 0.6: the event at 0.5
    // The slot's sprite arrives after frame 2, so its request shows up here for the last time.
    EXPECT_EQ(output(R"(
        clip:addSpriteBySlotName('#hand sword "big blade" -left', Sprite.new())
        print(table.concat(log, '\n')) log = {}
    )"),
              "spine_texture {add,glow.png} nil\n"
              "spine_texture {add,hand.png} nil\n"
              "spine_sprite #hand sword \"big blade\" -left {hand,sword,big blade} {left}\n"
              "spine_texture {add,cape.png} nil\n"
              "spine_user {step,left} {loud}\n");
    // Frames 3 and 4 each ask again for glow, hand and cape, but no longer for the sprite. The
    // loop completion reports the animation name and loop count 1, with loop as its option.
    ASSERT_EQ(frameAt(1003), "");
    ASSERT_EQ(frameAt(1004), ""); // t = 1.2: the first loop completes
    EXPECT_EQ(output("print(table.concat(log, '\\n'))"),
              "spine_texture {add,glow.png} nil\n"
              "spine_texture {add,hand.png} nil\n"
              "spine_texture {add,cape.png} nil\n"
              "spine_texture {add,glow.png} nil\n"
              "spine_texture {add,hand.png} nil\n"
              "spine_texture {add,cape.png} nil\n"
              "spine_user {complete,walk,1} {loop}\n");
}

TEST_F(SpineClipBinderTest, PlayWithoutSkeletonStopsAtTheFirstFrame)
{
    // play only sets the flag; the first frame without a skeleton clears it.
    ASSERT_EQ(run("c = SpineClip.new('hero.json') c:play()"), "");
    EXPECT_TRUE(clip("c")->isPlaying());
    ASSERT_EQ(frameAt(1001), "");
    EXPECT_FALSE(clip("c")->isPlaying());
    ASSERT_EQ(run("c:createSpine()"), "");
    // createSpine sets the 1/60 time step but does not restart playback.
    EXPECT_FLOAT_EQ(clip("c")->timeStep(), 1.0f / 60);
    ASSERT_EQ(frameAt(1002), "");
    EXPECT_FALSE(clip("c")->isPlaying()) << "a new play is needed";
}

TEST_F(SpineClipBinderTest, ListenersMayReloadTheClip)
{
    // A "remove" listener reloading the clip that is reloading, and a user
    // event listener reloading the clip from inside its animation's update.
    EXPECT_EQ(output(R"(
        c = SpineClip.new("hero.json")
        c:createSpine()
        c:addTextureByName("body.png", Texture.new("body.png"))
        c:addEventListener(Event.SPINE_TEXTURE, function(e)
            if e.params[1] == "remove" then
                print(table.concat(e.params, " "))
                c:createSpine()
            end
        end)
        c:createSpine()
        c:addEventListener(Event.SPINE_USER, function(e)
            print(table.concat(e.params, " "))
            c:createSpine()
            c:setAnimation(0, "jump", false)
        end)
        c:setAnimation(0, "walk", true)
        c:setTimeScale(0.3)
        c:play()
    )"), "remove body.png\n");
    // Four frames at time scale 0.3 pass the walk's 0.5 user event. That listener reloads the clip
    // and starts jump without looping, so step left prints once.
    for (int frame = 1; frame <= 4; ++frame)
        ASSERT_EQ(frameAt(1000 + frame), "");
    EXPECT_EQ(out_, "remove body.png\nstep left\n") << "the reload ended the walk";
    // Listeners stay registered across createSpine.
    EXPECT_EQ(output("print(c:hasEventListener(Event.SPINE_USER))"), "true\n");
    // A reload from inside the update still leaves a skeleton in place.
    EXPECT_TRUE(clip("c")->hasSkeleton());
}
