-- Small helpers the scene uses; loaded first (see luafiles.txt).

-- (Re)draws a shape as a closed polygon: n corners on a circle of radius r,
-- every second corner pulled in to `inner` (1 gives a regular polygon).
function drawPolygon(shape, n, r, inner, fillColor, lineColor)
	shape:clear()
	shape:setFillStyle(Shape.SOLID, fillColor, 1)
	shape:setLineStyle(3, lineColor, 1)
	shape:beginPath(Shape.NON_ZERO)
	for k = 0, n - 1 do
		local a = -math.pi / 2 + k * 2 * math.pi / n
		local rr = (k % 2 == 1) and r * inner or r
		if k == 0 then
			shape:moveTo(rr * math.cos(a), rr * math.sin(a))
		else
			shape:lineTo(rr * math.cos(a), rr * math.sin(a))
		end
	end
	shape:closePath()
	shape:endPath()
end

-- A vertical two-colour gradient behind everything.
function gradientMesh(width, height, top, bottom)
	local mesh = Mesh.new()
	mesh:setVertexArray(0, 0, width, 0, width, height, 0, height)
	mesh:setIndexArray(1, 2, 3, 1, 3, 4)
	mesh:setColorArray(top, 1, top, 1, bottom, 1, bottom, 1)
	return mesh
end

-- A text field placed with its baseline at y, centred on x.
function centredText(font, text, x, y, color)
	local field = TextField.new(font, text)
	if color then field:setTextColor(color) end
	field:setPosition(math.floor(x - field:getWidth() / 2), y)
	return field
end
