-- A skeletal clip in texture-name mode that asks for its textures and its
-- slot sprite as it plays; the jump raises a user event, drops the cape
-- (whose texture the next frame gives back) and completes.
local clip = SpineClip.new("hero.json")
print(clip:createSpine())
clip:setPosition(160, 240)
stage:addChild(clip)

-- Counted on the clip before it plays, so the count moves before the clip
-- advances; releases arrive ahead of the next frame's listeners.
local frame = 0
clip:addEventListener(Event.ENTER_FRAME, function() frame = frame + 1 end)

clip:addEventListener(Event.SPINE_TEXTURE, function(e)
	print(frame, e.type, table.concat(e.params, " "))
	if e.params[1] == "add" then
		clip:addTextureByName(e.params[2], Texture.new(e.params[2]))
	end
end)
clip:addEventListener(Event.SPINE_SPRITE, function(e)
	print(frame, e.type, e.slotName, table.concat(e.params, "|"), table.concat(e.opts, "|"))
	clip:addSpriteBySlotName(e.slotName, Bitmap.new(Texture.new("hand.png")))
end)
clip:addEventListener(Event.SPINE_USER, function(e)
	print(frame, e.type, table.concat(e.params, "|"), e.opts)
end)
clip:setAnimation(0, "jump", false)
clip:setTimeScale(0.1)
clip:play()
