#!/usr/bin/env python3
"""Calls every reference entry of docs/lua-api/ with its documented arguments, one table for all.

Usage: docsignatures.py PLAYER SOURCE_DIR WORK_DIR

Each entry "`Class:method(a, b, [c])`" of a class that has a sample below is called, in the player, with samples of
its arguments chosen by their names (SAMPLES): with all of them, and with the required ones only (the bracketed ones,
optional, left out), and both calls must succeed. Then the first argument whose sample is a number or a string gets
a table instead, and the call must fail with Lua's argument error naming that position and that kind
("bad argument #1 to 'setX' (number expected, got table)"). Where RESULTS names an entry's results, the call must
return that many of those kinds. An entry of a sampled class that cannot be called this way is named in SKIP with
the reason, so a new entry of those classes fails until it is exercised or skipped.
"""
import glob
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import docexamples  # noqa: E402

# A new instance of each class exercised, as a Lua expression.
CLASSES = {
    "Sprite": "(function() local s = Sprite.new() s:addChild(Sprite.new()) return s end)()",
    "Matrix": "Matrix.new()",
    "Shape": "Shape.new()",
    "Bitmap": "Bitmap.new(Texture.new('ball.png'))",
    "TextField": "TextField.new(nil, 'text')",
    "TextureRegion": "TextureRegion.new(Texture.new('ball.png'))",
    "Texture": "Texture.new('ball.png')",
    "EventDispatcher": "EventDispatcher.new()",
    "Event": "Event.new('custom')",
    "Timer": "Timer.new(1000, 1)",
    "ColWorld": "ColWorld.new()",
    "ColSprite": "ColSprite.new()",
    "ParticleSysSprite": "ParticleSysSprite.new()",
    "Mesh": "(function() local m = Mesh.new() m:setVertex(1, 0, 0) m:setIndex(1, 1) m:setColor(1, 0, 1) "
            "m:setTextureCoordinate(1, 0, 0) return m end)()",
    "TileMap": "TileMap.new(4, 4, Texture.new('ball.png'), 4, 4)",
    "Dib": "Dib.new('ball.png')",
    "RenderTarget": "RenderTarget.new(16, 16)",
    "TTFont": "TTFont.new('DejaVuSans.ttf', 12)",
    "FontBase": "TTFont.new('DejaVuSans.ttf', 12)",
    "Stage": "stage",
    "Application": "application",
    "CompositeSprite": "CompositeSprite.new()",
    "Sound": "Sound.new('hit.wav')",
    "SoundChannel": "Sound.new('hit.wav'):play()",
    "UrlLoader": "UrlLoader.new()",
    "AlertDialog": "AlertDialog.new('t', 'm', 'Cancel')",
    "TextInputDialog": "TextInputDialog.new('t', 'm', 'x', 'Cancel')",
    "Accelerometer": "Accelerometer.new()",
    "Gyroscope": "Gyroscope.new()",
    "Geolocation": "Geolocation.new()",
    "TextureBase": "Texture.new('ball.png')",
    "MovieClip": "MovieClip.new{{1, 10, Sprite.new()}}",
    "b2World": "b2.World.new(0, 10)",
    "b2Body": "b2.World.new(0, 10):createBody{type = b2.DYNAMIC_BODY}",
    "b2CircleShape": "b2.CircleShape.new(0, 0, 10)",
    "b2PolygonShape": "b2.PolygonShape.new()",
    "b2EdgeShape": "b2.EdgeShape.new(0, 0, 10, 0)",
}

# Static functions are called on these tables (the class's global otherwise).
CLASS_TABLES = {"b2World": "b2.World", "b2Body": "b2.Body", "b2CircleShape": "b2.CircleShape",
                "b2PolygonShape": "b2.PolygonShape", "b2EdgeShape": "b2.EdgeShape"}

# Samples of one class's arguments where the common ones below do not fit.
CLASS_SAMPLES = {
    "ColSprite": {"bit": "3"},
    "ColWorld": {"sprite": "ColSprite.new()", "range": "{radius = 30}"},
    "ParticleSysSprite": {"settings": "{emitPerSec = 5, lifeTime = 1}"},
    "b2World": {"def": "{type = b2.DYNAMIC_BODY}", "body": "self:createBody{}",
                "listener": "function() return 1 end"},
    "b2Body": {"type": "b2.STATIC_BODY", "def": "{shape = b2.CircleShape.new(0, 0, 5)}",
               "fixture": "self:createFixture{shape = b2.CircleShape.new(0, 0, 5)}"},
    "Sprite": {"child": "self:getChildAt(1)"},
    "Sound": {"file": "'hit.wav'", "startTime": "0", "looping": "false"},
    "SoundChannel": {"p": "1.5"},
    "CompositeSprite": {"index": "1", "part": "'p'", "ax": "0.5", "ay": "0.5", "rx": "0.5", "ry": "0.5",
                        "z": "1", "parent": "'q'", "state": "'s'", "settings": "{frame = 1}"},
    "Mesh": {"i": "1", "u": "0", "v": "0"},
    "Dib": {"x": "1", "y": "1"},
    "Stage": {"orientation": "Stage.PORTRAIT"},
    "Application": {"mode": "'letterbox'", "orientation": "'portrait'", "fps": "60",
                    "url": "'mailto:nobody@example.org'"},
    "FontBase": {"count": "2"},
    "TTFont": {"file": "'DejaVuSans.ttf'", "size": "12", "characters": "'abc'", "filtering": "false"},
    "TileMap": {"texture": "Texture.new('ball.png')", "tileWidth": "4", "tileHeight": "4", "spacingX": "0",
                "spacingY": "0", "marginX": "0", "marginY": "0", "displayWidth": "4", "displayHeight": "4",
                "tx": "1", "ty": "1", "flip": "0", "x": "1", "y": "1", "width": "4", "height": "4"},
    "UrlLoader": {"url": "'http://127.0.0.1:9/x'", "method": "UrlLoader.GET", "headers": "{}", "body": "''"},
    "AlertDialog": {"title": "'t'", "message": "'m'", "cancelButton": "'Cancel'", "button1": "'A'",
                    "button2": "'B'"},
    "TextInputDialog": {"title": "'t'", "message": "'m'", "cancelButton": "'Cancel'", "button1": "'A'",
                        "button2": "'B'", "type": "TextInputDialog.TEXT"},
    "MovieClip": {"timeline": "{{1, 10, Sprite.new()}}", "options": "{ignoreAnchor = false}", "frame": "2",
                  "destination": "1"},
    "RenderTarget": {"width": "16", "height": "16", "filtering": "false", "pixelExact": "false"},
}

# Entries that take any kind where the page names one, or do nothing without a value (as their pages say).
LENIENT = {
    "ColWorld:enableCollisionGroupToGroup", "ColSprite:setSweepLineBound", "TextField.new", "Stage:setOrientation",
    "ParticleSysSprite:setEmitter", "CompositeSprite:setPartScaleX", "CompositeSprite:setPartScaleY",
    "CompositeSprite:setPartKeyFrame",
}

# Entries of the sampled classes left out, with the reason.
SKIP = {
    "ParticleSysSprite:getKeyFrame": "needs a key frame at the index",
    "b2World:createJoint": "a joint definition needs two bodies of one world",
    "b2World:destroyJoint": "needs a joint",
    "b2PolygonShape:set": "takes any number of points",
    "Shape:setFillStyle": "its arguments depend on the style",
    "Texture:loadFromFile": "exercised with Texture.new",
    "Application:openUrl": "would start the desktop's opener",
    "Application:exit": "ends the run",
    "MovieClip.new": "its first argument is either the unit or the timeline",
    "Mesh:setVertices": "takes any number of vertices", "Mesh:setVertexArray": "takes any number of vertices",
    "Mesh:setIndices": "takes any number of indices", "Mesh:setIndexArray": "takes any number of indices",
    "Mesh:setColors": "takes any number of colours", "Mesh:setColorArray": "takes any number of colours",
    "Mesh:setTextureCoordinates": "takes any number of points",
    "Mesh:setTextureCoordinateArray": "takes any number of points",
}

# Samples by argument name (Lua expressions).
SAMPLES = {
    "x": "10", "y": "20", "x1": "0", "y1": "0", "x2": "30", "y2": "40", "dx": "1", "dy": "2",
    "width": "30", "height": "40", "degrees": "45", "radians": "0.5", "angle": "0.5", "s": "2", "sx": "2",
    "sy": "3", "alpha": "0.5", "flag": "true", "v": "1", "r": "1", "g": "0.5", "b": "0.25", "a": "1",
    "m11": "1", "m12": "0", "m21": "0", "m22": "1", "tx": "5", "ty": "6", "color": "0xff0000",
    "child": "Sprite.new()", "sprite": "Sprite.new()", "target": "stage", "matrix": "Matrix.new()",
    "index": "1", "group": "1", "groups": "{0, 1}", "seconds": "0.5", "text": "'hello'",
    "type": "'custom'", "listener": "function() end", "event": "Event.new('custom')",
    "halfWidth": "10", "halfHeight": "5", "centerX": "1", "centerY": "2", "radius": "10",
    "gravityX": "0", "gravityY": "9.8", "doSleep": "true", "density": "1", "d": "0.1",
    "ix": "1", "iy": "0", "fx": "1", "fy": "0", "t": "1", "i": "1", "delay": "100", "repeatCount": "2",
    "letterSpacing": "2", "region": "TextureRegion.new(Texture.new('ball.png'))",
    "texture": "Texture.new('ball.png')", "name": "'x'", "value": "1", "winding": "Shape.NON_ZERO",
    "ms": "500", "n": "3", "func": "function() end", "data": "{}", "root": "stage", "cx": "0", "cy": "0",
    "minX": "0", "minY": "0", "maxX": "320", "maxY": "480", "minx": "0", "miny": "0", "maxx": "100", "maxy": "100",
    "include": "nil", "exclude": "nil", "file": "'ball.png'", "filtering": "true", "options": "{}",
    "font": "nil", "pixels": "2", "mode": "Sprite.ADD", "debugDraw": "b2.DebugDraw.new()",
    "settings": "{}", "def": "{}",
    "velocityIterations": "8", "positionIterations": "3", "metres": "1", "range": "30",
    "dx1": "1", "dy1": "1", "dx2": "1", "dy2": "1",
}

# Results by entry, as Lua type names, where the page says what comes back.
RESULTS = {
    "Sprite:getX": "number", "Sprite:getY": "number", "Sprite:getPosition": "number number",
    "Sprite:getRotation": "number", "Sprite:getScale": "number number", "Sprite:getAlpha": "number",
    "Sprite:isVisible": "boolean", "Sprite:getNumChildren": "number", "Sprite:getParent": "nil", "Sprite:getChildAt": "table",
    "Sprite:getBounds": "number number number number", "Sprite:localToGlobal": "number number",
    "Sprite:globalToLocal": "number number", "Sprite:hitTestPoint": "boolean", "Sprite:getWidth": "number",
    "Sprite:getHeight": "number", "Sprite:contains": "boolean", "Sprite:getMatrix": "table",
    "Sprite:getColorTransform": "number number number number", "Sprite:getRefXY": "number number",
    "Sprite:getAnchorPoint2": "number number",
    "Matrix:getElements": "number number number number number number", "Matrix:getM11": "number",
    "Matrix:getTx": "number",
    "b2Body:getPosition": "number number", "b2Body:getLinearVelocity": "number number",
    "b2Body:getAngle": "number", "b2Body:getMass": "number", "b2World:getGravity": "number number",
    "ParticleSysSprite:getParticleCount": "number", "ParticleSysSprite:setEmitter": "number",
    "ColSprite:getCollisionGroup": "number", "ColSprite:isCollisionEnabled": "boolean",
    "Timer:getDelay": "number", "Timer:getRepeatCount": "number", "Timer:isRunning": "boolean",
    "Event:getType": "string",
}

ENTRY = re.compile(r"`([A-Za-z0-9_]+)([:.])([A-Za-z0-9_]+)\(([^`]*)\)`")


def signatures(source):
    for page in sorted(glob.glob(os.path.join(source, "docs", "lua-api", "*.md"))):
        for line in open(page, encoding="utf-8"):
            if not line.startswith("- `"):
                continue
            head = line.split("`: ", 1)[0] + "`"
            for cls, sep, name, args in ENTRY.findall(head):
                yield os.path.relpath(page, source), cls, sep, name, args


def parse_args(text):
    """(names, required count) of "a, b, [c], [d]"; None when the list is not plain names."""
    names, required, optional = [], 0, False
    for part in re.split(r",\s*", text.strip()) if text.strip() else []:
        part = part.strip()
        if part.startswith("["):
            optional = True
        part = part.strip("[] ")
        if not re.match(r"^[A-Za-z_][A-Za-z0-9_]*$", part):
            return None
        names.append(part)
        if not optional:
            required += 1
    return names, required


def lua_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def main():
    player, source, work = (os.path.abspath(a) for a in sys.argv[1:4])
    cases, skipped = [], []
    for page, cls, sep, name, args in signatures(source):
        if cls not in CLASSES:
            continue
        entry = cls + sep + name
        parsed = parse_args(args)
        samples = dict(SAMPLES, **CLASS_SAMPLES.get(cls, {}))
        if entry in SKIP:
            continue
        if parsed is None or any(n not in samples for n in parsed[0]):
            skipped.append(entry)
            continue
        names, required = parsed
        cases.append("{entry = %s, make = function() return %s end, class = %s, method = %s, name = %s, "
                     "args = {%s}, n = %d, required = %d, results = %s, lenient = %s}" % (
                         lua_string(entry), CLASSES[cls], CLASS_TABLES.get(cls, cls),
                         "true" if sep == ":" else "false", lua_string(name),
                         ", ".join("function(self) return %s end" % samples[n] for n in names), len(names), required,
                         lua_string(RESULTS[entry]) if entry in RESULTS else "nil",
                         "true" if entry in LENIENT else "false"))
    code = HARNESS.replace("CASES", ",\n".join(cases))
    out, error, run = docexamples.play(player, source, work, code, {"prelude": 'require "box2d"', "frames": "2"})
    problems = [line for line in out if not line.startswith("exercised ")]
    summary = [line for line in out if line.startswith("exercised ")]
    print("\n".join(summary) or "no summary")
    for entry in skipped:
        problems.append("%s has arguments without a sample: add samples or a reason to SKIP" % entry)
    if error:
        problems.append("the run ended in an error: " + error)
    for p in problems:
        print("FAIL " + p)
    return 1 if problems else 0


HARNESS = r"""
local cases = {
CASES
}
local kinds = {}
local function call(case, count, replace)
    local self = case.make()
    local values = {}
    for k = 1, count do values[k] = case.args[k](self) end
    if replace then values[replace] = {} end
    local f = case.method and self[case.name] or case.class[case.name]
    if case.method then
        return pcall(function() return f(self, unpack(values, 1, count)) end)
    end
    return pcall(function() return f(unpack(values, 1, count)) end)
end
local exercised = 0
for _, case in ipairs(cases) do
    local results = {n = 0}
    local function keep(...) results = {n = select("#", ...), ...} end
    keep(call(case, case.n))
    if not results[1] then
        print(case.entry .. " rejects its documented arguments: " .. tostring(results[2]))
    else
        exercised = exercised + 1
        if case.results then
            local got = {}
            for k = 2, results.n do got[#got + 1] = type(results[k]) end
            if table.concat(got, " ") ~= case.results then
                print(case.entry .. " returns " .. table.concat(got, " ") .. ", the page says " .. case.results)
            end
        end
    end
    if case.required < case.n then
        local ok, message = call(case, case.required)
        if not ok then
            print(case.entry .. " needs an argument the page marks optional: " .. tostring(message))
        end
    end
    if case.required > 0 and not case.lenient then
        local ok = call(case, case.required - 1)
        if ok then print(case.entry .. " runs without its last required argument: mark it optional") end
    end
    for k = 1, case.lenient and 0 or case.n do
        local kind = type(case.args[k](case.make()))
        if kind == "number" or kind == "string" then
            local ok, message = call(case, case.n, k)
            -- Called as f(self, ...), a method's arguments count self too.
            local want = "bad argument #" .. (case.method and k + 1 or k) .. " to '[^']*' %(" .. kind .. " expected, got table%)"
            if ok then
                print(case.entry .. " takes a table as argument " .. k .. " where the page says " .. kind)
            elseif not tostring(message):match(want) then
                print(case.entry .. " refuses a table as argument " .. k .. " with: " .. tostring(message))
            end
            break
        end
    end
end
print("exercised " .. exercised .. " of " .. #cases .. " entries")
"""

if __name__ == "__main__":
    sys.exit(main())
