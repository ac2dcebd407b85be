-- Memory given back. A heavy scene runs for HEAVY frames: 20,000 bitmaps of
-- two textures, 300 TrueType text fields whose texts change every frame, a
-- particle system of about 10,000 particles and four 1024x1024 render
-- targets drawn into. It is then taken off the stage, dropped and collected
-- (collectgarbage("collect")), and the player idles for IDLE frames; the
-- bench hook reports the resident size at the last frame. With
-- VELMORA_BENCH_EMPTY=1 the project only idles: a fresh project's figure.
-- The player needs --frames HEAVY + IDLE + 1 or more.

local HEAVY = tonumber(os.getenv("VELMORA_BENCH_HEAVY")) or 120
local IDLE = tonumber(os.getenv("VELMORA_BENCH_IDLE")) or 30
local EMPTY = os.getenv("VELMORA_BENCH_EMPTY") == "1"
-- Which parts the heavy scene has (all by default).
local PARTS = os.getenv("VELMORA_BENCH_PARTS") or "sprites,text,particles,targets"
local function has(part) return PARTS:find(part, 1, true) ~= nil end

local W, H = application:getContentWidth(), application:getContentHeight()
local scene

local function build()
	local root = Sprite.new()
	local textures = {Texture.new("ball.png", true), Texture.new("ball.png", false)}
	local bitmaps = {}
	for i = 1, has("sprites") and 20000 or 1 do
		local bitmap = Bitmap.new(textures[i % 2 + 1])
		bitmap:setPosition(math.random() * W, math.random() * H)
		root:addChild(bitmap)
		bitmaps[i] = bitmap
	end
	local font = TTFont.new("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 12)
	local fields = {}
	for i = 1, has("text") and 300 or 0 do
		local field = TextField.new(font, "0")
		field:setPosition((i - 1) % 10 * 32, math.floor((i - 1) / 10) * 16 + 14)
		root:addChild(field)
		fields[i] = field
	end
	local ps = ParticleSysSprite.new()
	ps:addTextureFrame(TextureRegion.new(textures[1]))
	ps:setEmitter{emitPerSec = 5000, lifeTime = {1.9, 2.1}, x = {W / 2 - 20, W / 2 + 20},
		y = {H / 2 - 20, H / 2 + 20}, initVelAngle = {0, 360}}
	ps:setKeyFrame{time = 0, speed = 40, alpha = 1}
	ps:setKeyFrame{time = 1, speed = 120, alpha = 0}
	if has("particles") then root:addChild(ps) end
	local targets = {}
	for i = 1, 4 do
		targets[i] = RenderTarget.new(has("targets") and 1024 or 1, has("targets") and 1024 or 1)
		root:addChild(Bitmap.new(targets[i]))
	end
	stage:addChild(root)
	return {root = root, bitmaps = bitmaps, fields = fields, ps = ps, targets = targets}
end

if not EMPTY then scene = build() end

local frame = 0
stage:addEventListener(Event.ENTER_FRAME, function()
	frame = frame + 1
	if scene then
		for i, field in ipairs(scene.fields) do
			field:setText(string.format("%d.%03d", frame, i))
		end
		scene.ps:updateSprite(1 / 60)
		scene.targets[frame % 4 + 1]:draw(scene.bitmaps[frame % #scene.bitmaps + 1])
		if frame == HEAVY then
			stage:removeChild(scene.root)
			scene = nil
			collectgarbage("collect")
			collectgarbage("collect")
			if os.getenv("VELMORA_BENCH_VERBOSE") then print("dropped at " .. os.clock()) end
		end
	end
	if frame == HEAVY + IDLE then
		print(string.format("memory: %s, idle %d frames; Lua %.0f KB", EMPTY and "fresh project" or
			"heavy scene dropped and collected", IDLE, collectgarbage("count")))
	end
end)
