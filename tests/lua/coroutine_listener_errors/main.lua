-- Listeners run on the main state; reached from a binder call inside a
-- coroutine, their errors and yields come back as errors of the coroutine.
local d = EventDispatcher.new()
d:addEventListener('x', function() error('inner') end)
print(coroutine.resume(coroutine.create(function() d:dispatchEvent(Event.new('x')) end)))
local y = EventDispatcher.new()
y:addEventListener('y', function() coroutine.yield(1) end)
print(coroutine.resume(coroutine.create(function() y:dispatchEvent(Event.new('y')) end)))
print(pcall(coroutine.wrap(function() d:dispatchEvent(Event.new('x')) end)))
-- caught inside the coroutine, many times: the main state keeps nothing
local co = coroutine.create(function()
  local n = 0
  for i = 1, 10000 do
    if not pcall(d.dispatchEvent, d, Event.new('x')) then n = n + 1 end
  end
  coroutine.yield(n)
  return "done"
end)
print(coroutine.resume(co))
print(coroutine.resume(co))
-- nested coroutines
print(coroutine.resume(coroutine.create(function()
  return coroutine.resume(coroutine.create(function() d:dispatchEvent(Event.new('x')) end))
end)))
-- addChild's addedToStage listener
local s = Sprite.new()
s:addEventListener(Event.ADDED_TO_STAGE, function() error('added') end)
print(coroutine.resume(coroutine.create(function() stage:addChild(s) end)))
print(s:getParent() == stage)
-- listener from main still works and errors still end up normally
local ok = EventDispatcher.new()
ok:addEventListener('z', function(e) print('got', e:getType(), e:getTarget() == ok) end)
print(coroutine.resume(coroutine.create(function() ok:dispatchEvent(Event.new('z')) return 'after' end)))
print("end")
