-- Scripts name blend modes; the blend functions behind them stay inside.

local setBlendFunc = Sprite.setBlendFunc
local clearBlendFunc = Sprite.clearBlendFunc
Sprite.setBlendFunc = nil
Sprite.clearBlendFunc = nil

local ONE = BlendFactor.ONE
local ZERO = BlendFactor.ZERO
local DST_COLOR = BlendFactor.DST_COLOR
local ONE_MINUS_SRC_ALPHA = BlendFactor.ONE_MINUS_SRC_ALPHA
local ONE_MINUS_SRC_COLOR = BlendFactor.ONE_MINUS_SRC_COLOR
BlendFactor = nil

Sprite.ALPHA = "alpha"
Sprite.NO_ALPHA = "noAlpha"
Sprite.ADD = "add"
Sprite.MULTIPLY = "multiply"
Sprite.SCREEN = "screen"

-- Colours are premultiplied by alpha.
local functions = {
	alpha = {ONE, ONE_MINUS_SRC_ALPHA},
	noAlpha = {ONE, ZERO},
	add = {ONE, ONE},
	multiply = {DST_COLOR, ONE_MINUS_SRC_ALPHA},
	screen = {ONE, ONE_MINUS_SRC_COLOR},
}

function Sprite:setBlendMode(mode)
	if type(mode) ~= "string" then
		error("bad argument #2 to 'setBlendMode' (string expected, got " .. type(mode) .. ")", 2)
	end
	local f = functions[mode]
	if f == nil then
		error("Parameter 'blendMode' must be one of the accepted values.", 2)
	end
	setBlendFunc(self, f[1], f[2])
end

Sprite.clearBlendMode = clearBlendFunc
