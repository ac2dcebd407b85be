-- A region of the pack as a texture region; nil when the pack has no such
-- region.
function TexturePack:getTextureRegion(index)
	local kind = type(index)
	if kind ~= "number" and kind ~= "string" then
		error("bad argument #1 to 'getTextureRegion' (number or string expected, got " .. kind .. ")", 2)
	end
	local x, y, width, height, dx1, dy1, dx2, dy2 = self:getLocation(index)
	if x == nil then
		return nil
	end
	return TextureRegion.new(self, x, y, width, height, dx1, dy1, dx2, dy2)
end
