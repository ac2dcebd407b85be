-- The Lua side of the tree: identities, moves and the errors of bad indices.
local parent = Sprite.new()
local a, b, c = Sprite.new(), Sprite.new(), Sprite.new()
a.name, b.name, c.name = "a", "b", "c"
parent:addChild(a)
parent:addChild(b)
parent:addChild(c)

local function names(p)
	local t = {}
	for i = 1, p:getNumChildren() do
		t[i] = p:getChildAt(i).name
	end
	return table.concat(t, " ")
end

print("children:", names(parent))
parent:addChild(a)
print("a added again:", names(parent), a:getParent() == parent, a.name, parent:getChildIndex(a))
print("same table:", parent:getChildAt(3) == a)

local other = Sprite.new()
other:addChildAt(b, 1)
print("b moved:", names(parent), "|", names(other), b:getParent() == other)

local function try(f, ...)
	local ok, message = pcall(f, ...)
	print(ok, message)
end

-- Called through pcall directly, native errors carry no position.
try(parent.getChildAt, parent, 0)
try(parent.getChildAt, parent, 3)
try(parent.addChildAt, parent, Sprite.new(), 4)
try(parent.removeChildAt, parent, 0)
try(parent.removeChild, parent, b)
try(parent.addChild, parent, parent)
local grandchild = Sprite.new()
a:addChild(grandchild)
try(grandchild.addChild, grandchild, parent)
-- Called from a Lua function, they carry the caller's position.
try(function() parent:getChildAt(9) end)

parent:removeChildAt(1.9)
print("after removeChildAt(1.9):", names(parent), c:getParent())
a:removeFromParent()
print("after removeFromParent:", parent:getNumChildren(), a:getParent())

-- Child tables stay alive under their parent.
stage:addChild(other)
other = nil
collectgarbage()
collectgarbage()
print("kept:", stage:getChildAt(1):getChildAt(1).name)
application:exit()
