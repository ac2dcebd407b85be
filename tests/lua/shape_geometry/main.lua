-- Shapes, meshes, tile maps and a render target on the stage, drawn by the
-- player's frames; bad arguments give messages, never a crash.
local function try(f, ...)
	local ok, err = pcall(f, ...)
	print(ok and "ok" or err)
end

local star = Shape.new()
star:setFillStyle(Shape.SOLID, 0xff0000)
star:setLineStyle(2, 0x0000ff, 0.5)
star:beginPath(Shape.NON_ZERO)
for k = 0, 5 do
	local a = -math.pi / 2 + k * 4 * math.pi / 5
	star:lineTo(50 + 40 * math.cos(a), 50 + 40 * math.sin(a))
end
star:endPath()
stage:addChild(star)
print("star", string.format("%.2f %.2f %.2f %.2f", star:getBounds(stage)))

local rt = RenderTarget.new(64, 64, true)
rt:clear(0x00ff00, 0.5)
rt:draw(star)
print("target", rt:getWidth(), rt:getHeight())

local filled = Shape.new()
filled:setFillStyle(Shape.TEXTURE, rt, Matrix.new(2, 0, 0, 2, 100, 0))
filled:beginPath()
filled:moveTo(100, 0) filled:lineTo(228, 0) filled:lineTo(228, 128) filled:lineTo(100, 128)
filled:closePath()
filled:endPath()
stage:addChild(filled)

local mesh = Mesh.new()
mesh:setVertexArray(0, 200, 60, 200, 60, 260, 0, 260)
mesh:setIndexArray(1, 2, 3, 1, 3, 4)
mesh:setColorArray(0xff0000, 1, 0x00ff00, 1, 0x0000ff, 1, 0xffffff, 0.5)
stage:addChild(mesh)
print("mesh", mesh:getIndexArraySize(), mesh:getIndex(6), mesh:getColor(4))

-- Left inconsistent on purpose: index 9 names a vertex that is not there.
local broken = Mesh.new()
broken:setVertices(1, 0, 0, 2, 10, 0, 3, 10, 10)
broken:setIndices(1, 1, 2, 2, 3, 9)
stage:addChild(broken)

local map = TileMap.new(8, 4, rt, 16, 16)
map:setTile(1, 1, 1, 1)
map:setTile(2, 1, 2, 1, TileMap.FLIP_HORIZONTAL + TileMap.FLIP_DIAGONAL)
map:shift(1, 1)
map:setY(300)
stage:addChild(map)
print("tiles", map:getTile(2, 2))
print("tiles", map:getTile(1, 1))

try(Shape.setFillStyle, star, "dotted")
try(Shape.beginPath, star, "odd")
try(Mesh.getVertex, mesh, 5)
try(Mesh.setVertex, mesh, 0, 1, 1)
try(Mesh.resizeIndexArray, mesh, -1)
try(TileMap.setTile, map, 9, 1, 1, 1)
try(TileMap.new, 4, 4, rt, 0, 16)
try(RenderTarget.new, 0, 16)
try(RenderTarget.draw, rt, 5)
try(Dib.new, "missing.png")

local frames = 0
stage:addEventListener(Event.ENTER_FRAME, function()
	frames = frames + 1
	if frames == 3 then
		rt:draw(mesh)
		print("frame", frames)
	end
end)
