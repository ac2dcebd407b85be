-- Values travel as 32-bit floats; set and get know a fixed list of names.
local s = Sprite.new()
s:setX(0.1)
print("setX(0.1):", s:getX() == 0.1, string.format("%.12f", s:getX()))
s:setY(1 / 3)
print("setY(1/3):", string.format("%.12f", s:getY()))
s:setPosition(16777217, -2.5)
print("setPosition:", string.format("%d", s:getX()), s:getY())

local names = {"x", "y", "rotation", "scaleX", "scaleY", "anchorX2", "anchorY2", "refX", "refY",
               "alpha", "redMultiplier", "greenMultiplier", "blueMultiplier", "alphaMultiplier"}
local read = {}
for i, name in ipairs(names) do
	s:set(name, i + 0.5)
	read[i] = name .. "=" .. s:get(name)
end
print(table.concat(read, " "))

s:set("scale", 2)
print("set scale:", s:getScale())
s:setScale(3)
print("setScale(3):", s:getScale())
s:setScale(3, nil)
print("setScale(3, nil):", s:getScale())
print(pcall(s.get, s, "scale"))
print(pcall(s.set, s, "width", 1))
print(pcall(s.get, s, "X"))

local m = Matrix.new()
m:setM12(2)
print("matrix:", m:getElements())
application:exit()
